#include "Interruption.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "Error.h"

namespace interruption {
namespace {

constexpr int handledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// A run lists at most three temporary outputs and three lock files, and a
// query the temporary file of the formula it counts.
struct Entry {
  volatile sig_atomic_t listed;
  char path[PATH_MAX];
};
Entry entries[8];

struct DirectoryEntry {
  volatile sig_atomic_t descriptor;  // -1: none listed
  char path[PATH_MAX];
};
// A query's counter may run twice side by side, each with a directory of its own.
DirectoryEntry privateDirectories[2] = {{-1, {}}, {-1, {}}};

static_assert(sizeof(pid_t) <= sizeof(sig_atomic_t), "a process id must fit where a handler reads it at once");
volatile sig_atomic_t childGroups[2] = {0, 0};  // the leaders' process ids; 0: none

volatile sig_atomic_t progressLineShown = 0;

char deadlineMessage[96];
volatile sig_atomic_t deadlineMessageLength = 0;

sigset_t heldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : handledSignals) sigaddset(&set, signal);
  sigaddset(&set, SIGALRM);
  return set;
}

bool isDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes every file of the directory open as `descriptor`, then the
// directory at `path`. Only async-signal-safe calls, and getdents64. Names
// removed while the directory is read may hide others from that reading, so
// it reads again from the start while rmdir finds it not empty.
void removeDirectory(int descriptor, const char* path) {
  alignas(struct dirent64) char buffer[4096];
  for (int attempt = 0; attempt < 100; ++attempt) {
    lseek(descriptor, 0, SEEK_SET);
    for (ssize_t length; (length = getdents64(descriptor, buffer, sizeof buffer)) > 0;) {
      for (ssize_t offset = 0; offset < length;) {
        const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
        offset += entry->d_reclen;
        if (!isDotOrDotDot(entry->d_name)) unlinkat(descriptor, entry->d_name, 0);
      }
    }
    if (rmdir(path) == 0 || errno != ENOTEMPTY) return;
  }
}

// What every ending by a signal or the deadline undoes. Only
// async-signal-safe calls (and getdents64): kill, waitpid, unlinkat, rmdir,
// unlink, write. The child goes first, so that it makes no file after the
// directory has been emptied.
void cleanUp() {
  for (volatile sig_atomic_t& group : childGroups)
    if (const pid_t leader = group; leader != 0) kill(-leader, SIGKILL);
  for (volatile sig_atomic_t& group : childGroups)
    if (const pid_t leader = group; leader != 0) {
      while (waitpid(leader, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  for (DirectoryEntry& directory : privateDirectories)
    if (const int descriptor = directory.descriptor; descriptor >= 0) removeDirectory(descriptor, directory.path);
  for (Entry& entry : entries)
    if (entry.listed) unlink(entry.path);
  if (progressLineShown) {
    static const char erase[] = "\r\033[K";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, erase, sizeof erase - 1);
  }
}

void onSignal(int signal) {
  cleanUp();
  // Ends the process by the signal itself, now that its default action is back.
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

void onDeadline(int) {
  cleanUp();
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, deadlineMessage, deadlineMessageLength);
  _exit(static_cast<int>(ExitStatus::timeout));
}

// The action for `handler`, which holds back the other handled signals: one cleanup at a time.
struct sigaction actionFor(void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_mask = heldSignals();
  return action;
}

}  // namespace

SignalHandlers::SignalHandlers() {
  const struct sigaction action = actionFor(onSignal);
  for (size_t k = 0; k < std::size(handledSignals); ++k) {
    sigaction(handledSignals[k], nullptr, &previous[k]);
    // A signal ignored on entry stays ignored (nohup, background jobs).
    if (previous[k].sa_handler != SIG_IGN) sigaction(handledSignals[k], &action, nullptr);
  }
}

SignalHandlers::~SignalHandlers() {
  for (size_t k = 0; k < std::size(handledSignals); ++k) sigaction(handledSignals[k], &previous[k], nullptr);
}

SignalsHeld::SignalsHeld() {
  const sigset_t set = heldSignals();
  sigprocmask(SIG_BLOCK, &set, &previous);
}

SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }

int RemovedOnInterruption::create(const std::string& path, int flags) {
  if (path.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const SignalsHeld held;
  const int descriptor = open(path.c_str(), flags | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor >= 0) enter(path);
  return descriptor;
}

void RemovedOnInterruption::enter(const std::string& path) {
  const SignalsHeld held;
  release();
  if (path.size() >= PATH_MAX) throw std::length_error("a path too long to list: " + path);
  for (int k = 0; k < static_cast<int>(std::size(entries)); ++k) {
    if (entries[k].listed) continue;
    std::memcpy(entries[k].path, path.c_str(), path.size() + 1);
    entries[k].listed = 1;
    slot = k;
    return;
  }
  throw std::length_error("more files to remove on interruption than places for them");
}

void RemovedOnInterruption::release() {
  if (slot < 0) return;
  entries[slot].listed = 0;
  slot = -1;
}

bool PrivateDirectory::create(const std::string& pattern) {
  remove();
  if (pattern.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  const SignalsHeld held;
  DirectoryEntry* const free = std::find_if(std::begin(privateDirectories), std::end(privateDirectories),
                                            [](const DirectoryEntry& entry) { return entry.descriptor < 0; });
  if (free == std::end(privateDirectories))
    throw std::length_error("more private directories to remove on interruption than places for them");
  std::string path = pattern;
  if (mkdtemp(path.data()) == nullptr) return false;
  descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    const int error = errno;
    rmdir(path.c_str());
    errno = error;
    return false;
  }
  madePath = path;
  std::memcpy(free->path, path.c_str(), path.size() + 1);
  free->descriptor = descriptor;
  slot = static_cast<int>(free - privateDirectories);
  return true;
}

void PrivateDirectory::remove() {
  if (descriptor < 0) return;
  const SignalsHeld held;
  removeDirectory(descriptor, madePath.c_str());
  privateDirectories[slot].descriptor = -1;
  slot = -1;
  close(descriptor);
  descriptor = -1;
  madePath.clear();
}

void KilledOnInterruption::enter(pid_t leader) {
  const SignalsHeld held;
  release();
  volatile sig_atomic_t* const free = std::find(std::begin(childGroups), std::end(childGroups), 0);
  if (free == std::end(childGroups)) throw std::length_error("more children to kill on interruption than places");
  *free = leader;
  slot = static_cast<int>(free - childGroups);
}

void KilledOnInterruption::release() {
  if (slot < 0) return;
  childGroups[slot] = 0;
  slot = -1;
}

Deadline::Deadline(double seconds) {
  if (!(seconds > 0.0)) return;
  const int length = std::snprintf(deadlineMessage, sizeof deadlineMessage,
                                   "zorbin: the query ran out of its time (-timeout %.10g s)\n", seconds);
  deadlineMessageLength = std::min(length, static_cast<int>(sizeof deadlineMessage) - 1);
  const struct sigaction action = actionFor(onDeadline);
  sigaction(SIGALRM, &action, &previous);
  struct itimerval timer;
  std::memset(&timer, 0, sizeof timer);
  const double whole = std::floor(seconds);
  timer.it_value.tv_sec = static_cast<time_t>(whole);
  timer.it_value.tv_usec = static_cast<suseconds_t>((seconds - whole) * 1e6);
  if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;  // 0 would disarm it
  setitimer(ITIMER_REAL, &timer, nullptr);
  armed = true;
}

Deadline::~Deadline() {
  if (!armed) return;
  struct itimerval disarmed;
  std::memset(&disarmed, 0, sizeof disarmed);
  setitimer(ITIMER_REAL, &disarmed, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
}

void setProgressLineShown(bool shown) { progressLineShown = shown; }

}  // namespace interruption
