// scripts/count.sh end to end, on a copy of it in a scratch folder laid out
// as the repository and ../shared are, whose counter sources "build" a fake
// counter: a shell script that prints a count or sleeps. A file without
// its weights is refused before any counter is built; --timeout ends a count
// that takes too long; a long count says what it waits for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Run.h"

namespace {

using Clock = std::chrono::steady_clock;

struct CountCase {
  const char* name;
  const char* counter;               // the fake counter's body, under /bin/sh
  const char* format;                // -format of the translation counted
  std::vector<std::string> options;  // of count.sh, before the file
  int status;
  const char* out;                  // the whole of standard output
  std::vector<const char*> errHas;  // texts standard error holds
  bool counterBuilt;
};

const CountCase countCases[] = {
    {"count", "echo 'c s exact arb float 0.6471'", "mcc", {}, 0, "0.6471\n", {}, true},
    {"unsatisfiable", "echo 's UNSATISFIABLE'", "mcc", {}, 0, "0\n", {}, true},
    {"split_cnf_is_refused_before_any_build",
     "echo 'c s exact arb float 1792'",
     "split",
     {},
     4,
     "",
     {"is not a weighted CNF in the single-file format (no 'c t wmc' line", "zorbin -format mcc", "-query pr"},
     false},
    {"timeout_ends_a_long_count",
     "exec sleep 30",
     "mcc",
     {"--timeout", "0.5"},
     6,
     "",
     {"waiting for SharpSAT-TD to count ", "(--timeout 0.5)", "gave no count for ", "within --timeout 0.5"},
     true},
    {"long_count_says_what_it_waits_for",
     "sleep 1; echo 'c s exact arb float 0.25'",
     "mcc",
     {},
     0,
     "0.25\n",
     {"count.sh: waiting for SharpSAT-TD to count ", "(no time limit: --timeout SECONDS sets one)"},
     true},
    {"counter_without_a_count", "echo 'c o oops'; exit 3", "mcc", {}, 1, "", {"oops", "(status 3)"}, true},
    {"timeout_not_a_number", "exit 0", "mcc", {"--timeout", "soon"}, 2, "", {"--timeout needs a number"}, false},
    {"timeout_zero", "exit 0", "mcc", {"--timeout", "0"}, 2, "", {"--timeout needs a number"}, false},
};

// Shown by its name where a test lists or reports its parameter.
void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class CountScript : public testing::TestWithParam<CountCase> {};

TEST_P(CountScript, StatusOutputAndMessages) {
  const CountCase& c = GetParam();
  const ScratchDir root;
  ASSERT_EQ(mkdir(root.file("repo").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(root.file("repo/scripts").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(root.file("shared").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(root.file("shared/counters").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(root.file("shared/counters/sharpsat-td").c_str(), 0755), 0);
  const std::string script =
      root.write("repo/scripts/count.sh", readFile(std::string(ZORBIN_SOURCE_DIR) + "/scripts/count.sh"));
  const std::string installer = root.write("repo/scripts/install-deps.sh", "#!/bin/sh\n");
  const std::string fake = root.write("fake-sharpSAT", std::string("#!/bin/sh\n") + c.counter + "\n");
  // The counter's sources "build" the fake counter and a tree decomposer that does nothing.
  root.write("shared/counters/sharpsat-td/CMakeLists.txt",
             "cmake_minimum_required(VERSION 3.16)\nproject(fake NONE)\n"
             "add_custom_target(fake ALL COMMAND ${CMAKE_COMMAND} -E copy " + fake +
                 " sharpSAT COMMAND ${CMAKE_COMMAND} -E touch flow_cutter_pace17)\n");
  for (const std::string& path : {script, installer, fake}) ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  const std::string network = root.write("net.uai", exampleB), cnf = root.file("net.cnf");
  // The split format's weights go to standard output, where they are of no use to the counter.
  const ProcessResult translation = runZorbin({"-i", network, "-format", c.format, "-o", cnf, "-v", "/dev/null"});
  ASSERT_EQ(translation.exitStatus, 0) << translation.err;

  setenv("ZORBIN_PROGRESS_DELAY_MS", "200", 1);
  std::vector<std::string> arguments{script};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  arguments.push_back(cnf);
  const Clock::time_point start = Clock::now();
  const ProcessResult run = support::runProgram(arguments, 60.0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  unsetenv("ZORBIN_PROGRESS_DELAY_MS");
  EXPECT_EQ(run.exitStatus, c.status) << run.err;
  EXPECT_EQ(run.out, c.out);
  for (const char* text : c.errHas) EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
  EXPECT_EQ(fileExists(root.file("repo/build/counter/sharpSAT")), c.counterBuilt);
  EXPECT_LT(seconds, 20.0);  // a timeout ends the count, not the sleep
}

INSTANTIATE_TEST_SUITE_P(Cases, CountScript, testing::ValuesIn(countCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
