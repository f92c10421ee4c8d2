// The tools -query runs, end to end, with fakes: shell scripts that print a
// count, crash, print nothing, write a broken circuit or sleep, in place of
// the counter (-query pr -engine counter) and the compiler (-query mar
// -engine circuit). A tool that gives no answer is status 5, a run out of
// its -timeout status 6, a run interrupted ends by its signal; whichever way
// it ends, no result file is written, no file is left in TMPDIR and no
// process of the tool lives on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Run.h"

namespace {

using Clock = std::chrono::steady_clock;

// A scratch folder with TMPDIR pointed at its "tmp" for the runs, the network
// and the fake counters beside it.
class QueryCounter : public testing::Test {
 protected:
  void SetUp() override {
    const char* value = std::getenv("TMPDIR");
    savedTmpdir = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    ASSERT_EQ(mkdir(dir.file("tmp").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0700), 0);
    setenv("TMPDIR", dir.file("tmp").c_str(), 1);
    network = dir.write("net.uai", exampleB);
  }

  void TearDown() override {
    if (savedTmpdir)
      setenv("TMPDIR", savedTmpdir->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  // A fake counter running `body` under /bin/sh; ROOT in it stands for the scratch folder.
  std::string fake(const std::string& name, std::string body) {
    for (size_t at; (at = body.find("ROOT")) != std::string::npos;) body.replace(at, 4, dir.path());
    const std::string path = dir.write(name, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  // A counter that starts a process, records both process ids and waits.
  std::string sleeper() {
    return fake("sleeper",
                "sleep 30 &\n"
                "echo $! > ROOT/sleep.pid.new && mv ROOT/sleep.pid.new ROOT/sleep.pid\n"
                "echo $$ > ROOT/counter.pid.new && mv ROOT/counter.pid.new ROOT/counter.pid\n"
                "wait");
  }

  std::vector<std::string> arguments(const std::string& counter) const {
    return {"-i", network, "-query", "pr", "-engine", "counter", "-counter", counter, "-o", result()};
  }
  std::vector<std::string> compilerArguments(const std::string& compiler) const {
    return {"-i", network, "-query", "mar", "-engine", "circuit", "-compiler", compiler, "-o", result()};
  }
  std::vector<std::string> solverArguments(const std::string& solver) const {
    return {"-i", network, "-query", "mpe", "-engine", "solver", "-solver", solver, "-o", result()};
  }

  // A fake solver that writes `assignment` where -w= says and prints `printed`.
  std::string solver(const std::string& name, const std::string& assignment, const std::string& printed) {
    return fake(name, "for a; do case $a in -w=*) out=${a#-w=};; esac; done\n"
                      "echo '" + assignment + "' > \"$out\"\n"
                      "echo '" + printed + "'");
  }

  std::string result() const { return dir.file("out/result"); }

  // No result file nor anything beside it, nothing in TMPDIR, no process of the counter.
  void expectNothingLeft(bool counterStarted) {
    EXPECT_EQ(directoryContent(dir.file("out")).size(), 0u);
    EXPECT_EQ(directoryContent(dir.file("tmp")).size(), 0u);
    if (!counterStarted) return;
    for (const char* name : {"counter.pid", "sleep.pid"}) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(fileExists(dir.file(name)));
      EXPECT_TRUE(support::processEndsSoon(std::atoi(readFile(dir.file(name)).c_str())));
    }
  }

  ScratchDir dir;
  std::optional<std::string> savedTmpdir;
  std::string network;
};

TEST_F(QueryCounter, TheCountIsTheAnswer) {
  const ProcessResult run = runZorbin(arguments(fake("counter", "echo 'c s exact arb float 0.5'")));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("c Weighted model count: 0.5\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("c Answered by: counter"), std::string::npos) << run.out;
  EXPECT_EQ(readFile(result()), "PR\n-0.3010299956639812\n");
  EXPECT_EQ(directoryContent(dir.file("tmp")).size(), 0u);
}

// A network of binary variables reaches the counter with one Boolean per
// variable, unless -e chooses the encoding: then as -e says, with a Boolean
// per value and the clauses that keep one of them true.
TEST_F(QueryCounter, BinaryVariablesAreOneBooleanEachUnlessEncodingIsChosen) {
  const std::string counter = fake("counter",
                                   "for a; do last=$a; done\n"
                                   "grep '^p cnf' \"$last\" > ROOT/header\n"
                                   "echo 'c s exact arb float 0.5'");
  const auto header = [&](std::vector<std::string> extra) {
    std::vector<std::string> command = arguments(counter);
    command.insert(command.end(), extra.begin(), extra.end());
    const ProcessResult run = runZorbin(command);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    int variables = 0, clauses = 0;
    EXPECT_EQ(std::sscanf(readFile(dir.file("header")).c_str(), "p cnf %d %d", &variables, &clauses), 2);
    return std::pair{variables, clauses};
  };
  const auto byDefault = header({}), direct = header({"-e", "DIRECT"}), log = header({"-e", "LOG"});
  EXPECT_EQ(byDefault, log);
  EXPECT_EQ(direct.first, byDefault.first + 2);
  EXPECT_EQ(direct.second, byDefault.second + 4);
}

TEST_F(QueryCounter, NoAnswerIsStatus5) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {"missing_counter", arguments(dir.file("missing")), "no counter at '" + dir.file("missing") + "'"},
      {"crashing_counter", arguments(fake("crashing", "kill -SEGV $$")), "the counter '"},
      {"silent_counter", arguments(fake("silent", "echo 's SATISFIABLE'")), "printed no count"},
      {"missing_compiler", compilerArguments(dir.file("missing")), "no compiler at '" + dir.file("missing") + "'"},
      {"crashing_compiler", compilerArguments(fake("crashing", "kill -SEGV $$")), "the compiler '"},
      {"compiler_without_circuit", compilerArguments(fake("silent", "echo 's SATISFIABLE'")), "wrote no circuit"},
      // The circuit is the argument after -dDNNF_out, the last one.
      {"compiler_writing_no_circuit", compilerArguments(fake("garbage", "for a; do last=$a; done; echo x > $last")),
       "does not begin with a line 'nnf NODES EDGES VARIABLES'"},
      // The network's one table over its two variables is .2 .5 .2 0: the MPE is 0 1.
      {"missing_solver", solverArguments(dir.file("missing")), "no solver at '" + dir.file("missing") + "'"},
      {"crashing_solver", solverArguments(fake("crashing", "kill -SEGV $$")), "the solver '"},
      {"solver_writing_garbage", solverArguments(solver("garbled", "0 x", "Optimum: 1")), "wrote 'x' as the value of 1"},
      {"solver_writing_too_little", solverArguments(solver("short", "0", "Optimum: 1")),
       "wrote an assignment of 1 variables, not of the 2 given"},
      {"solver_writing_a_value_too_large", solverArguments(solver("large", "0 2", "Optimum: 1")),
       "wrote '2' as the value of 1, which has 2 values"},
      {"solver_without_proof", solverArguments(solver("unproven", "0 1", "Time limit expired... Aborting...")),
       "the solver stopped without proving its best assignment optimal (P(x, evidence) = 0.5, log10 "
       "-0.3010299956639812): not an MPE"},
      {"solver_without_any_assignment", solverArguments(fake("empty", "echo 'end.'")),
       "stopped without proving any assignment optimal"},
      {"solver_claiming_a_worse_optimum", solverArguments(solver("worse", "0 0", "Optimum: 1")),
       "claimed optimal an assignment that 1 = 1 makes 2.5 times more probable: not an MPE"},
      {"solver_claiming_an_impossible_optimum", solverArguments(solver("impossible", "1 1", "Optimum: 1")),
       "claimed optimal an assignment of probability 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run = runZorbin(c.arguments);
    EXPECT_EQ(run.exitStatus, 5);
    EXPECT_EQ(run.err.find("zorbin: "), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    if (std::string(c.name).find("crashing") == 0) {
      EXPECT_NE(run.err.find("crashed by SIGSEGV"), std::string::npos) << run.err;
    }
    expectNothingLeft(false);
  }
}

// The solver's proven assignment, checked against the table, is the MPE; a
// solver that proves no assignment possible says the evidence is.
TEST_F(QueryCounter, TheSolversProvenOptimumIsTheAnswer) {
  const ProcessResult run = runZorbin(solverArguments(solver("proving", "0 1", "Optimum: 6931472")));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("c Answered by: solver"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("P(x, evidence) = 0.5"), std::string::npos) << run.out;
  EXPECT_EQ(readFile(result()), "MPE\n2 0 1\n");
  std::remove(result().c_str());
  const ProcessResult none = runZorbin(solverArguments(fake("none", "echo 'No solution found by initial propagation!'")));
  EXPECT_EQ(none.exitStatus, 3);
  EXPECT_NE(none.err.find("has probability 0: it has no most probable explanation"), std::string::npos) << none.err;
  expectNothingLeft(false);
}

// Under -timeout the solver is told to stop a second before the run's time
// is out; its best assignment then is said, and is no answer (status 6).
TEST_F(QueryCounter, TheSolversBestWhenTimeRunsOutIsSaidNotGiven) {
  std::vector<std::string> command =
      solverArguments(fake("timed", "echo \"$@\" > ROOT/solver.arguments\n"
                                    "for a; do case $a in -w=*) out=${a#-w=};; esac; done\n"
                                    "echo '0 1' > \"$out\"\necho 'Time limit expired... Aborting...'"));
  command.insert(command.end(), {"-timeout", "30"});
  const ProcessResult run = runZorbin(command);
  EXPECT_EQ(run.exitStatus, 6);
  EXPECT_NE(run.err.find("the solver stopped at the time -timeout left it without proving its best assignment "
                         "optimal (P(x, evidence) = 0.5"),
            std::string::npos)
      << run.err;
  const std::string arguments = readFile(dir.file("solver.arguments"));
  const size_t timer = arguments.find("-timer=");
  ASSERT_NE(timer, std::string::npos) << arguments;
  const int seconds = std::atoi(arguments.c_str() + timer + 7);
  EXPECT_GE(seconds, 20);
  EXPECT_LE(seconds, 29);
  expectNothingLeft(false);
}

TEST_F(QueryCounter, TimeoutEndsTheRunWithStatus6) {
  for (std::vector<std::string> command :
       {arguments(sleeper()), compilerArguments(sleeper()), solverArguments(sleeper())}) {
    SCOPED_TRACE(command[5]);
    command.insert(command.end(), {"-timeout", "1"});
    const Clock::time_point start = Clock::now();
    const ProcessResult run = runZorbin(command);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 20.0);
    EXPECT_EQ(run.exitStatus, 6);
    EXPECT_EQ(run.err, "zorbin: the query ran out of its time (-timeout 1 s)\n");
    expectNothingLeft(true);
  }
}

// SIGTERM is cleaned up after; SIGKILL cannot be, but the counter dies with
// the run all the same, though in a process group of its own.
TEST_F(QueryCounter, SignalEndsTheRunAndTheCounter) {
  // SIGKILL last: it leaves the files that only a cleanup removes.
  for (const auto& [command, signal] : {std::pair{arguments(sleeper()), SIGTERM},
                                        {compilerArguments(sleeper()), SIGTERM},
                                        {arguments(sleeper()), SIGKILL}}) {
    SCOPED_TRACE(command[5] + " " + std::to_string(signal));
    std::vector<std::string> text{ZORBIN_BINARY};
    text.insert(text.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& argument : text) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::remove(dir.file("counter.pid").c_str());
    const pid_t run = fork();
    if (run == 0) {
      const int null = open("/dev/null", O_RDWR);
      for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, stream);
      execv(argv[0], argv.data());
      _exit(127);
    }
    ASSERT_GT(run, 0);
    const Clock::time_point start = Clock::now();
    while (!fileExists(dir.file("counter.pid")) && Clock::now() - start < std::chrono::minutes(1))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the pid is written whole
    kill(run, signal);
    int status = 0;
    while (waitpid(run, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    if (signal == SIGTERM) {
      expectNothingLeft(true);
    } else {
      EXPECT_TRUE(support::processEndsSoon(std::atoi(readFile(dir.file("counter.pid")).c_str())));
    }
  }
}

}  // namespace
