#include "query/ExternalProgram.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <thread>

#include "Error.h"
#include "Interruption.h"

namespace {

// The tool to run, as found, and what named it, for the message when it is not there.
struct ProgramChoice {
  std::string path;
  std::string namedBy;
};

// The first executable `name` in a folder of $PATH, else `name` itself.
std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end == start ? "." : folders.substr(start, end - start);
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return name;
}

ProgramChoice chooseProgram(const ProgramLocation& location) {
  if (location.named != nullptr) return {location.named, std::string("named by ") + location.option};
  const char* variable = std::getenv(location.variable);
  if (variable != nullptr && *variable != '\0') return {variable, std::string("named by ") + location.variable};
  if (location.besideBinary == nullptr) return {onPath(location.onPath), "looked for on the PATH"};
  // scripts/count.sh --build puts the tools into build/counter, beside build/zorbin.
  char binary[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", binary, sizeof binary - 1);
  if (length <= 0)
    fail(ExitStatus::engineFailure,
         "zorbin: cannot tell where zorbin is, to find the %s beside it (/proc/self/exe: %s): name one with "
         "%s PATH or %s",
         location.role, std::strerror(errno), location.option, location.variable);
  const std::string self(binary, static_cast<size_t>(length));
  return {self.substr(0, self.rfind('/') + 1) + location.besideBinary, "where scripts/count.sh --build puts it"};
}

// The tool's process, in a group of its own with what it starts (its tree
// decomposer): killed with them when the run leaves before it ends.
class ProgramProcess {
 public:
  // In the child, before the tool replaces it: only calls that are safe
  // after fork. The tool leads a group of its own, so that it and what it
  // starts can be killed together, and dies with the run even when the run is
  // killed outright (SIGKILL, which nothing can clean up after): a group of
  // its own would otherwise outlive a parent whose own group was killed.
  // Why the tool could not start goes back through `failure`, a pipe that
  // closes by itself when it does.
  [[noreturn]] static void runChild(char* const* arguments, const std::string& directory, const std::string& output,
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
  ProgramProcess(const std::vector<std::string>& argv, const std::string& directory, const std::string& output,
                 const char* role) {
    std::vector<char*> arguments;
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    const pid_t parent = getpid();
    int failure[2];
    if (pipe2(failure, O_CLOEXEC) != 0)
      fail(ExitStatus::engineFailure, "zorbin: cannot start the %s '%s': %s", role, argv[0].c_str(),
           std::strerror(errno));
    int error = 0;
    {
      // Held from before the child exists until it is listed; the child
      // runs with the mask the run had.
      const interruption::SignalsHeld held;
      child = fork();
      if (child == 0) runChild(arguments.data(), directory, output, parent, held.maskBefore(), failure[1]);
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
      fail(ExitStatus::engineFailure, "zorbin: cannot start the %s '%s': %s", role, argv[0].c_str(),
           std::strerror(error));
    }
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  ~ProgramProcess() {
    if (child < 0) return;
    endGroup();
    reap();
  }

  // Waits for the tool to end and returns its status as waitpid gives it;
  // with a stop flag, looks at it every 50 ms, and, once it is set, fails,
  // the destructor killing the tool.
  int wait(StopFlag stop) {
    for (;;) {
      siginfo_t info;
      info.si_pid = 0;
      const int options = WEXITED | WNOWAIT | (stop != nullptr ? WNOHANG : 0);
      if (waitid(P_PID, static_cast<id_t>(child), &info, options) != 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (info.si_pid != 0) break;
      stopIfAsked(stop);
      usleep(50000);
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

std::string signalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  const char* description = strsignal(signal);
  return (abbreviation != nullptr ? "SIG" + std::string(abbreviation) : "signal " + std::to_string(signal)) +
         (description != nullptr ? " (" + std::string(description) + ")" : "");
}

}  // namespace

std::string findProgram(const ProgramLocation& location) {
  const ProgramChoice choice = chooseProgram(location);
  struct stat status;
  const char* reason = nullptr;
  if (stat(choice.path.c_str(), &status) != 0)
    reason = std::strerror(errno);
  else if (!S_ISREG(status.st_mode) || access(choice.path.c_str(), X_OK) != 0)
    reason = "not an executable file";
  char canonical[PATH_MAX];
  if (reason == nullptr && realpath(choice.path.c_str(), canonical) == nullptr) reason = std::strerror(errno);
  if (reason != nullptr)
    fail(ExitStatus::engineFailure, "zorbin: no %s at '%s' (%s): %s; %s, or name one with %s PATH or %s", location.role,
         choice.path.c_str(), choice.namedBy.c_str(), reason,
         location.besideBinary != nullptr ? "build it with scripts/count.sh --build"
                                          : "install it with scripts/install-deps.sh",
         location.option, location.variable);
  return canonical;
}

bool programFound(const ProgramLocation& location) {
  try {
    findProgram(location);
    return true;
  } catch (const Failure&) {
    return false;
  }
}

void createToolDirectory(interruption::PrivateDirectory& directory, const char* role) {
  const char* parent = std::getenv("TMPDIR");
  const std::string pattern =
      std::string(parent != nullptr && *parent != '\0' ? parent : "/tmp") + "/zorbin-" + role + "-XXXXXX";
  if (!directory.create(pattern))
    fail(ExitStatus::ioError, "zorbin: cannot create a temporary directory for the %s as '%s': %s (TMPDIR names where)",
         role, pattern.c_str(), std::strerror(errno));
}

ProgramOutput readProgramOutput(const std::string& path, const std::function<void(const std::string&)>& onLine) {
  ProgramOutput output;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    onLine(line);
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    constexpr size_t shownLength = 200;
    output.lastLines.push_back(line.size() > shownLength ? line.substr(0, shownLength) + "..." : line);
    if (output.lastLines.size() > 3) output.lastLines.pop_front();
  }
  return output;
}

int runProgram(const std::vector<std::string>& argv, const std::string& directory, const std::string& output,
               const char* role, StopFlag stop) {
  ProgramProcess process(argv, directory, output, role);
  return process.wait(stop);
}

namespace {

// Whether a SharpSAT-TD run that ended with `status`, its output in the
// file `output`, aborted without a decomposition.
bool abortedWithoutDecomposition(int status, const std::string& output) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return false;
  bool invalidArgument = false;
  readProgramOutput(output, [&invalidArgument](const std::string& line) {
    if (line.find("std::invalid_argument") != std::string::npos) invalidArgument = true;
  });
  return invalidArgument;
}

}  // namespace

DecomposedRun runWithTreeDecomposer(const std::vector<std::string>& before, const std::vector<std::string>& after,
                                    const std::string& directory, const std::string& output, const char* role,
                                    StopFlag stop) {
  const auto argv = [&](int seconds) {
    std::vector<std::string> arguments = before;
    arguments.insert(arguments.end(), {"-decot", std::to_string(seconds)});
    arguments.insert(arguments.end(), after.begin(), after.end());
    return arguments;
  };
  DecomposedRun run;
  for (const int seconds : decompositionSeconds) {
    run.status = runProgram(argv(seconds), directory, output, role, stop);
    ++run.runs;
    run.aborted = abortedWithoutDecomposition(run.status, output);
    if (!run.aborted) break;
  }
  return run;
}

std::pair<size_t, DecomposedRun> firstOfTreeDecomposerRuns(const std::vector<DecomposedCall>& calls, const char* role,
                                                           StopFlag stop) {
  const size_t count = calls.size();
  if (count == 1) {
    const DecomposedCall& call = calls[0];
    return {0, runWithTreeDecomposer(call.before, call.after, call.directory, call.output, role, stop)};
  }
  std::vector<DecomposedRun> runs(count);
  std::vector<std::exception_ptr> failures(count);
  // Each run's own flag, set when the caller stops them all or another has ended well.
  std::vector<std::atomic<bool>> stops(count);
  std::atomic<size_t> ended{0};
  std::atomic<size_t> first{count};  // the first to end with status 0
  const auto stopAll = [&]() {
    for (std::atomic<bool>& stopped : stops) stopped = true;
  };
  std::vector<std::thread> threads;
  const auto joinAll = [&]() {
    for (std::thread& thread : threads) thread.join();
  };
  for (size_t k = 0; k < count; ++k) {
    const auto run = [&, k]() {
      try {
        const DecomposedCall& call = calls[k];
        runs[k] = runWithTreeDecomposer(call.before, call.after, call.directory, call.output, role, &stops[k]);
        size_t none = count;
        if (WIFEXITED(runs[k].status) && WEXITSTATUS(runs[k].status) == 0 && first.compare_exchange_strong(none, k))
          stopAll();
      } catch (...) {
        failures[k] = std::current_exception();
      }
      ++ended;
    };
    try {
      threads.emplace_back(run);
    } catch (...) {
      stopAll();
      joinAll();
      throw;
    }
  }
  while (ended < count) {
    if (stop != nullptr && stop->load()) stopAll();
    usleep(50000);
  }
  joinAll();
  stopIfAsked(stop);
  if (first < count) return {first.load(), runs[first]};
  if (failures[0]) std::rethrow_exception(failures[0]);
  return {0, runs[0]};
}

void programFailed(const char* role, const std::string& path, const std::string& what, const ProgramOutput& output) {
  std::string message = "zorbin: the " + std::string(role) + " '" + path + "' " + what;
  if (!output.lastLines.empty()) message += "; its output ended with:";
  for (const std::string& line : output.lastLines) message += "\n  " + line;
  fail(ExitStatus::engineFailure, "%s", message.c_str());
}

void requireSuccess(const char* role, const std::string& path, int status, const ProgramOutput& output) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    programFailed(role, path,
                  "crashed by " + signalName(signal) + (signal == SIGKILL ? ", perhaps for want of memory" : ""),
                  output);
  }
  if (WEXITSTATUS(status) != 0)
    programFailed(role, path, "failed with exit status " + std::to_string(WEXITSTATUS(status)), output);
}

std::unique_lock<std::mutex> externalProgramTurn() {
  static std::mutex turn;
  return std::unique_lock<std::mutex>(turn);
}
