#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "Error.h"
#include "read/NamedNetwork.h"
#include "read/XdslGrammar.h"
#include "read/XmlBifGrammar.h"

namespace {

using Reader = void (*)(const BlockSource&, NamedNetwork&);

// What a reader made of a text handed out in blocks of `blockSize` bytes:
// every name and entry, or the failure's message and offset.
std::string readInBlocks(Reader reader, std::string_view text, size_t blockSize) {
  Problem problem;
  try {
    NamedNetwork network(problem);
    reader(
        [&text, blockSize] {
          const std::string_view block = text.substr(0, std::min(text.size(), blockSize));
          text.remove_prefix(block.size());
          return block;
        },
        network);
  } catch (const Failure& failure) {
    return std::string(failure.what()) + " at " + std::to_string(failure.inputOffset);
  }
  std::string read;
  for (size_t v = 0; v < problem.variables.size(); ++v) {
    read += problem.variableName(static_cast<int>(v)) + ":";
    for (int s = 0; s < problem.variables[v].domainSize; ++s) read += " " + problem.stateName(static_cast<int>(v), s);
    read += "\n";
  }
  for (const Cpt& table : problem.cpts) {
    for (size_t entry = 0; entry < table.entryGroups().size(); ++entry)
      read += std::to_string(table.weight(table.entryGroups()[entry])) + " ";
    read += "\n";
  }
  return read;
}

// Names, numbers and tags cut by the edges of blocks, comments and CDATA
// sections, an entity in a name, and a parent declared after its child.
const char* const xmlBif = R"(<?xml version="1.0"?>
<BIF VERSION="0.3"><NETWORK><NAME>n</NAME>
<DEFINITION><FOR>B</FOR><GIVEN>Rain &amp; Wind</GIVEN><TABLE>0.125 0.875
  0.25<!-- a comment cuts a number in two -->0.5</TABLE></DEFINITION>
<VARIABLE TYPE="nature"><NAME>Rain &amp; Wind</NAME><OUTCOME>no</OUTCOME><OUTCOME>yes</OUTCOME></VARIABLE>
<VARIABLE><NAME> B </NAME><OUTCOME>b0</OUTCOME><OUTCOME>b<![CDATA[1]]></OUTCOME></VARIABLE>
<DEFINITION><FOR>Rain &amp; Wind</FOR><TABLE>0.3<![CDATA[ ]]>0.7</TABLE></DEFINITION>
</NETWORK></BIF>
)";

const char* const xdsl = R"(<?xml version="1.0"?>
<smile version="1.0" id="n"><nodes>
<cpt id="Rain"><state id="no"/><state id="yes"/><probabilities>0.3 0.7</probabilities></cpt>
<deterministic id="Wet"><state id="dry"/><state id="wet"/><parents>Rain</parents><resultingstates>dry
wet</resultingstates></deterministic>
<cpt id="Grass"><state id="g0"/><state id="g1"/><parents>Rain Wet</parents>
<probabilities>0.1 0.9 0.2 0.8 0.3 0.7 0.4<!-- -->0.6</probabilities></cpt>
</nodes><extensions><genie><node id="Rain"><name>Rain</name></node></genie></extensions></smile>
)";

TEST(XmlReaders, ReadTheSameWhereverTheBlocksEnd) {
  for (const auto& [reader, text] : {std::pair<Reader, const char*>{parseXmlBif, xmlBif}, {parseXdsl, xdsl}}) {
    const std::string whole = readInBlocks(reader, text, std::string_view(text).size());
    EXPECT_EQ(whole.find(" at "), std::string::npos) << whole;
    for (size_t blockSize : {1, 2, 3, 7, 64}) EXPECT_EQ(readInBlocks(reader, text, blockSize), whole) << blockSize;
  }
  EXPECT_EQ(readInBlocks(parseXmlBif, xmlBif, 5),
            "Rain & Wind: no yes\nB: b0 b1\n0.300000 0.700000 \n0.125000 0.875000 0.250000 0.500000 \n");
}

TEST(XmlReaders, PlaceAFaultAtTheSameOffsetWhereverTheBlocksEnd) {
  const std::string badNumber = std::string(xdsl).replace(std::string(xdsl).find("0.8"), 3, "0.8x");
  const std::string nameInName = std::string(xmlBif).replace(std::string(xmlBif).find("b0"), 2, "b<i/>0");
  for (const auto& [reader, text, expected] :
       {std::tuple<Reader, std::string, std::string>{parseXdsl, badNumber, "PARSE ERROR! Unexpected char: x at "},
        {parseXmlBif, nameInName, "PARSE ERROR! Element <i> inside <OUTCOME>, where only text may stand at "}}) {
    const std::string whole = readInBlocks(reader, text, text.size());
    EXPECT_EQ(whole.rfind(expected, 0), 0u) << whole;
    for (size_t blockSize : {1, 2, 3, 7}) EXPECT_EQ(readInBlocks(reader, text, blockSize), whole) << blockSize;
  }
  EXPECT_EQ(readInBlocks(parseXdsl, badNumber, 4),
            "PARSE ERROR! Unexpected char: x at " + std::to_string(badNumber.find("0.8x") + 3));
}

}  // namespace
