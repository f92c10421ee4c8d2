// Runs under adverse conditions: interrupted by a signal at each phase,
// writing where no file can be created, crowded by another run on the same
// outputs, short of memory. Whatever happens, a run leaves its destinations
// all old or all new and nothing beside them. Each phase is reached by
// holding the run at it (an input or output pipe the test does not serve, the
// progress line on a terminal), never by waiting a guessed time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "Run.h"

namespace {

using Clock = std::chrono::steady_clock;

// A Markov network of `tables` tables, each over three of `tables` variables
// of four values, its 64 weights drawn from four: some megabytes to read,
// a second or more to simplify with -s prime, and a CNF of 1.2 clauses per
// entry to write.
std::string largeNetwork(int tables, unsigned seed) {
  std::mt19937 random(seed);
  const char* weights[] = {"0.1", "0.25", "0.5", "0.75"};
  std::string text = "MARKOV\n" + std::to_string(tables) + "\n";
  for (int v = 0; v < tables; ++v) text += v == 0 ? "4" : " 4";
  text += "\n" + std::to_string(tables) + "\n";
  for (int t = 0; t < tables; ++t)
    text += "3 " + std::to_string(t) + " " + std::to_string((t + 1) % tables) + " " + std::to_string((t + 7) % tables) +
            "\n";
  for (int t = 0; t < tables; ++t) {
    text += "64\n";
    for (int k = 0; k < 64; ++k) text += std::string(weights[random() % 4]) + (k == 63 ? "\n" : " ");
  }
  return text;
}

// A run of the binary started and left going, for the test to act on it.
struct Started {
  pid_t pid = -1;
  int terminal = -1;  // the master side of its standard error, when on a terminal
};

struct Streams {
  int out = -1;                   // standard output; -1: /dev/null
  std::string errPath;            // standard error to this file, unless on a terminal
  bool terminal = false;          // standard error on a terminal, the progress line shown at once
  std::function<void()> inChild;  // run in the child before exec (limits, user)
};

Started start(const std::vector<std::string>& arguments, const Streams& streams) {
  std::vector<std::string> text{ZORBIN_BINARY};
  text.insert(text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  Started started;
  started.pid = streams.terminal ? forkpty(&started.terminal, nullptr, nullptr, nullptr) : fork();
  if (started.pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(streams.out >= 0 ? streams.out : null, STDOUT_FILENO);
    if (!streams.terminal) {
      const int err =
          streams.errPath.empty() ? null : open(streams.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, STDERR_FILENO);
    }
    setenv("ZORBIN_PROGRESS_DELAY_MS", "0", 1);
    if (streams.inChild) streams.inChild();
    execv(argv[0], argv.data());
    _exit(127);
  }
  return started;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Reads the terminal until `text` has arrived (true) or it closes (false).
bool readUntil(int terminal, std::string& received, const std::string& text) {
  char buffer[4096];
  while (received.find(text) == std::string::npos) {
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) return false;
    received.append(buffer, n);
  }
  return true;
}

void readAll(int terminal, std::string& received) {
  char buffer[4096];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
}

// Waits, polling, until `condition` holds; false after a minute without.
bool eventually(const std::function<bool()>& condition) {
  const Clock::time_point end = Clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Names in `dir` that are hidden files a run made (temporary or lock files).
std::vector<std::string> leftBehind(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& [name, content] : directoryContent(dir))
    if (name.find(".zorbin-") != std::string::npos) names.push_back(name);
  return names;
}

off_t sizeOf(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

const char* const outputNames[] = {"out.cnf", "out.w", "out.map"};

// The three outputs of a translation of `network` with `options`.
std::map<std::string, std::string> outputsOf(const std::string& network, const std::vector<std::string>& options) {
  ScratchDir dir;
  const std::string input = dir.write("net.uai", network);
  std::vector<std::string> arguments{
      ZORBIN_BINARY, "-i", input, "-o", dir.file("out.cnf"), "-w", dir.file("out.w"), "-v", dir.file("out.map")};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const ProcessResult run = support::runProgram(arguments);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  std::map<std::string, std::string> outputs;
  for (const char* name : outputNames) outputs[name] = readFile(dir.file(name));
  return outputs;
}

std::map<std::string, std::string> outputsIn(const ScratchDir& dir) {
  std::map<std::string, std::string> outputs;
  for (const char* name : outputNames)
    if (fileExists(dir.file(name))) outputs[name] = readFile(dir.file(name));
  return outputs;
}

std::map<std::string, std::string> oldOutputs() {
  std::map<std::string, std::string> outputs;
  for (const char* name : outputNames) outputs[name] = std::string("old ") + name + "\n";
  return outputs;
}

// ---------------------------------------------------------------------------
// Signals

// How a test holds a run at one phase, with everything it needs for that.
struct Hold {
  ScratchDir& dir;
  Started run;
  std::string terminalText;  // what the run's terminal showed so far
  int pipeEnd = -1;          // the test's end of the input or CNF pipe, kept open
  int stdoutPipe[2] = {-1, -1};
};

struct PhaseCase {
  const char* name;
  int signal;
  std::vector<std::string> options;  // besides -i and the outputs ("{dir}/" is the scratch directory)
  bool inputIsFifo;
  bool cnfIsFifo;
  bool stdoutIsPipe;
  std::function<void(Hold&)> reach;  // returns once the run is held at the phase
};

void PrintTo(const PhaseCase& c, std::ostream* out) { *out << c.name; }

const std::string& network() {
  static const std::string text = largeNetwork(20000, 1);
  return text;
}

const PhaseCase phaseCases[] = {
    // The input is a pipe: the run reads what the test wrote and waits for more.
    {"reading_SIGINT",
     SIGINT,
     {},
     true,
     false,
     false,
     [](Hold& hold) {
       const std::string& text = network();
       const size_t half = text.size() / 2;
       ASSERT_EQ(write(hold.pipeEnd, text.data(), half), static_cast<ssize_t>(half));
       ASSERT_TRUE(readUntil(hold.run.terminal, hold.terminalText, "zorbin: reading"));
     }},
    {"reading_SIGPIPE",
     SIGPIPE,
     {},
     true,
     false,
     false,
     [](Hold& hold) {
       const std::string& text = network();
       ASSERT_EQ(write(hold.pipeEnd, text.data(), 100000), 100000);
     }},
    // The progress line says so.
    {"simplifying_SIGTERM",
     SIGTERM,
     {"-s", "prime"},
     false,
     false,
     false,
     [](Hold& hold) { ASSERT_TRUE(readUntil(hold.run.terminal, hold.terminalText, "zorbin: simplifying")); }},
    // The CNF goes to a pipe that the test does not read: the map and the
    // weights are written, the CNF stops once the pipe is full.
    {"writing_SIGHUP",
     SIGHUP,
     {},
     false,
     true,
     false,
     [](Hold& hold) {
       pollfd data{hold.pipeEnd, POLLIN, 0};
       ASSERT_EQ(poll(&data, 1, 60000), 1);
     }},
    // Standard output is a pipe the test fills: the run finishes its outputs,
    // then waits to print the report's last line, just before the renames.
    {"before_renaming_SIGTERM",
     SIGTERM,
     {},
     false,
     false,
     true,
     [](Hold& hold) {
       std::string report;
       char buffer[4096];
       while (report.find("Preprocessing") == std::string::npos) {
         const ssize_t n = read(hold.stdoutPipe[0], buffer, sizeof buffer);
         ASSERT_GT(n, 0) << report;
         report.append(buffer, n);
       }
       // Filled through a description of its own, so that the run's writes still block.
       const int filler =
           open(("/proc/self/fd/" + std::to_string(hold.stdoutPipe[1])).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
       ASSERT_GE(filler, 0);
       while (write(filler, buffer, sizeof buffer) > 0) {
       }
       close(filler);
       static const std::map<std::string, std::string> expected = outputsOf(network(), {});
       const std::string& dir = hold.dir.path();
       ASSERT_TRUE(eventually([&] {
         off_t written = 0;
         for (const auto& [name, content] : directoryContent(dir))
           if (name.find(".zorbin-") != std::string::npos) written += sizeOf(dir + "/" + name);
         off_t total = 0;
         for (const auto& [name, content] : expected) total += content.size();
         return written == total;
       }));
     }},
};

class Interrupted : public testing::TestWithParam<PhaseCase> {};

TEST_P(Interrupted, LeavesNoFileAndTheOldOutputs) {
  const PhaseCase& c = GetParam();
  ScratchDir dir;
  const std::map<std::string, std::string> old = oldOutputs();
  for (const auto& [name, content] : old) dir.write(name, content);
  std::string input = dir.file("net.uai");
  if (c.inputIsFifo)
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
  else
    dir.write("net.uai", network());
  std::string cnf = dir.file("out.cnf");
  Hold hold{dir, {}, "", -1, {-1, -1}};
  if (c.cnfIsFifo) {
    cnf = dir.file("cnf.fifo");
    ASSERT_EQ(mkfifo(cnf.c_str(), 0600), 0);
    hold.pipeEnd = open(cnf.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  Streams streams;
  streams.terminal = true;
  if (c.stdoutIsPipe) {
    ASSERT_EQ(pipe2(hold.stdoutPipe, O_CLOEXEC), 0);
    streams.out = hold.stdoutPipe[1];
  }
  std::vector<std::string> arguments{"-i", input, "-o", cnf, "-w", dir.file("out.w"), "-v", dir.file("out.map")};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  hold.run = start(arguments, streams);
  ASSERT_GT(hold.run.pid, 0);
  if (c.inputIsFifo) hold.pipeEnd = open(input.c_str(), O_WRONLY | O_CLOEXEC);  // once the run opens it

  c.reach(hold);
  // The run holds its temporary files and locks by now.
  EXPECT_FALSE(leftBehind(dir.path()).empty());
  kill(hold.run.pid, c.signal);
  std::string rest;
  readAll(hold.run.terminal, rest);
  hold.terminalText += rest;
  const int status = waitFor(hold.run.pid);
  for (int descriptor : {hold.run.terminal, hold.pipeEnd, hold.stdoutPipe[0], hold.stdoutPipe[1]})
    if (descriptor >= 0) close(descriptor);

  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), c.signal);
  EXPECT_EQ(leftBehind(dir.path()), std::vector<std::string>{});
  std::map<std::string, std::string> expected = old;
  if (c.cnfIsFifo) expected.erase("out.cnf");
  std::map<std::string, std::string> found = outputsIn(dir);
  if (c.cnfIsFifo) found.erase("out.cnf");
  EXPECT_EQ(found, expected);
  // A progress line drawn is erased.
  if (hold.terminalText.find("\rzorbin: ") != std::string::npos) {
    ASSERT_GE(hold.terminalText.size(), 4u);
    EXPECT_EQ(hold.terminalText.substr(hold.terminalText.size() - 4), "\r\033[K");
  }
}

INSTANTIATE_TEST_SUITE_P(Phases, Interrupted, testing::ValuesIn(phaseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Signals at moments spread over whole runs, the renames included: every run
// leaves the old set or the new one, and nothing beside it.
TEST(InterruptedAnywhere, LeavesOneWholeSet) {
  const std::string text = largeNetwork(2000, 2);
  const std::map<std::string, std::string> fresh = outputsOf(text, {});
  ScratchDir dir;
  const std::string input = dir.write("net.uai", text);
  const std::vector<std::string> arguments{
      "-i", input, "-o", dir.file("out.cnf"), "-w", dir.file("out.w"), "-v", dir.file("out.map"), "-q"};
  const Clock::time_point begin = Clock::now();
  const int status = waitFor(start(arguments, {}).pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto duration = Clock::now() - begin;
  int old = 0, renewed = 0;
  const int runs = 24;
  for (int k = 0; k < runs; ++k) {
    SCOPED_TRACE(k);
    for (const auto& [name, content] : oldOutputs()) dir.write(name, content);
    const Started run = start(arguments, {});
    std::this_thread::sleep_for(duration * (k + 1) / runs);
    kill(run.pid, SIGTERM);
    waitFor(run.pid);
    EXPECT_EQ(leftBehind(dir.path()), std::vector<std::string>{});
    const std::map<std::string, std::string> found = outputsIn(dir);
    if (found == oldOutputs())
      ++old;
    else if (found == fresh)
      ++renewed;
    else
      ADD_FAILURE() << "a mix of old and new outputs";
  }
  std::printf("%d runs interrupted: %d left the old outputs, %d the new ones\n", runs, old, renewed);
}

// ---------------------------------------------------------------------------
// Destinations

// A directory where no file can be created must stop the run before it
// opens its input: here a pipe that nobody writes, which would hold it.
TEST(Destinations, CheckedBeforeTheInputIsOpened) {
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string input = dir.file("net.fifo");
  ASSERT_EQ(mkfifo(input.c_str(), 0666), 0);
  ASSERT_EQ(mkdir(dir.file("readonly").c_str(), 0555), 0);
  const std::string writable = dir.write("readonly/x.map", "old map\n");
  ASSERT_EQ(chmod(writable.c_str(), 0666), 0);
  dir.write("x.cnf", "old cnf\n");
  // As root every directory is writable: the read-only case then runs as nobody.
  const bool asNobody = geteuid() == 0;
  const auto dropRoot = [asNobody] {
    if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
  };
  const struct {
    const char* option;
    std::string path;
    std::string directory;
    const char* reason;
    bool nobody;
  } cases[] = {
      {"-w", dir.file("missing/x.w"), dir.file("missing"), "No such file or directory", false},
      {"-v", writable, dir.file("readonly"), "Permission denied", asNobody},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const auto before = directoryContent(dir.path());
    std::vector<std::string> arguments{"-i", input, "-o", dir.file("x.cnf"), "-w", "/dev/null", "-v", "/dev/null"};
    for (size_t k = 3; k < arguments.size(); k += 2)
      if (arguments[k - 1] == c.option) arguments[k] = c.path;
    Streams streams;
    streams.errPath = dir.file("err");
    if (c.nobody) streams.inChild = dropRoot;
    const Started run = start(arguments, streams);
    // Opening the pipe for writing would not return if the run had opened it for reading.
    const bool exited = eventually([&] {
      siginfo_t info{};
      return waitid(P_PID, run.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == run.pid;
    });
    if (!exited) kill(run.pid, SIGKILL);
    const int status = waitFor(run.pid);
    ASSERT_TRUE(exited) << "the run opened its input";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile(dir.file("err")),
              "zorbin: cannot create a file in '" + c.directory + "' for '" + c.path + "': " + c.reason +
                  " (an output is written beside its destination, then renamed into place, so that it appears "
                  "whole or not at all); choose another directory, or standard output with '" +
                  c.option + " -'\n");
    std::remove(dir.file("err").c_str());
    EXPECT_EQ(directoryContent(dir.path()), before);
  }
}

// ---------------------------------------------------------------------------
// Runs on the same outputs

// A run held while reading its input holds the outputs: a second run waits
// and says so, a third interrupted while it waits takes nothing with it, and
// the second run's set is the one left.
TEST(SameOutputs, ALaterRunWaitsAndItsSetIsLeft) {
  ScratchDir dir;
  const std::string first = dir.file("first.fifo");
  ASSERT_EQ(mkfifo(first.c_str(), 0600), 0);
  const std::string second = dir.write("second.uai", exampleB);
  const auto arguments = [&](const std::string& input) {
    return std::vector<std::string>{
        "-i", input, "-q", "-o", dir.file("out.cnf"), "-w", dir.file("out.w"), "-v", dir.file("out.map")};
  };
  const Started held = start(arguments(first), {});
  // Returns once the first run opens its input; not inherited by the later
  // runs, which would keep the pipe from ending.
  const int feed = open(first.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(feed, 0);
  Streams waiting;
  waiting.errPath = dir.file("second.err");
  const Started later = start(arguments(second), waiting);
  Streams interrupted;
  interrupted.errPath = dir.file("third.err");
  const Started third = start(arguments(second), interrupted);
  const std::string message = "zorbin: waiting for another run writing '" + dir.file("out.cnf") + "'\n";
  for (const char* err : {"second.err", "third.err"})
    ASSERT_TRUE(eventually([&] { return fileExists(dir.file(err)) && readFile(dir.file(err)) == message; }));
  kill(third.pid, SIGINT);
  const int thirdStatus = waitFor(third.pid);
  EXPECT_TRUE(WIFSIGNALED(thirdStatus) && WTERMSIG(thirdStatus) == SIGINT);
  // The first run still holds its lock files.
  EXPECT_EQ(leftBehind(dir.path()).size(), 6u);

  ASSERT_EQ(write(feed, exampleA, std::strlen(exampleA)), static_cast<ssize_t>(std::strlen(exampleA)));
  close(feed);
  for (const Started& run : {held, later}) {
    const int status = waitFor(run.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(outputsIn(dir), outputsOf(exampleB, {}));
  EXPECT_EQ(leftBehind(dir.path()), std::vector<std::string>{});
}

// Pairs of runs started together on the same outputs, again and again.
TEST(SameOutputs, ConcurrentRunsLeaveOneRunsSet) {
  ScratchDir dir;
  const std::string networks[] = {largeNetwork(1000, 3), largeNetwork(1000, 4)};
  const std::map<std::string, std::string> sets[] = {outputsOf(networks[0], {}), outputsOf(networks[1], {})};
  const std::string inputs[] = {dir.write("a.uai", networks[0]), dir.write("b.uai", networks[1])};
  int waited = 0;
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    Started runs[2];
    for (int r = 0; r < 2; ++r) {
      Streams streams;
      streams.errPath = dir.file("err" + std::to_string(r));
      // The outputs named in different orders: the locks are taken in one order all the same.
      runs[r] = start(r == 0 ? std::vector<std::string>{"-i", inputs[r], "-q", "-o", dir.file("out.cnf"), "-w",
                                                        dir.file("out.w"), "-v", dir.file("out.map")}
                             : std::vector<std::string>{"-i", inputs[r], "-q", "-v", dir.file("out.map"), "-w",
                                                        dir.file("out.w"), "-o", dir.file("out.cnf")},
                      streams);
    }
    for (int r = 0; r < 2; ++r) {
      const int status = waitFor(runs[r].pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      waited += readFile(dir.file("err" + std::to_string(r))).find("waiting") != std::string::npos;
    }
    const std::map<std::string, std::string> found = outputsIn(dir);
    EXPECT_TRUE(found == sets[0] || found == sets[1]) << "a mix of two runs' outputs";
    EXPECT_EQ(leftBehind(dir.path()), std::vector<std::string>{});
  }
  std::printf("%d of 16 runs waited for the other\n", waited);
}

// ---------------------------------------------------------------------------
// Memory

// A variable of three million values, in base 2, needs more memory than the
// run may take: it says so, and leaves nothing.
TEST(OutOfMemory, UnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  ScratchDir dir;
  const std::string input = dir.write("net.uai", "MARKOV\n1\n3000000\n0\n");
  for (const auto& [name, content] : oldOutputs()) dir.write(name, content);
  const auto before = directoryContent(dir.path());
  const ScratchDir errDir;
  Streams streams;
  streams.errPath = errDir.file("err");
  streams.inChild = [] {
    const rlimit limit{100 << 20, 100 << 20};
    setrlimit(RLIMIT_AS, &limit);
  };
  const int status = waitFor(
      start({"-i", input, "-e", "LOG", "-o", dir.file("out.cnf"), "-w", dir.file("out.w"), "-v", dir.file("out.map")},
            streams)
          .pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(readFile(streams.errPath), "zorbin: out of memory\n");
  EXPECT_EQ(directoryContent(dir.path()), before);
}

// Two hubs of 1024 values and sixteen binary leaves, each leaf with a
// table on either hub: every leaf, summed out first, leaves a table of 2^20
// entries (8 MiB) over both hubs, and all of them live until a hub goes.
// Each table fits an address space of 100 MiB; together they do not. Bounded
// per table, elimination runs out of memory, saying so and leaving every
// destination as it was; bounded by memory, as -query pr is by default, the
// plan says no before any table is made: the outputs are those of -prune.
// The query conditions on a hub instead, each branch's tables small, and
// answers as elimination does without the bound.
TEST(OutOfMemory, EliminationWithinMemoryPlansAroundIt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  const int leaves = 16;
  std::string network = "MARKOV " + std::to_string(2 + leaves) + " 1024 1024";
  for (int leaf = 0; leaf < leaves; ++leaf) network += " 2";
  network += " " + std::to_string(2 * leaves);
  for (int leaf = 2; leaf < 2 + leaves; ++leaf)
    for (int hub : {0, 1}) network += "\n2 " + std::to_string(hub) + " " + std::to_string(leaf);
  for (int table = 0; table < 2 * leaves; ++table) {
    network += "\n2048";
    for (int entry = 0; entry < 2048; ++entry) network += entry % 3 ? " 0.25" : " 0.75";
  }
  ScratchDir dir;
  const std::string input = dir.write("net.uai", network + "\n");
  for (const auto& [name, content] : oldOutputs()) dir.write(name, content);
  const std::vector<std::string> translation{
      "-i", input, "-o", dir.file("out.cnf"), "-w", dir.file("out.w"), "-v", dir.file("out.map")};
  struct Ended {
    int status;
    std::string err, report;
  };
  const auto run = [&](std::vector<std::string> arguments) {
    const ScratchDir streamsDir;
    Streams streams;
    streams.errPath = streamsDir.file("err");
    streams.out = open(streamsDir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    streams.inChild = [] {
      const rlimit limit{100 << 20, 100 << 20};
      setrlimit(RLIMIT_AS, &limit);
    };
    const int status = waitFor(start(arguments, streams).pid);
    close(streams.out);
    EXPECT_TRUE(WIFEXITED(status));
    return Ended{WEXITSTATUS(status), readFile(streams.errPath), readFile(streamsDir.file("out"))};
  };
  const auto before = directoryContent(dir.path());
  std::vector<std::string> arguments = translation;
  arguments.insert(arguments.end(), {"-eliminate", "2147483647"});
  const Ended perTable = run(arguments);
  EXPECT_EQ(perTable.status, 1);
  EXPECT_EQ(perTable.err, "zorbin: out of memory\n");
  EXPECT_EQ(directoryContent(dir.path()), before);

  arguments = translation;
  arguments.insert(arguments.end(), {"-eliminate", "auto"});
  const Ended withinMemory = run(arguments);
  EXPECT_EQ(withinMemory.status, 0) << withinMemory.err;
  for (const char* line : {"c Memory budget: 52428800 bytes (50.0 MiB)\n", "c Peak within the budget: no\n",
                           "c Number of variables eliminated: 0\n"})
    EXPECT_NE(withinMemory.report.find(line), std::string::npos) << line << withinMemory.report;
  EXPECT_EQ(outputsIn(dir), outputsOf(network, {"-prune"}));

  // Two threads, whatever the machine: each thread's stack takes its part of the 100 MiB.
  const Ended query = run({"-i", input, "-query", "pr", "-engine", "elimination", "-threads", "2"});
  ASSERT_EQ(query.status, 0) << query.err;
  EXPECT_NE(query.report.find("c Conditioned: yes"), std::string::npos) << query.report;
  const ProcessResult unbounded =
      runZorbin({"-i", input, "-query", "pr", "-engine", "elimination", "-eliminate", "2147483647"});
  ASSERT_EQ(unbounded.exitStatus, 0) << unbounded.err;
  const auto log10Printed = [](const std::string& report) {
    const size_t at = report.find("(log10 ");
    return at == std::string::npos ? 0.0 : std::stod(report.substr(at + 7));
  };
  EXPECT_NEAR(log10Printed(query.report), log10Printed(unbounded.out), 1e-12) << query.report << unbounded.out;
  EXPECT_NE(unbounded.out.find("(log10 "), std::string::npos);
  // Asked for more threads than the address space holds stacks, it runs on
  // those it is given, says it is out of memory, or that the branches of 64
  // threads' shares are too many: it never aborts.
  const Ended crowded = run({"-i", input, "-query", "pr", "-engine", "elimination", "-threads", "64"});
  if (crowded.status == 0)
    EXPECT_NEAR(log10Printed(crowded.report), log10Printed(unbounded.out), 1e-12) << crowded.report;
  else if (crowded.status == 5)
    EXPECT_EQ(crowded.err.rfind("zorbin: elimination cannot answer this query: ", 0), 0u) << crowded.err;
  else
    EXPECT_EQ(crowded.err, "zorbin: out of memory\n") << crowded.status;
}

}  // namespace
