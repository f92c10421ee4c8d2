// posix_spawn with stdout and stderr sent to files in a scratch directory
// (files, not pipes: nothing to drain while the program runs), and a watchdog
// thread for the time limit.
#include "Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "Files.h"
#include "ScratchDir.h"

extern char** environ;

namespace support {
namespace {

// Waits until the child exits, killing it at the deadline; true when it had
// to. The child is only observed (WNOWAIT), not reaped, until the watchdog
// is done, so the pid it may kill cannot have been reused.
bool killedAtDeadline(pid_t pid, double timeoutSeconds) {
  std::mutex mutex;
  std::condition_variable exited;
  bool finished = false, killed = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!exited.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return finished; })) {
      kill(pid, SIGKILL);
      killed = true;
    }
  });
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  exited.notify_all();
  watchdog.join();
  return killed;
}

}  // namespace

ProcessResult runProgram(const std::vector<std::string>& argv, std::optional<double> timeoutSeconds,
                         const std::string& workingDirectory, const std::string& inputPath) {
  ProcessResult result;
  const ScratchDir capture("zorbin-capture");
  const std::string outPath = capture.file("stdout"), errPath = capture.file("stderr");
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inputPath.empty() ? "/dev/null" : inputPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  pid_t pid = 0;
  const int spawnError = posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawnError != 0) {
    result.err = "cannot spawn " + argv[0] + ": " + std::strerror(spawnError);
    return result;
  }
  result.started = true;

  if (timeoutSeconds) result.timedOut = killedAtDeadline(pid, *timeoutSeconds);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!result.timedOut) {
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

bool processEnded(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream text;
  text << in.rdbuf();
  const std::string stat = text.str();
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool processEndsSoon(pid_t pid) {
  for (int k = 0; k < 500 && !processEnded(pid); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return processEnded(pid);
}

std::string programOnPath(const std::string& name) {
  const char* value = std::getenv("PATH");
  const std::string folders = value != nullptr ? value : "";
  for (size_t start = 0; start < folders.size();) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

}  // namespace support
