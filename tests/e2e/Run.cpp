// The binary under test on the shared runner, and networks given as text
// written to a scratch directory for it.
#include "Run.h"

#include <sstream>

ProcessResult runZorbin(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{ZORBIN_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return support::runProgram(argv);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

TranslatorRun translate(const std::string& network, const std::vector<std::string>& options, const char* evidence) {
  const ScratchDir dir;
  const std::string input = dir.write("net.uai", network);
  return support::runTranslator(ZORBIN_BINARY, input, dir.path(), options,
                                evidence == nullptr ? "" : dir.write("net.uai.evid", evidence));
}
