#include "query/CounterRun.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "Error.h"
#include "Interruption.h"
#include "write/Destination.h"
#include "write/OutputFile.h"

namespace {

// The counter to run, as found, and what named it, for the message when it is not there.
struct CounterChoice {
  std::string path;
  const char* namedBy;
};

CounterChoice chooseCounter(const QuerySettings& query) {
  if (query.counter != nullptr) return {query.counter, "named by -counter"};
  const char* variable = std::getenv("ZORBIN_COUNTER");
  if (variable != nullptr && *variable != '\0') return {variable, "named by ZORBIN_COUNTER"};
  // scripts/count.sh --build puts it into build/counter, beside build/zorbin.
  char binary[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", binary, sizeof binary - 1);
  if (length <= 0)
    fail(ExitStatus::engineFailure,
         "zorbin: cannot tell where zorbin is, to find the counter beside it (/proc/self/exe: %s): name one with "
         "-counter PATH or ZORBIN_COUNTER",
         std::strerror(errno));
  const std::string self(binary, static_cast<size_t>(length));
  return {self.substr(0, self.rfind('/') + 1) + "counter/sharpSAT", "where scripts/count.sh --build puts it"};
}

// The counter's canonical path, through symbolic links to the folder where
// its tree decomposer sits beside it.
std::string findCounter(const QuerySettings& query) {
  const CounterChoice choice = chooseCounter(query);
  struct stat status;
  const char* reason = nullptr;
  if (stat(choice.path.c_str(), &status) != 0)
    reason = std::strerror(errno);
  else if (!S_ISREG(status.st_mode) || access(choice.path.c_str(), X_OK) != 0)
    reason = "not an executable file";
  char canonical[PATH_MAX];
  if (reason == nullptr && realpath(choice.path.c_str(), canonical) == nullptr) reason = std::strerror(errno);
  if (reason != nullptr)
    fail(ExitStatus::engineFailure,
         "zorbin: no counter at '%s' (%s): %s; build it with scripts/count.sh --build, or name one with -counter "
         "PATH or ZORBIN_COUNTER",
         choice.path.c_str(), choice.namedBy, reason);
  return canonical;
}

std::string temporaryPattern() {
  const char* directory = std::getenv("TMPDIR");
  return std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") + "/zorbin-counter-XXXXXX";
}

// Writes the formula to `path` in the mcc format without its constant
// factor, and returns that factor. The variable map has no use here.
ScaledProduct encodeWithoutFactor(const std::string& path, const Problem& problem,
                                  const BooleanVariableEncoder& domains, const EncodingChoices& choices,
                                  Progress& progress, ReportSink& report) {
  EncodingChoices mcc = choices;
  mcc.format = OutputFormat::mcc;
  mcc.foldConstantFactor = false;
  ProblemEncoder encoder(problem, domains, mcc, progress, report);
  OutputFile cnf(Destination(path.c_str(), "-o"));
  OutputFile map(Destination("/dev/null", "-v"));
  encoder.write(cnf, nullptr, map);
  cnf.finish();
  const interruption::SignalsHeld held;
  cnf.commit();
  return encoder.factor();
}

// The counter's process, in a group of its own with what it starts (its
// tree decomposer): killed with them when the run leaves before it ends.
class CounterProcess {
 public:
  // In the child, before the counter replaces it: only calls that are safe
  // after fork. The counter leads a group of its own, so that it and what it
  // starts can be killed together, and dies with the run even when the run is
  // killed outright (SIGKILL, which nothing can clean up after): a group of
  // its own would otherwise outlive a parent whose own group was killed.
  // Why the counter could not start goes back through `failure`, a pipe
  // that closes by itself when it does.
  [[noreturn]] static void runCounter(char* const* arguments, const std::string& directory, const std::string& output,
                                      pid_t parent, const sigset_t& mask, int failure) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the run ended before the line above
    const int input = open("/dev/null", O_RDONLY);
    const int written = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (input >= 0 && written >= 0 && dup2(input, STDIN_FILENO) >= 0 && dup2(written, STDOUT_FILENO) >= 0 &&
        dup2(written, STDERR_FILENO) >= 0 && chdir(directory.c_str()) == 0) {
      // Nothing else of the run's: its outputs and lock files stay its own.
      for (int descriptor = STDERR_FILENO + 1; descriptor < failure; ++descriptor) close(descriptor);
      close_range(static_cast<unsigned>(failure) + 1, ~0U, 0);
      sigprocmask(SIG_SETMASK, &mask, nullptr);
      execv(arguments[0], arguments);
    }
    const int error = errno;
    [[maybe_unused]] const ssize_t ignored = write(failure, &error, sizeof error);
    _exit(127);
  }

  // Starts `argv` in `directory`, its standard output and error to the file `output`.
  CounterProcess(const std::vector<std::string>& argv, const std::string& directory, const std::string& output) {
    std::vector<char*> arguments;
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    const pid_t parent = getpid();
    int failure[2];
    if (pipe2(failure, O_CLOEXEC) != 0)
      fail(ExitStatus::engineFailure, "zorbin: cannot start the counter '%s': %s", argv[0].c_str(),
           std::strerror(errno));
    int error = 0;
    {
      // Held from before the child exists until it is listed; the child
      // runs with the mask the run had.
      const interruption::SignalsHeld held;
      child = fork();
      if (child == 0) runCounter(arguments.data(), directory, output, parent, held.maskBefore(), failure[1]);
      if (child < 0)
        error = errno;
      else
        killed.enter(child);
    }
    close(failure[1]);
    if (child > 0) {
      ssize_t got;
      while ((got = read(failure[0], &error, sizeof error)) < 0 && errno == EINTR) {
      }
      if (got != sizeof error) error = 0;
    }
    close(failure[0]);
    if (error != 0) {
      killed.release();
      if (child > 0) reap();
      child = -1;
      fail(ExitStatus::engineFailure, "zorbin: cannot start the counter '%s': %s", argv[0].c_str(),
           std::strerror(error));
    }
  }
  CounterProcess(const CounterProcess&) = delete;
  CounterProcess& operator=(const CounterProcess&) = delete;

  ~CounterProcess() {
    if (child < 0) return;
    endGroup();
    reap();
  }

  // Waits for the counter to end and returns its status as waitpid gives it.
  int wait() {
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    endGroup();
    return reap();
  }

 private:
  pid_t child = -1;
  interruption::KilledOnInterruption killed;

  // Kills what is left of the group while its leader is not yet reaped, so
  // that its id still names it.
  void endGroup() {
    const interruption::SignalsHeld held;
    kill(-child, SIGKILL);
    killed.release();
  }

  int reap() {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    child = -1;
    return status;
  }
};

// What the counter printed, as far as zorbin reads it.
struct CounterOutput {
  std::string count;  // the last word of the last "c s exact" line
  bool unsatisfiable = false;
  bool invalidArgument = false;  // its known abort, std::invalid_argument from stoi
  std::deque<std::string> lastLines;
};

CounterOutput readOutput(const std::string& path) {
  CounterOutput output;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 10, "c s exact ") == 0) {
      const size_t end = line.find_last_not_of(" \t\r");
      const size_t start = line.find_last_of(" \t", end);
      output.count = line.substr(start + 1, end - start);
    }
    if (line.compare(0, 15, "s UNSATISFIABLE") == 0) output.unsatisfiable = true;
    if (line.find("std::invalid_argument") != std::string::npos) output.invalidArgument = true;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    constexpr size_t shownLength = 200;
    output.lastLines.push_back(line.size() > shownLength ? line.substr(0, shownLength) + "..." : line);
    if (output.lastLines.size() > 3) output.lastLines.pop_front();
  }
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

std::string signalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  const char* description = strsignal(signal);
  return (abbreviation != nullptr ? "SIG" + std::string(abbreviation) : "signal " + std::to_string(signal)) +
         (description != nullptr ? " (" + std::string(description) + ")" : "");
}

// Fails saying that the counter `counter` `what`, then how its output ended.
[[noreturn]] void counterFailed(const std::string& counter, const std::string& what, const CounterOutput& output) {
  std::string message = "zorbin: the counter '" + counter + "' " + what;
  if (!output.lastLines.empty()) message += "; its output ended with:";
  for (const std::string& line : output.lastLines) message += "\n  " + line;
  fail(ExitStatus::engineFailure, "%s", message.c_str());
}

// The count that the status and output of a run give, or a Failure that says why there is none.
ScaledProduct countOf(const std::string& counter, int status, const CounterOutput& output) {
  if (output.invalidArgument && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    fail(ExitStatus::engineFailure,
         "zorbin: the counter '%s' aborted with std::invalid_argument after its tree decomposition, a known fault "
         "of the counter, not of the network: try again",
         counter.c_str());
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    counterFailed(counter,
                  "crashed by " + signalName(signal) + (signal == SIGKILL ? ", perhaps for want of memory" : ""),
                  output);
  }
  if (WEXITSTATUS(status) != 0)
    counterFailed(counter, "failed with exit status " + std::to_string(WEXITSTATUS(status)), output);
  ScaledProduct count;
  if (output.unsatisfiable) {
    count.multiply(0.0);
    return count;
  }
  if (output.count.empty()) counterFailed(counter, "printed no count (no line 'c s exact')", output);
  if (!readCount(output.count, count))
    counterFailed(counter, "printed a count that is not a decimal number: '" + output.count + "'", output);
  return count;
}

}  // namespace

CounterAnswer countWithCounter(const Problem& problem, const BooleanVariableEncoder& domains,
                               const EncodingChoices& choices, const QuerySettings& query, Progress& progress,
                               ReportSink& report) {
  const std::string counter = findCounter(query);
  interruption::PrivateDirectory directory;
  if (!directory.create(temporaryPattern()))
    fail(ExitStatus::ioError,
         "zorbin: cannot create a temporary directory for the counter as '%s': %s (TMPDIR "
         "names where)",
         temporaryPattern().c_str(), std::strerror(errno));
  const std::string cnf = directory.path() + "/formula.mcc";
  const ScaledProduct factor = encodeWithoutFactor(cnf, problem, domains, choices, progress, report);
  progress.erase();
  report.line("===================  Counter  ======================");
  report.line("Counter: %s", counter.c_str());
  report.flush();

  const std::string outputPath = directory.path() + "/counter-output";
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  {
    // As its documentation runs it, from its folder, where it starts its tree decomposer.
    CounterProcess process(
        {counter, "-WE", "-decot", "1", "-decow", "100", "-cs", "3500", "-tmpdir", directory.path(), cnf},
        counter.substr(0, counter.rfind('/') + 1), outputPath);
    status = process.wait();
  }
  CounterAnswer answer;
  answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const CounterOutput printed = readOutput(outputPath);
  const ScaledProduct count = countOf(counter, status, printed);
  report.line("Counter run time: %.3f s", answer.seconds);
  report.line("Weighted model count: %s", printed.count.empty() ? "0 (unsatisfiable)" : printed.count.c_str());
  report.blank();
  answer.value = factor;
  answer.value.multiply(count.mantissa());
  answer.value.multiplyByPowerOfTwo(count.exponent());
  return answer;
}
