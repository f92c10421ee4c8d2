// libFuzzer target for one reader of a file held in memory, chosen when the
// target is built (ZORBIN_FUZZ_READER: readXmlBif, readXdsl or readDsl):
// arbitrary bytes are the whole file. The reader either fills the network or
// stops with a Failure; a crash, a hang or any other exception is a finding.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "Error.h"
#include "model/Problem.h"
#include "read/DslGrammar.h"
#include "read/NamedNetwork.h"
#include "read/TextCursor.h"
#include "read/XdslGrammar.h"
#include "read/XmlBifGrammar.h"

// The XML readers take the file block by block; small blocks make names,
// numbers and tags cross the blocks' edges.
BlockSource smallBlocks(std::string_view& text) {
  return [&text] {
    const std::string_view block = text.substr(0, std::min<size_t>(text.size(), 13));
    text.remove_prefix(block.size());
    return block;
  };
}

void readXmlBif(std::string_view text, NamedNetwork& network) { parseXmlBif(smallBlocks(text), network); }

void readXdsl(std::string_view text, NamedNetwork& network) { parseXdsl(smallBlocks(text), network); }

// The DSL reader takes characters as they stream in; here, from memory.
void readDsl(std::string_view text, NamedNetwork& network) {
  TextCursor in(text, 0);
  parse_dsl(in, network);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Problem problem;
  try {
    NamedNetwork network(problem);
    ZORBIN_FUZZ_READER(text, network);
  } catch (const Failure&) {
  }
  return 0;
}
