// The counter engine against fake counters: shell scripts that print what a
// counter prints, fail as one fails, and record how they were run. Every run,
// whether it answers, fails, runs out of its time or is interrupted, must
// leave no file in TMPDIR and no process of the counter behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Interruption.h"
#include "Process.h"
#include "StringBuffer.h"
#include "query/CounterRun.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch folder with TMPDIR pointed at its "tmp" and fake counters in its
// "bin"; ZORBIN_COUNTER is unset meanwhile.
class CounterRun : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TMPDIR", "ZORBIN_COUNTER"}) {
      const char* value = std::getenv(name);
      saved.push_back({name, value != nullptr, value != nullptr ? value : ""});
    }
    std::string pattern = (fs::temp_directory_path() / "zorbin-counter-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directory(root + "/tmp");
    fs::create_directory(root + "/bin");
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    unsetenv("ZORBIN_COUNTER");
    readNetworkText("MARKOV 1 2 0", problem);
    domains.encode(problem.variables);
    testing::internal::CaptureStdout();
  }

  void TearDown() override {
    testing::internal::GetCapturedStdout();
    for (const Saved& variable : saved)
      variable.set ? setenv(variable.name, variable.value.c_str(), 1) : unsetenv(variable.name);
    fs::remove_all(root);
  }

  // A fake counter named `name` in bin, running `body` under /bin/sh; ROOT
  // in it stands for the scratch folder.
  std::string fake(const std::string& name, std::string body) {
    for (size_t at; (at = body.find("ROOT")) != std::string::npos;) body.replace(at, 4, root);
    const std::string path = root + "/bin/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }

  // A fake counter that prints `count` as the counter does.
  std::string printing(const std::string& count) {
    return fake("prints", "echo 'c o Now solving.'\necho 's SATISFIABLE'\necho 'c s exact arb float " + count + "'");
  }

  CounterAnswer count(const std::string& counter, const EncodingChoices& choices = {}, int threads = 1) {
    QuerySettings query;
    query.counter = counter.c_str();
    return countWithCounter(problem, domains, choices, query, progress, report, threads);
  }

  // A fake counter whose run of decomposition weight 100 (its option -decow,
  // the fifth argument) runs `weight100`, and whose run of weight 1 `weight1`,
  // each once both have started (10 s at most), so that both leave their
  // arguments before either ends.
  std::string byWeight(const std::string& weight100, const std::string& weight1) {
    return fake("by-weight",
                "echo \"$@\" >> ROOT/arguments\n"
                "for i in $(seq 200); do [ $(wc -l < ROOT/arguments) -ge 2 ] && break; sleep 0.05; done\n"
                "case \"$5\" in\n100)\n" +
                    weight100 + "\n;;\n1)\n" + weight1 + "\n;;\nesac");
  }

  // The counter's failure on the network, or a test failure if it answers.
  Failure failureOf(const std::string& counter) {
    try {
      count(counter);
    } catch (const Failure& failure) {
      return failure;
    }
    ADD_FAILURE() << counter << " gave an answer";
    return Failure(ExitStatus::success, "");
  }

  // The report so far.
  std::string reported() {
    const std::string text = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return text;
  }

  std::vector<std::string> leftInTmp() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root + "/tmp")) names.push_back(entry.path().filename());
    return names;
  }

  pid_t pidIn(const std::string& name) const { return std::atoi(readText(root + "/" + name).c_str()); }

  struct Saved {
    const char* name;
    bool set;
    std::string value;
  };
  std::vector<Saved> saved;
  std::string root;
  Problem problem;
  BooleanVariableDirectEncoder domains;
  Progress progress{false, std::chrono::milliseconds(0)};
  ReportSink report;
};

TEST_F(CounterRun, RunsAsDocumentedAndMultipliesTheCountByTheFactorLeftOut) {
  // The implicit weight 0.5 and 2^-5000 from earlier stages are the constant
  // factor; the CNF keeps only the weight 0.25 / 0.5 of variable 4.
  problem = Problem();
  readNetworkText("MARKOV 1 3 1 1 0 3 0.5 0.5 0.25", problem);
  problem.constantFactor.multiplyByPowerOfTwo(-5000);
  domains.encode(problem.variables);
  const std::string counter = fake("sharpSAT",
                                   "pwd > ROOT/cwd\n"
                                   "echo \"$@\" > ROOT/arguments\n"
                                   "for last; do :; done\n"
                                   "cp \"$last\" ROOT/formula.mcc\n"
                                   "test -d \"$9\" && touch \"$9/instance123_3_2_1.tmp\"\n"
                                   "echo 'c s exact arb float 6.471e-1'");
  // Through a link elsewhere, it still runs from its own folder.
  fs::create_directory(root + "/link");
  fs::create_symlink(counter, root + "/link/sharpSAT");
  EncodingChoices choices;
  choices.implicit = true;
  const CounterAnswer answer = count(root + "/link/sharpSAT", choices);
  const std::string report = reported();

  EXPECT_EQ(answer.value.mantissa(), 0.6471);
  EXPECT_EQ(answer.value.exponent(), -5001);
  EXPECT_GE(answer.seconds, 0.0);
  EXPECT_EQ(readText(root + "/cwd"), fs::canonical(root + "/bin").string() + "\n");
  const std::string arguments = readText(root + "/arguments");
  EXPECT_EQ(arguments.find("-WE -decot 1 -decow 100 -cs 3500 -tmpdir " + root + "/tmp/zorbin-counter-"), 0u)
      << arguments;
  EXPECT_NE(arguments.find("/formula.mcc\n"), std::string::npos) << arguments;
  const std::string formula = readText(root + "/formula.mcc");
  EXPECT_NE(formula.find("c t wmc\np cnf 4 "), std::string::npos) << formula;
  EXPECT_NE(formula.find("c p weight 4 0.5 0"), std::string::npos) << formula;
  EXPECT_EQ(formula.find("c p weight 5 "), std::string::npos) << formula;
  EXPECT_NE(report.find("c Counter: " + fs::canonical(counter).string() + "\n"), std::string::npos) << report;
  EXPECT_NE(report.find("c Counter run time: "), std::string::npos) << report;
  EXPECT_NE(report.find("c Weighted model count: 6.471e-1\n"), std::string::npos) << report;
  EXPECT_EQ(leftInTmp(), std::vector<std::string>{});
}

// Its tree decomposer, given a second on a loaded machine, may write no
// decomposition, and the counter aborts: it is run again with more time.
TEST_F(CounterRun, AnAbortWithoutDecompositionIsRunAgainWithMoreTime) {
  const std::string counter =
      fake("sharpSAT",
           "echo \"$@\" >> ROOT/arguments\n"
           "if [ \"$3\" != 4 ]; then\n"
           "  echo \"terminate called after throwing an instance of 'std::invalid_argument'\" >&2\n"
           "  kill -ABRT $$\n"
           "fi\n"
           "echo 'c s exact arb float 0.5'");
  EXPECT_EQ(count(counter).value.toDouble(), 0.5);
  const std::string arguments = readText(root + "/arguments");
  EXPECT_EQ(arguments.find("-WE -decot 1 "), 0u) << arguments;
  EXPECT_NE(arguments.find("\n-WE -decot 2 "), std::string::npos) << arguments;
  EXPECT_NE(arguments.find("\n-WE -decot 4 "), std::string::npos) << arguments;
  EXPECT_NE(reported().find("c Counter run 3 times, its tree decomposer given 4 s the last"), std::string::npos);
  EXPECT_EQ(leftInTmp(), std::vector<std::string>{});
}

TEST_F(CounterRun, WhatTheCounterStartedEndsWithIt) {
  const std::string counter = fake("sharpSAT",
                                   "sleep 30 &\n"
                                   "echo $! > ROOT/straggler.pid\n"
                                   "echo 'c s exact arb float 1'");
  EXPECT_EQ(count(counter).value.toDouble(), 1.0);
  EXPECT_TRUE(support::processEndsSoon(pidIn("straggler.pid")));
  EXPECT_EQ(leftInTmp(), std::vector<std::string>{});
}

// With two threads, two runs side by side that weigh the tree decomposition
// 100 and 1: the first count is the answer, whichever run makes it, and the
// other run ends with it; where neither counts, the failure is the first's.
TEST_F(CounterRun, TwoRunsSideBySideTakeTheFirstCount) {
  const std::string sleeps = "sleep 30 &\necho $! > ROOT/sleep$5.pid\nwait";
  const struct {
    const char* name;
    std::string weight100, weight1;
    double count;           // 0: none
    const char* countedBy;  // or the failure's words
  } cases[] = {
      {"weight 1 first", sleeps, "echo 'c s exact arb float 0.25'", 0.25, "counted by: 1"},
      {"weight 100 first", "echo 'c s exact arb float 0.5'", sleeps, 0.5, "counted by: 100"},
      {"the first to end fails", "kill -SEGV $$", "sleep 0.5\necho 'c s exact arb float 0.25'", 0.25, "counted by: 1"},
      {"both fail", "sleep 0.5\necho ' wrong parameters'\nexit 1", "kill -SEGV $$", 0, "failed with exit status 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root + "/arguments");
    const std::string counter = byWeight(c.weight100, c.weight1);
    const auto start = std::chrono::steady_clock::now();
    if (c.count != 0) {
      EXPECT_EQ(count(counter, {}, 2).value.toDouble(), c.count);
      EXPECT_NE(reported().find("c Counter runs side by side: 2, the tree decomposition weighed 100 and 1 in their "
                                "choices; " +
                                std::string(c.countedBy) + "\n"),
                std::string::npos);
    } else {
      try {
        count(counter, {}, 2);
        ADD_FAILURE() << "counted";
      } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find(c.countedBy), std::string::npos) << failure.what();
      }
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
    for (const char* weight : {"100", "1"})
      if (fs::exists(root + "/sleep" + weight + ".pid")) {
        EXPECT_TRUE(support::processEndsSoon(pidIn("sleep" + std::string(weight) + ".pid")));
        fs::remove(root + "/sleep" + weight + ".pid");
      }
    // Each run decomposes in a folder of its own, and reads the one formula.
    std::istringstream runs(readText(root + "/arguments"));
    std::vector<std::string> folders, formulas;
    for (std::string line; std::getline(runs, line);) {
      std::istringstream words(line);
      std::vector<std::string> argument{std::istream_iterator<std::string>(words), {}};
      ASSERT_EQ(argument.size(), 10u) << line;
      folders.push_back(argument[8]);
      formulas.push_back(argument[9]);
    }
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_NE(folders[0], folders[1]);
    EXPECT_EQ(formulas[0], formulas[1]);
    EXPECT_EQ(leftInTmp(), std::vector<std::string>{});
  }
}

// Counts as the counter prints them, exact within double and read beyond it.
TEST_F(CounterRun, CountsAreReadWhateverTheirExponent) {
  const struct {
    const char* printed;
    double value;
  } exact[] = {
      {"6.471e-1", 0.6471},
      {"0.6471", 0.6471},
      {"64.71e-2", 0.6471},
      {"1e300", 1e300},
      {"2.5E+2", 250.0},
      {"0", 0.0},
      {"0.000", 0.0},
      {"-0.5", -0.5},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      // Just above the midpoint of 1 and the next double: rounded to 64 bits
      // first, it would fall on the midpoint and round down to 1.
      {"1.000000000000000111022302462515655", 1.0000000000000002},
  };
  for (const auto& c : exact) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(count(printing(c.printed)).value.toDouble(), c.value);
  }
  EXPECT_TRUE(count(fake("unsatisfiable", "echo 's UNSATISFIABLE'")).value.isZero());

  // A count and its inverse, each read beyond the range of long double,
  // multiply back to the digits.
  const auto product = [&](const char* a, const char* b) {
    const ScaledProduct x = count(printing(a)).value, y = count(printing(b)).value;
    return std::ldexp(x.mantissa() * y.mantissa(), static_cast<int>(x.exponent() + y.exponent()));
  };
  EXPECT_NEAR(product("1.2345678901234567e-6400", "1e6400"), 1.2345678901234567, 4e-16);
  EXPECT_NEAR(product("3e-400000", "0.5e400000"), 1.5, 4e-16);
  EXPECT_NEAR(product("1.9e+606", "1e-606"), 1.9, 4e-16);

  // Against log2 in long double, good to about 1e-15 at this exponent.
  const ScaledProduct tiny = count(printing("1.2345678901234567e-6400")).value;
  const long double log2 = std::log2(1.2345678901234567L) - 6400 * std::log2(10.0L);
  const long long exponent = static_cast<long long>(std::floor(log2)) + 1;
  EXPECT_EQ(tiny.exponent(), exponent);
  EXPECT_NEAR(tiny.mantissa(), static_cast<double>(std::exp2(log2 - exponent)), 1e-14);
  EXPECT_EQ(leftInTmp(), std::vector<std::string>{});
}

TEST_F(CounterRun, FailuresNameTheCounterAndSayWhy) {
  const std::string unexecutable = fake("unexecutable", "echo 'c s exact arb float 1'");
  chmod(unexecutable.c_str(), 0644);
  const std::string unrunnable = root + "/bin/unrunnable";
  std::ofstream(unrunnable) << "no interpreter line\n";
  chmod(unrunnable.c_str(), 0755);
  const struct {
    std::string counter;
    const char* why;
  } cases[] = {
      {root + "/bin/missing",
       "No such file or directory; build it with scripts/count.sh --build, or name one with "
       "-counter PATH or ZORBIN_COUNTER"},
      {unexecutable, "not an executable file"},
      {root + "/bin", "not an executable file"},
      {fake("crashes", "echo 'c o Primal edges 12'\nkill -SEGV $$"),
       "crashed by SIGSEGV (Segmentation fault); its output ended with:\n  c o Primal edges 12"},
      {fake("fails", "echo ' wrong parameters'\nexit 1"),
       "failed with exit status 1; its output ended with:\n   wrong parameters"},
      {fake("silent", "echo 'c o Now solving.'\necho 's SATISFIABLE'"), "printed no count"},
      {fake("garbled", "echo 'c s exact arb float 1.5e'"), "not a decimal number: '1.5e'"},
      {fake("aborts",
            "echo \"terminate called after throwing an instance of 'std::invalid_argument'\" >&2\n"
            "echo '  what():  stoi' >&2\nkill -ABRT $$"),
       "a known fault of the counter, not of the network: try again"},
      {unrunnable, "cannot start the counter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counter);
    const Failure failure = failureOf(c.counter);
    EXPECT_EQ(failure.status, ExitStatus::engineFailure);
    const std::string message = failure.what();
    EXPECT_EQ(message.find("zorbin: "), 0u) << message;
    EXPECT_NE(message.find(c.counter), std::string::npos) << message;
    EXPECT_NE(message.find(c.why), std::string::npos) << message;
    EXPECT_EQ(leftInTmp(), std::vector<std::string>{});
  }
}

TEST_F(CounterRun, AFolderItCannotMakeIsAFailureNamingWhere) {
  setenv("TMPDIR", (root + "/missing").c_str(), 1);
  try {
    count(printing("1"));
    ADD_FAILURE() << "counted without a folder";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.status, ExitStatus::ioError);
    EXPECT_NE(std::string(failure.what())
                  .find("zorbin: cannot create a temporary directory for the counter as '" + root +
                        "/missing/zorbin-counter-XXXXXX': No such file or directory (TMPDIR names where)"),
              std::string::npos)
        << failure.what();
  }
}

TEST_F(CounterRun, FoundByTheOptionThenTheVariableThenBesideZorbin) {
  const std::string good = printing("0.25");
  QuerySettings query;
  const auto countWith = [&](const char* option) {
    query.counter = option;
    return countWithCounter(problem, domains, EncodingChoices(), query, progress, report).value.toDouble();
  };
  setenv("ZORBIN_COUNTER", (root + "/bin/missing").c_str(), 1);
  EXPECT_EQ(countWith(good.c_str()), 0.25);
  setenv("ZORBIN_COUNTER", good.c_str(), 1);
  EXPECT_EQ(countWith(nullptr), 0.25);

  unsetenv("ZORBIN_COUNTER");
  const std::string beside = fs::read_symlink("/proc/self/exe").parent_path().string() + "/counter/sharpSAT";
  if (access(beside.c_str(), X_OK) == 0) GTEST_SKIP() << "a counter is built beside the tests: " << beside;
  try {
    countWith(nullptr);
    ADD_FAILURE() << "counted without a counter";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.status, ExitStatus::engineFailure);
    EXPECT_NE(std::string(failure.what()).find("no counter at '" + beside + "'"), std::string::npos) << failure.what();
  }
}

// A deadline or a signal that comes while the counter runs ends the run at
// once, with the counter, what it started and every file of the run: one
// run, or two side by side.
class CounterRunDeathTest : public CounterRun {
 protected:
  // A counter that makes a file in its -tmpdir, starts a process and waits
  // for it, each file named after its decomposition weight.
  std::string sleeper(const std::string& beforeWaiting) {
    return fake("sleeper",
                "touch \"$9/instance1_2_3_1.tmp\"\n"
                "sleep 30 &\n"
                "echo $! > ROOT/sleep$5.pid\n"
                "echo $$ > ROOT/counter$5.pid\n" +
                    beforeWaiting + "\nwait");
  }

  void expectNothingLeft(std::chrono::steady_clock::time_point start, int runs) {
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
    for (const char* weight : {"100", "1"})
      for (const char* name : {"counter", "sleep"}) {
        const std::string file = name + std::string(weight) + ".pid";
        SCOPED_TRACE(file);
        if (runs == 1 && weight[1] == '\0') {
          EXPECT_FALSE(fs::exists(root + "/" + file));
          continue;
        }
        ASSERT_TRUE(fs::exists(root + "/" + file)) << "the counter did not start";
        EXPECT_TRUE(support::processEndsSoon(pidIn(file)));
        fs::remove(root + "/" + file);
      }
    EXPECT_EQ(leftInTmp(), std::vector<std::string>{});
  }
};

TEST_F(CounterRunDeathTest, DeadlineEndsTheRunWithItsStatus) {
  const std::string counter = sleeper("");
  for (const int runs : {1, 2}) {
    SCOPED_TRACE(runs);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
          const interruption::Deadline deadline(3);
          count(counter, {}, runs);
        },
        testing::ExitedWithCode(static_cast<int>(ExitStatus::timeout)),
        "^zorbin: the query ran out of its time \\(-timeout 3 s\\)\n$");
    expectNothingLeft(start, runs);
  }
}

TEST_F(CounterRunDeathTest, SignalEndsTheRunByItself) {
  for (const int runs : {1, 2}) {
    SCOPED_TRACE(runs);
    // Side by side, the second run signals once the first has started.
    const std::string counter = sleeper(
        runs == 1 ? "kill -TERM $PPID"
                  : "[ \"$5\" = 1 ] && for i in $(seq 200); do [ -e ROOT/counter100.pid ] && break; sleep 0.05; done "
                    "&& kill -TERM $PPID");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
          const interruption::SignalHandlers handlers;
          count(counter, {}, runs);
        },
        testing::KilledBySignal(SIGTERM), "");
    expectNothingLeft(start, runs);
  }
}

}  // namespace
