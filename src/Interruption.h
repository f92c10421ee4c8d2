// Interruption: what a run undoes when SIGINT, SIGTERM, SIGHUP or SIGPIPE
// ends it, or when the time a query was given runs out, whatever it was
// doing. The files it made beside its destinations (temporary outputs, lock
// files) are removed, so is its private directory with whatever a child
// wrote there, the child's process group is killed, and the progress line is
// erased. A signal then ends the process by itself, so that its parent sees
// the conventional status 128 + signal number; a deadline ends it with
// ExitStatus::timeout.
//
// A signal handler may only do async-signal-safe work and can reach nothing
// but process-wide data: so what to undo is kept in fixed places filled
// before the files or the child exist, never allocated in the handler. Those
// places, the progress line's flag and the deadline's message are the one
// mutable process-wide state of zorbin, and they exist only because the
// handler has no other way in.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace interruption {

// Handles the four signals while it lives, then restores the actions it
// found (a process may run zorbin more than once, as the fuzzer does).
class SignalHandlers {
 public:
  SignalHandlers();
  ~SignalHandlers();
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

 private:
  struct sigaction previous[4];
};

// Holds the four signals and the deadline's SIGALRM back while it lives: one
// that arrives meanwhile takes effect when it ends. Around the renames of a
// run's outputs, it makes them all happen or none.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  // The mask it found, which a child started meanwhile should run with.
  const sigset_t& maskBefore() const { return previous; }

 private:
  sigset_t previous;
};

// A file that an interruption removes, from its creation until it is
// released: created with open(path, flags | O_CREAT | O_CLOEXEC, 0666) and
// entered in the table with the signals held, so no signal finds it created
// but unlisted. The descriptor is the caller's to close.
class RemovedOnInterruption {
 public:
  RemovedOnInterruption() = default;
  ~RemovedOnInterruption() { release(); }
  RemovedOnInterruption(const RemovedOnInterruption&) = delete;
  RemovedOnInterruption& operator=(const RemovedOnInterruption&) = delete;

  // Returns the descriptor, or -1 with errno set (the file is then not listed).
  int create(const std::string& path, int flags);
  // Lists a file this run already holds (a lock file it has just locked).
  void enter(const std::string& path);
  // The file is no longer removed by an interruption (it has been renamed
  // into place or removed by the run).
  void release();

 private:
  int slot = -1;
};

// A directory of the run's own for the files of a child process, which names
// them as it likes (the counter after the clock): made by mkdtemp, removed
// with every file in it by its destructor or by an interruption. Since the
// names cannot be listed in advance, the directory is read when it is
// removed, with the getdents64 system call on a descriptor opened when it was
// made: unlike opendir and readdir, that allocates nothing and takes no lock,
// so the handler may do it too, then unlinkat each name and rmdir the path.
// Only files are removed: a child's subdirectory would need a walk that a
// handler cannot make. Two at a time, for two runs of a tool side by side.
class PrivateDirectory {
 public:
  PrivateDirectory() = default;
  ~PrivateDirectory() { remove(); }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  // Makes the directory from `pattern`, a path ending in XXXXXX; false with
  // errno set when it cannot.
  bool create(const std::string& pattern);
  const std::string& path() const { return madePath; }
  // Removes its files and itself, now.
  void remove();

 private:
  std::string madePath;
  int descriptor = -1;
  int slot = -1;  // its place in what an interruption removes
};

// The process group of a child that leads one of its own, where whatever it
// starts runs too: an interruption kills the group (SIGKILL) and waits for
// the child, so that nothing of it writes on while the run cleans up. Entered
// with the signals held from before the child starts (it makes its group
// itself, before it runs the program), so that no signal finds it started
// but unlisted;
// released before the ended child is reaped (seen by waitid with WNOWAIT),
// so that its id, which names the group, cannot be another process's by then.
// A process that leaves the group is beyond its reach: GNU timeout, under
// which the counter runs its tree decomposer, makes a group of its own, and
// ends with the decomposer within the second the counter gives it. Two at a
// time, for two runs of a tool side by side.
class KilledOnInterruption {
 public:
  KilledOnInterruption() = default;
  ~KilledOnInterruption() { release(); }
  KilledOnInterruption(const KilledOnInterruption&) = delete;
  KilledOnInterruption& operator=(const KilledOnInterruption&) = delete;

  void enter(pid_t leader);
  void release();

 private:
  int slot = -1;  // its place in what an interruption kills
};

// Bounds the time of a run: once `seconds` have passed (SIGALRM, from
// setitimer), the run is cleaned up as for an interruption, says "zorbin:
// the query ran out of its time (-timeout N s)" on standard error and exits
// with ExitStatus::timeout. 0 seconds: no bound. Its end disarms the timer
// and restores the action it found. Held back like the signals, a deadline
// that falls during the final renames strikes after them: end it before.
class Deadline {
 public:
  explicit Deadline(double seconds);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  bool armed = false;
  struct sigaction previous;
};

// Whether the progress line is on the terminal, for the handler to erase it.
void setProgressLineShown(bool shown);

}  // namespace interruption
