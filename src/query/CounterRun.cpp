#include "query/CounterRun.h"

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Error.h"
#include "Interruption.h"
#include "query/ExternalProgram.h"
#include "write/Destination.h"
#include "write/OutputFile.h"

namespace {

// What the counter printed, as far as zorbin reads it.
struct CounterOutput {
  std::string count;  // the last word of the last "c s exact" line
  bool unsatisfiable = false;
  ProgramOutput printed;
};

CounterOutput readOutput(const std::string& path) {
  CounterOutput output;
  output.printed = readProgramOutput(path, [&output](const std::string& line) {
    if (line.compare(0, 10, "c s exact ") == 0) {
      const size_t end = line.find_last_not_of(" \t\r");
      const size_t start = line.find_last_of(" \t", end);
      output.count = line.substr(start + 1, end - start);
    }
    if (line.compare(0, 15, "s UNSATISFIABLE") == 0) output.unsatisfiable = true;
  });
  return output;
}

// A value, as mantissa * 2^exponent with 0.5 <= |mantissa| < 1, in the 64
// bits of a long double.
struct Binary {
  long double mantissa;
  long long exponent;
};

Binary normalized(long double value, long long exponent) {
  int shift = 0;
  const long double mantissa = std::frexp(value, &shift);
  return {mantissa, exponent + shift};
}

Binary times(const Binary& a, const Binary& b) { return normalized(a.mantissa * b.mantissa, a.exponent + b.exponent); }

Binary power(Binary base, unsigned long long exponent) {
  Binary result{0.5L, 1};
  for (; exponent != 0; exponent >>= 1) {
    if (exponent & 1) result = times(result, base);
    base = times(base, base);
  }
  return result;
}

// The counter's decimal `text` (a sign, digits with a point, an exponent) as
// a ScaledProduct; false when it is none. Within the range of double, strtod
// reads it, correctly rounded. Beyond it, as 0.DIGITS * 10^r * (10^4000)^q
// with 0 <= r < 4000: strtold reads the first two together, within its range
// and correctly rounded to 64 bits, and the power is raised by squaring on a
// mantissa and an exponent of its own. Each step rounds to 64 bits, so even
// at the largest decimal exponents mpfr can print (near 3*10^8, q below
// 10^5) the error stays near 10^-15, and far below for real counts, before
// the one rounding to the double of the result.
bool readCount(const std::string& text, ScaledProduct& count) {
  size_t k = 0;
  bool negative = false;
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) negative = text[k++] == '-';
  std::string digits;   // the significant ones
  long long point = 0;  // the value is 0.digits * 10^point
  bool anyDigit = false, pointSeen = false;
  for (; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '.' && !pointSeen) {
      pointSeen = true;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    anyDigit = true;
    if (digits.empty() && c == '0') {
      if (pointSeen) --point;
      continue;
    }
    digits += c;
    if (!pointSeen) ++point;
  }
  if (!anyDigit) return false;
  if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
    const char* first = text.c_str() + k + 1;
    if (*first == '+' && *++first == '-') return false;
    long long exponent = 0;
    const auto [end, error] = std::from_chars(first, text.c_str() + text.size(), exponent);
    constexpr long long largestExponent = 1000000000000000LL;
    if (error != std::errc() || end == first || exponent > largestExponent || exponent < -largestExponent) return false;
    point += exponent;
    k = static_cast<size_t>(end - text.c_str());
  }
  if (k != text.size()) return false;
  count = ScaledProduct();
  if (digits.empty()) {
    count.multiply(0.0);
    return true;
  }
  const std::string sign = negative ? "-" : "";
  if (point >= -300 && point <= 300) {
    count.multiplyExactly(std::strtod((sign + "0." + digits + "e" + std::to_string(point)).c_str(), nullptr));
    return true;
  }
  constexpr long long chunk = 4000;
  const long long q = point >= 0 ? point / chunk : -((-point + chunk - 1) / chunk);
  const long double head =
      std::strtold((sign + "0." + digits + "e" + std::to_string(point - q * chunk)).c_str(), nullptr);
  Binary value = normalized(head, 0);
  if (q != 0) value = times(value, power(normalized(q > 0 ? 1e4000L : 1e-4000L, 0), q > 0 ? q : -q));
  count.multiplyExactly(static_cast<double>(value.mantissa));
  count.multiplyByPowerOfTwo(value.exponent);
  return true;
}

// The weight of the tree decomposition in the counter's choices, its
// option -decow, of each run side by side: the documented 100 first, then
// 1, under which it follows its own heuristic more. Neither is best on
// every formula: on the 2014 competition's prob012 it counts in 31 s with
// 100 and 5 s with 1, on logistics.c in 6.6 s with 100 and 14 s with 1.
constexpr const char* decompositionWeights[] = {"100", "1"};

std::string joinedWeights(size_t count) {
  std::string joined;
  for (size_t k = 0; k < count; ++k) joined += (k == 0 ? "" : " and ") + std::string(decompositionWeights[k]);
  return joined;
}

// The count that the status and output of a run give, or a Failure that says why there is none.
ScaledProduct countOf(const std::string& counter, const DecomposedRun& run, const CounterOutput& output) {
  const int status = run.status;
  if (run.aborted)
    fail(ExitStatus::engineFailure,
         "zorbin: the counter '%s' aborted with std::invalid_argument after its tree decomposition, given up to %d s, "
         "a known fault of the counter, not of the network: try again",
         counter.c_str(), std::end(decompositionSeconds)[-1]);
  requireSuccess("counter", counter, status, output.printed);
  ScaledProduct count;
  if (output.unsatisfiable) {
    count.multiply(0.0);
    return count;
  }
  if (output.count.empty()) programFailed("counter", counter, "printed no count (no line 'c s exact')", output.printed);
  if (!readCount(output.count, count))
    programFailed("counter", counter, "printed a count that is not a decimal number: '" + output.count + "'",
                  output.printed);
  return count;
}

}  // namespace

ScaledProduct writeFormulaWithoutFactor(const std::string& path, const Problem& problem,
                                        const BooleanVariableEncoder& domains, const EncodingChoices& choices,
                                        Progress& progress, ReportSink& report) {
  EncodingChoices mcc = choices;
  mcc.format = OutputFormat::mcc;
  mcc.foldConstantFactor = false;
  ProblemEncoder encoder(problem, domains, mcc, progress, report);
  if (const long long subnormal = encoder.subnormalWeights(); subnormal > 0)
    fail(ExitStatus::engineFailure,
         "zorbin: %lld weight%s of this network would reach the counter or the compiler below 2^-1022, which "
         "they cannot read: a table's weights span more than doubles hold (elimination answers such networks)",
         subnormal, subnormal == 1 ? "" : "s");
  OutputFile cnf(Destination(path.c_str(), "-o"));
  OutputFile map(Destination("/dev/null", "-v"));
  encoder.write(cnf, nullptr, map);
  cnf.finish();
  const interruption::SignalsHeld held;
  cnf.commit();
  return encoder.factor();
}

void reportRuns(ReportSink& report, const char* tool, const DecomposedRun& run) {
  if (run.runs > 1)
    report.line(
        "%s run %d times, its tree decomposer given %d s the last: it aborted when less gave no "
        "decomposition",
        tool, run.runs, decompositionSeconds[run.runs - 1]);
}

CounterAnswer countWithCounter(const Problem& problem, const BooleanVariableEncoder& domains,
                               const EncodingChoices& choices, const QuerySettings& query, Progress& progress,
                               ReportSink& report, int threads) {
  const std::string counter = findProgram({"counter", "-counter", query.counter, "ZORBIN_COUNTER", "counter/sharpSAT"});
  const std::unique_lock<std::mutex> turn = externalProgramTurn();
  interruption::PrivateDirectory directory;
  createToolDirectory(directory, "counter");
  const std::string cnf = directory.path() + "/formula.mcc";
  const ScaledProduct factor = writeFormulaWithoutFactor(cnf, problem, domains, choices, progress, report);
  progress.erase();
  report.line("===================  Counter  ======================");
  report.line("Counter: %s", counter.c_str());
  report.flush();

  // As its documentation runs it, from its folder, where it starts its tree
  // decomposer; with a second thread, a second run beside it, its tree
  // decomposition weighed less in its choices, each in a folder of its own.
  std::vector<DecomposedCall> calls;
  interruption::PrivateDirectory besideDirectory;
  for (const char* weight : decompositionWeights) {
    if (static_cast<int>(calls.size()) == std::max(threads, 1)) break;
    const bool first = calls.empty();
    if (!first) createToolDirectory(besideDirectory, "counter");
    const std::string& own = first ? directory.path() : besideDirectory.path();
    calls.push_back({{counter, "-WE"},
                     {"-decow", weight, "-cs", "3500", "-tmpdir", own, cnf},
                     counter.substr(0, counter.rfind('/') + 1),
                     own + "/counter-output"});
  }
  const auto start = std::chrono::steady_clock::now();
  const auto [chosen, run] = firstOfTreeDecomposerRuns(calls, "counter", query.stop);
  CounterAnswer answer;
  answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (calls.size() > 1)
    report.line("Counter runs side by side: %zu, the tree decomposition weighed %s in their choices; counted by: %s",
                calls.size(), joinedWeights(calls.size()).c_str(), decompositionWeights[chosen]);
  reportRuns(report, "Counter", run);
  const CounterOutput printed = readOutput(calls[chosen].output);
  const ScaledProduct count = countOf(counter, run, printed);
  report.line("Counter run time: %.3f s", answer.seconds);
  report.line("Weighted model count: %s", printed.count.empty() ? "0 (unsatisfiable)" : printed.count.c_str());
  report.blank();
  answer.value = factor;
  answer.value.multiply(count.mantissa());
  answer.value.multiplyByPowerOfTwo(count.exponent());
  return answer;
}
