#include "counter.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

#include "Process.h"

namespace oracle {
namespace {

// The known abort comes from the tree decomposer, which the counter gives one
// second of wall clock: on a loaded machine it may write no decomposition at
// all. Another run usually gets through.
constexpr int kAttempts = 3;

// The count is the last word of the line "c s exact <kind> <value>"; its kind
// ("double float", "arb float", ...) depends on the counter's build and mode.
std::optional<Real> printedCount(const std::string& console) {
  std::istringstream lines(console);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("c s exact ", 0) != 0) continue;
    const std::string value = line.substr(line.find_last_of(' ') + 1);
    char* end = nullptr;
    errno = 0;
    const long double count = std::strtold(value.c_str(), &end);
    if (end == value.c_str() || *end != '\0' || errno == ERANGE) return std::nullopt;
    return Real(count);
  }
  return std::nullopt;
}

}  // namespace

CounterResult countWithSharpSat(const std::string& counterDir, const std::string& mccPath,
                                const std::string& scratchDir, double timeoutSeconds) {
  const std::vector<std::string> argv{
      counterDir + "/sharpSAT", "-WE", "-decot", "1", "-decow", "100", "-cs", "3500", "-tmpdir", scratchDir, mccPath};
  CounterResult result;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const support::ProcessResult run = support::runProgram(argv, timeoutSeconds, counterDir);
    result = CounterResult{};
    result.console = run.out + run.err;
    if (run.timedOut) {
      result.status = CounterResult::Status::TimedOut;
    } else if (result.console.find("std::invalid_argument") != std::string::npos &&
               result.console.find("stoi") != std::string::npos) {
      result.status = CounterResult::Status::KnownFault;
      continue;
    } else if (const auto count = printedCount(result.console); count && run.started && run.exitStatus == 0) {
      result.status = CounterResult::Status::Counted;
      result.count = *count;
    }
    break;
  }
  return result;
}

}  // namespace oracle
