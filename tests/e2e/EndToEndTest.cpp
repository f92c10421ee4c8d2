// End-to-end runs of the binary: command line, report, outputs, statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "Run.h"

namespace {

// The usage text begins with this line as it always stood, then the usage
// line, which lists every option (HelpAndReadmeListTheSameOptions).
const char* usageText =
    "To run the BN to CNF translator zorbin you need to make precise some information:\n"
    "USAGE: ./zorbin -i ";

struct GoldenCase {
  const char* name;
  const char* network;
  std::vector<std::string> options;
  const char* cnf;
  const char* weights;
  const char* map;
};

const GoldenCase goldenCases[] = {
    {"A",
     exampleA,
     {},
     "p cnf 4 4\n1 2 0\n-1 -2 0\n-1 3 0\n-2 4 0\n",
     "3 0.300000\n-3 0.700000\n4 0.700000\n-4 0.30000000000000004\n0 1.000000\n",
     "0 = [[1][2]]\n"},
    {"A_atMost",
     exampleA,
     {"-atMost"},
     "p cnf 4 5\n1 2 0\n-1 -2 0\n-1 3 0\n-2 4 0\n-3 -4 0\n",
     "3 0.300000\n-3 0.700000\n4 0.700000\n-4 0.30000000000000004\n0 1.000000\n",
     "0 = [[1][2]]\n"},
    {"A_implicit",
     exampleA,
     {"-implicit"},
     "p cnf 3 3\n1 2 0\n-1 -2 0\n-2 3 0\n",
     "3 2.3333333333333335\n-3 -1.3333333333333335\n0 0.300000\n",
     "0 = [[1][2]]\n"},
    {"A_implicit_atMost",
     exampleA,
     {"-implicit", "-atMost"},
     "p cnf 3 3\n1 2 0\n-1 -2 0\n-2 3 0\n",
     "3 2.3333333333333335\n-3 -1.3333333333333335\n0 0.300000\n",
     "0 = [[1][2]]\n"},
    {"A_log",
     exampleA,
     {"-e", "LOG"},
     "p cnf 3 2\n-1 2 0\n1 3 0\n",
     "2 0.300000\n-2 0.700000\n3 0.700000\n-3 0.30000000000000004\n0 1.000000\n",
     "0 = [[1][-1]]\n"},
    {"A_log_implicit",
     exampleA,
     {"-implicit", "-e", "LOG"},
     "p cnf 2 1\n1 2 0\n",
     "2 2.3333333333333335\n-2 -1.3333333333333335\n0 0.300000\n",
     "0 = [[1][-1]]\n"},
    {"B",
     exampleB,
     {},
     "p cnf 6 8\n1 2 0\n-1 -2 0\n3 4 0\n-3 -4 0\n-1 -3 5 0\n-2 -3 5 0\n-1 -4 6 0\n-2 -4 0\n",
     "5 0.200000\n-5 0.800000\n6 0.500000\n-6 0.500000\n0 1.000000\n",
     "0 = [[1][2]]\n1 = [[3][4]]\n"},
    {"B_atMost",
     exampleB,
     {"-atMost"},
     "p cnf 6 9\n1 2 0\n-1 -2 0\n3 4 0\n-3 -4 0\n-1 -3 5 0\n-2 -3 5 0\n-1 -4 6 0\n-2 -4 0\n-5 -6 0\n",
     "5 0.200000\n-5 0.800000\n6 0.500000\n-6 0.500000\n0 1.000000\n",
     "0 = [[1][2]]\n1 = [[3][4]]\n"},
    {"B_implicit",
     exampleB,
     {"-implicit"},
     "p cnf 5 6\n1 2 0\n-1 -2 0\n3 4 0\n-3 -4 0\n-1 -4 5 0\n-2 -4 0\n",
     "5 2.500000\n-5 -1.500000\n0 0.200000\n",
     "0 = [[1][2]]\n1 = [[3][4]]\n"},
    // A table over no variable is a weight variable and its unit clause...
    {"empty_scope", "MARKOV\n0\n1\n0\n1 0.5\n", {}, "p cnf 1 1\n1 0\n", "1 0.500000\n-1 0.500000\n0 1.000000\n", ""},
    // ...or, once simplified, a constant factor.
    {"empty_scope_prime", "MARKOV\n0\n1\n0\n1 0.5\n", {"-s", "prime"}, "p cnf 0 0\n", "0 0.500000\n", ""},
    {"empty_scope_zero", "MARKOV\n0\n1\n0\n1 0\n", {}, "p cnf 0 1\n0\n", "0 1.000000\n", ""},
    // A zero constant factor: an unsatisfiable but valid CNF, and the factor 0.
    {"zero_factor",
     "MARKOV\n1\n2\n2\n1 0\n0\n2 0.25 0.75\n1 0\n",
     {"-s", "prime"},
     "p cnf 4 2\n1 0\n-1 0\n",
     "3 0.250000\n-3 0.750000\n4 0.750000\n-4 0.250000\n0 0.000000\n",
     "0 = [[1][2]]\n"},
    {"zero_factor_no_variable",
     "MARKOV\n0\n1\n0\n1 -0\n",
     {"-s", "prime"},
     "p cnf 1 2\n1 0\n-1 0\n",
     "0 0.000000\n",
     ""},
    // A table of zeros is hard clauses only, and -atMost adds nothing for it.
    {"all_zero",
     "MARKOV\n1\n2\n1\n1 0\n2 0 0.0\n",
     {"-atMost"},
     "p cnf 2 4\n1 2 0\n-1 -2 0\n-1 0\n-2 0\n",
     "0 1.000000\n",
     "0 = [[1][2]]\n"},
    // A zero weight is never implicit, even with the most tuples.
    {"implicit_skips_zero",
     "MARKOV\n2\n2 2\n1\n2 0 1\n4 0 0 0.4 0.6\n",
     {"-implicit"},
     "p cnf 5 7\n1 2 0\n-1 -2 0\n3 4 0\n-3 -4 0\n-1 -3 0\n-1 -4 0\n-2 -4 5 0\n",
     "5 1.4999999999999998\n-5 -0.4999999999999998\n0 0.400000\n",
     "0 = [[1][2]]\n1 = [[3][4]]\n"},
    // One shared weight leaves nothing of the table in the CNF.
    {"implicit_single_weight",
     "MARKOV\n2\n2 3\n1\n2 0 1\n6 .5 .5 .5 .5 .5 .5\n",
     {"-implicit", "-s", "prime"},
     "p cnf 5 6\n1 2 0\n-1 -2 0\n3 4 5 0\n-3 -4 0\n-3 -5 0\n-4 -5 0\n",
     "0 0.500000\n",
     "0 = [[1][2]]\n1 = [[3][4][5]]\n"},
    // Simplified cubes become short clauses: X1 = 0 carries 0.1 whatever X0 is.
    {"prime_clauses",
     "MARKOV\n2\n2 2\n1\n2 0 1\n4 0.1 0.9 0.1 0.2\n",
     {"-s", "prime"},
     "p cnf 7 7\n1 2 0\n-1 -2 0\n3 4 0\n-3 -4 0\n-3 5 0\n-1 -4 6 0\n-2 -4 7 0\n",
     "5 0.100000\n-5 0.900000\n6 0.900000\n-6 0.09999999999999998\n7 0.200000\n-7 0.800000\n0 1.000000\n",
     "0 = [[1][2]]\n1 = [[3][4]]\n"},
    // -s min states a set of values in one clause: X0 in {0, 1} is "not X0 = 2" with one variable per
    // value, and "first code bit 0" in base 2, where X0 = 2 is "first code bit 1" since code 11 is unused.
    {"min_value_set",
     "MARKOV\n1\n3\n1\n1 0\n3 0.5 0.5 0.2\n",
     {"-s", "min"},
     "p cnf 5 6\n1 2 3 0\n-1 -2 0\n-1 -3 0\n-2 -3 0\n3 4 0\n-3 5 0\n",
     "4 0.500000\n-4 0.500000\n5 0.200000\n-5 0.800000\n0 1.000000\n",
     "0 = [[1][2][3]]\n"},
    {"min_code_bits",
     "MARKOV\n1\n3\n1\n1 0\n3 0.5 0.5 0.2\n",
     {"-e", "LOG", "-s", "min"},
     "p cnf 4 3\n1 2 0\n-1 3 0\n1 4 0\n",
     "3 0.500000\n-3 0.500000\n4 0.200000\n-4 0.800000\n0 1.000000\n",
     "0 = [[1, 2][1, -2][-1, 2]]\n"},
    // A weight covering the whole table goes into the constant factor.
    {"min_single_weight",
     "MARKOV\n2\n2 3\n1\n2 0 1\n6 .5 .5 .5 .5 .5 .5\n",
     {"-s", "min"},
     "p cnf 5 6\n1 2 0\n-1 -2 0\n3 4 5 0\n-3 -4 0\n-3 -5 0\n-4 -5 0\n",
     "0 0.500000\n",
     "0 = [[1][2]]\n1 = [[3][4][5]]\n"},
    // Weights that six decimals would lose are written in full.
    {"lossless_weights",
     "MARKOV\n1\n2\n1\n1 0\n2 1e-7 123456.7890123\n",
     {},
     "p cnf 4 4\n1 2 0\n-1 -2 0\n-1 3 0\n-2 4 0\n",
     "3 0.0000001\n-3 0.9999999\n4 123456.7890123\n-4 -123455.7890123\n0 1.000000\n",
     "0 = [[1][2]]\n"},
};

// Shown by its name where a test lists or reports its parameter.
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, OutputsAreExact) {
  const GoldenCase& golden = GetParam();
  const TranslatorRun outputs = translate(golden.network, golden.options);
  ASSERT_EQ(outputs.run.exitStatus, 0) << outputs.run.err;
  EXPECT_EQ(outputs.run.err, "");
  EXPECT_EQ(outputs.cnf, golden.cnf);
  EXPECT_EQ(outputs.weights, golden.weights);
  EXPECT_EQ(outputs.map, golden.map);
}

INSTANTIATE_TEST_SUITE_P(Examples, Golden, testing::ValuesIn(goldenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Report, FullRunPrintsEveryPhase) {
  const TranslatorRun outputs = translate(exampleB, {"-s", "prime"});
  ASSERT_EQ(outputs.run.exitStatus, 0);
  std::vector<std::string> report = lines(outputs.run.out);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.back().rfind("c Total elapsed time: ", 0), 0u) << report.back();
  report.pop_back();
  const std::vector<std::string> expected{
      "c =================== Information about the instance ======================",
      "c Number of CPTs: 1",
      "c Number of tuples for all the CPTs: 4",
      "c Number of variables: 2",
      "c Number of values: 4",
      "c",
      "c ===================        Preprocessing (Quine/McCluskey)         ======================",
      "c Number of remaining tuples in all CPTs after simplification: 3",
      "c",
      "c ===================  Transformation information   ======================",
      "c Number of Boolean variables used to encode the domains: 4",
      "c Number of clauses used to encode the domains: 4",
      "c",
      "c ===================        CNF information        ======================",
      "c Number of variables: 6",
      "c Number of clauses: 7",
      "c"};
  EXPECT_EQ(report, expected);
}

// The preprocessing heading names what ran in that section.
TEST(Report, PreprocessingHeadingNamesWhatRan) {
  const struct {
    std::vector<std::string> options;
    const char* evidence;
    const char* steps;
  } cases[] = {
      {{}, nullptr, "none"},
      {{"-s", "min"}, nullptr, "cover by cubes of value sets"},
      {{"-s", "prime"}, "1 0 1", "drop of entries contradicting the evidence, Quine/McCluskey"},
      {{"-e", "LOG"}, "1 0 1", "drop of entries contradicting the evidence"},
      // Conditioning leaves no entry to drop.
      {{"-s", "min", "-prune"}, "1 0 1", "cover by cubes of value sets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    const TranslatorRun outputs = translate(exampleB, c.options, c.evidence);
    ASSERT_EQ(outputs.run.exitStatus, 0) << outputs.run.err;
    const std::string heading =
        std::string("\nc ===================        Preprocessing (") + c.steps + ")         ======================\n";
    EXPECT_NE(outputs.run.out.find(heading), std::string::npos) << outputs.run.out;
  }
}

TEST(Report, InstanceCountsAndImplicitBanner) {
  // Domain sizes 2 and 3, one table of six entries of which three are equal.
  const TranslatorRun outputs = translate("MARKOV\n2\n2 3\n1\n2 0 1\n6 0.1 0.2 0.1 0.3 0.2 0.1\n", {"-implicit"});
  ASSERT_EQ(outputs.run.exitStatus, 0);
  const std::vector<std::string> report = lines(outputs.run.out);
  ASSERT_GE(report.size(), 11u);
  EXPECT_EQ(report[1], "c Number of CPTs: 1");
  EXPECT_EQ(report[2], "c Number of tuples for all the CPTs: 6");
  EXPECT_EQ(report[3], "c Number of variables: 2");
  EXPECT_EQ(report[4], "c Number of values: 5");
  EXPECT_EQ(report[7], "c");  // no "-s": the banner, then the encoding run at once
  EXPECT_EQ(report[8], "c ================= Transformation information - Implicit ==================");
}

TEST(Report, DefaultOutputsShareStandardOutputInOrder) {
  ScratchDir dir;
  const std::string input = dir.write("a.uai", exampleA);
  const ProcessResult run = runZorbin({"-i", input});
  ASSERT_EQ(run.exitStatus, 0);
  const std::string out = run.out;
  const size_t map = out.find("0 = [[1][2]]\n"),
               pair = out.find("3 0.300000\n-3 0.700000\n4 0.700000\n-4 0.30000000000000004\n"),
               factor = out.find("0 1.000000\n"), cnf = out.find("p cnf 4 4\n1 2 0\n-1 -2 0\n-1 3 0\n-2 4 0\n"),
               end = out.find("c Total elapsed time");
  ASSERT_NE(map, std::string::npos);
  ASSERT_NE(pair, std::string::npos);
  ASSERT_NE(factor, std::string::npos);
  ASSERT_NE(cnf, std::string::npos);
  EXPECT_TRUE(map < pair && pair < factor && factor < cnf && cnf < end) << out;
}

TEST(Report, ScaledDomainReportMatchesTheCnf) {
  const TranslatorRun outputs = translate(exampleB, {"-e", "LOG", "-atMost"});
  ASSERT_EQ(outputs.run.exitStatus, 0);
  EXPECT_NE(outputs.run.out.find("c Number of Boolean variables used to encode the domains: 2\n"), std::string::npos);
  EXPECT_NE(outputs.run.out.find("c Number of clauses used to encode the domains: 0\n"), std::string::npos);
  EXPECT_EQ(lines(outputs.cnf)[0], "p cnf 4 5");
  EXPECT_NE(outputs.run.out.find("c Number of variables: 4\nc Number of clauses: 5\n"), std::string::npos);
}

// -atMost is quadratic in the weights of a table: past ten times the other
// clauses, a warning says how many it adds, and none is given below that.
TEST(Report, AtMostWarnsWhenItsClausesDwarfTheOthers) {
  std::string network = "MARKOV\n1\n60\n1\n1 0\n60";
  for (int k = 1; k <= 60; ++k) network += " 0.0" + std::to_string(k + 10);
  const TranslatorRun many = translate(network + "\n", {"-e", "LOG", "-atMost"});
  ASSERT_EQ(many.run.exitStatus, 0);
  EXPECT_EQ(many.run.err, "zorbin: warning: -atMost adds 1770 clauses, more than ten times the 61 others\n");
  EXPECT_EQ(lines(many.cnf)[0], "p cnf 66 1831");
  EXPECT_EQ(translate(exampleB, {"-atMost"}).run.err, "");
}

// ---------------------------------------------------------------------------
// Command line

struct CommandCase {
  const char* name;
  // "NET" stands for a valid network file, "{dir}" for its directory, in the
  // arguments and in the message.
  std::vector<std::string> arguments;
  int status;
  bool printsUsage;
  const char* err;               // the whole of stderr
  const char* in = nullptr;      // the file read as standard input ("NET"), else /dev/null
  const char* outHas = nullptr;  // a text standard output holds
};

const CommandCase commandCases[] = {
    {"no_argument", {}, 0, true, ""},
    {"help", {"-h"}, 0, true, ""},
    {"long_help", {"--help"}, 0, true, ""},
    {"unknown_option", {"-x", "-i", "NET"}, 2, true, "zorbin: unknown option '-x'\n"},
    {"double_dash", {"--i", "NET"}, 2, true, "zorbin: unknown option '--i'\n"},
    {"not_an_option", {"-i", "NET", "extra"}, 2, true, "zorbin: unexpected argument 'extra'\n"},
    {"no_input", {"-o", "x.cnf"}, 2, true, "zorbin: no input file given (-i)\n"},
    {"value_missing", {"-i", "NET", "-o"}, 2, true, "zorbin: -o expects a file\n"},
    {"choice_missing", {"-i", "NET", "-e"}, 2, true, "zorbin: -e expects DIRECT or LOG\n"},
    {"value_is_the_next_option",
     {"-i", "NET", "-evid", "-o", "x.cnf"},
     2,
     true,
     "zorbin: -evid expects a file, not the option '-o'\n"},
    {"value_is_help", {"-i", "NET", "-o", "--help"}, 0, true, ""},
    {"option_twice", {"-i", "NET", "-i", "{dir}/other.uai"}, 2, true, "zorbin: -i is given twice\n"},
    {"flag_twice", {"-i", "NET", "-q", "-prune", "-q"}, 2, true, "zorbin: -q is given twice\n"},
    {"dash_alone", {"-i", "NET", "-"}, 2, true, "zorbin: unexpected argument '-'\n"},
    {"dash_is_standard_output",
     {"-i", "NET", "-o", "-", "-w", "-", "-v", "-"},
     0,
     false,
     "",
     nullptr,
     "0 = [[1][2]]\n3 0.300000\n-3 0.700000\n4 0.700000\n-4 0.30000000000000004\nc\n0 1.000000\n"},
    {"standard_output_named_twice",
     {"-i", "NET", "-o", "/dev/null", "-w", "/dev/stdout", "-v", "/dev/stdout"},
     0,
     false,
     "",
     nullptr,
     "0 = [[1][2]]\n3 0.300000\n"},
    {"dash_is_standard_input", {"-i", "-", "-o", "-"}, 0, false, "", "NET", "p cnf 4 4\n1 2 0\n-1 -2 0\n"},
    {"evidence_from_standard_input",
     {"-i", "NET", "-evid", "-", "-o", "-"},
     0,
     false,
     "",
     "{dir}/net.evid",
     "p cnf 3 4\n1 2 0\n-1 -2 0\n-2 3 0\n2 0\n"},
    {"both_from_standard_input",
     {"-i", "-", "-evid", "-"},
     2,
     true,
     "zorbin: -i and -evid cannot both read standard input\n"},
    {"standard_input_located_by_byte",
     {"-i", "-"},
     3,
     false,
     "PARSE ERROR! Unexpected char: x\nzorbin: standard input, byte 10\n",
     "{dir}/bad.uai"},
    {"help_anywhere", {"-i", "NET", "-e", "bogus", "--help"}, 0, true, ""},
    // Values are checked before the input is read: it does not even exist here.
    {"bad_encoding",
     {"-i", "/nonexistent/net.uai", "-e", "log"},
     2,
     true,
     "zorbin: unknown encoding 'log' (expected DIRECT or LOG)\n"},
    {"bad_simplification",
     {"-i", "/nonexistent/net.uai", "-s", "Prime"},
     2,
     true,
     "zorbin: unknown simplification 'Prime' (expected prime or min)\n"},
    {"bad_format",
     {"-i", "/nonexistent/net.uai", "-format", "MCC"},
     2,
     true,
     "zorbin: unknown format 'MCC' (expected split or mcc or json)\n"},
    {"eliminate_negative",
     {"-i", "/nonexistent/net.uai", "-eliminate", "-1"},
     2,
     true,
     "zorbin: -eliminate needs auto or a number of table entries from 0 to 2147483647, not '-1'\n"},
    {"eliminate_beyond_any_table",
     {"-i", "/nonexistent/net.uai", "-eliminate", "2147483648"},
     2,
     true,
     "zorbin: -eliminate needs auto or a number of table entries from 0 to 2147483647, not '2147483648'\n"},
    {"eliminate_not_whole",
     {"-i", "/nonexistent/net.uai", "-eliminate", "1e6"},
     2,
     true,
     "zorbin: -eliminate needs auto or a number of table entries from 0 to 2147483647, not '1e6'\n"},
    {"eliminate_auto_misspelt",
     {"-i", "/nonexistent/net.uai", "-eliminate", "Auto"},
     2,
     true,
     "zorbin: -eliminate needs auto or a number of table entries from 0 to 2147483647, not 'Auto'\n"},
    {"eliminate_empty",
     {"-i", "/nonexistent/net.uai", "-eliminate", ""},
     2,
     true,
     "zorbin: -eliminate needs auto or a number of table entries from 0 to 2147483647, not ''\n"},
    {"output_is_input",
     {"-i", "NET", "-o", "{dir}/./net.uai"},
     2,
     true,
     "zorbin: -o '{dir}/./net.uai' would overwrite the input network (-i)\n"},
    {"output_is_evidence",
     {"-i", "NET", "-evid", "{dir}/net.evid", "-w", "/dev/null", "-v", "{dir}/net.evid"},
     2,
     true,
     "zorbin: -v '{dir}/net.evid' would overwrite the evidence file (-evid)\n"},
    {"outputs_share_a_new_file",
     {"-i", "NET", "-o", "{dir}/out", "-w", "/dev/null", "-v", "{dir}/../{dirname}/out"},
     2,
     true,
     "zorbin: -o '{dir}/out' and -v '{dir}/../{dirname}/out' name the same file\n"},
    {"devices_may_be_shared", {"-i", "NET", "-o", "/dev/null", "-w", "/dev/null", "-v", "/dev/null"}, 0, false, ""},
    {"input_missing",
     {"-i", "/nonexistent/net.uai"},
     1,
     false,
     "zorbin: cannot open '/nonexistent/net.uai': No such file or directory\n"},
    {"input_is_directory", {"-i", "/tmp"}, 1, false, "zorbin: cannot read '/tmp': Is a directory\n"},
    {"output_directory_missing",
     {"-i", "NET", "-o", "/nonexistent/x.cnf"},
     1,
     false,
     "zorbin: cannot create a file in '/nonexistent' for '/nonexistent/x.cnf': No such file or directory (an "
     "output is written beside its destination, then renamed into place, so that it appears whole or not at all); "
     "choose another directory, or standard output with '-o -'\n"},
    {"output_is_a_directory",
     {"-i", "NET", "-v", "{dir}"},
     1,
     false,
     "zorbin: cannot open '{dir}' for writing: Is a directory\n"},
    {"output_full",
     {"-i", "NET", "-w", "/dev/full", "-o", "/dev/null", "-v", "/dev/null"},
     1,
     false,
     "zorbin: cannot write '/dev/full': No space left on device\n"},
};

// Shown by its name where a test lists or reports its parameter.
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, StatusUsageAndMessage) {
  const CommandCase& command = GetParam();
  ScratchDir dir;
  const std::string network = dir.write("net.uai", exampleA);
  const std::string directory = network.substr(0, network.rfind('/'));
  const auto substitute = [&](std::string text) {
    const std::pair<std::string, std::string> tokens[] = {
        {"NET", network}, {"{dirname}", directory.substr(directory.rfind('/') + 1)}, {"{dir}", directory}};
    for (const auto& [token, value] : tokens)
      for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    return text;
  };
  dir.write("net.evid", "1 0 1\n");
  dir.write("bad.uai", "MARKOV\n1\nx\n");
  std::vector<std::string> arguments{ZORBIN_BINARY};
  for (const std::string& argument : command.arguments) arguments.push_back(substitute(argument));
  // Run in the scratch directory, where a file named "-" would show.
  const ProcessResult run =
      support::runProgram(arguments, std::nullopt, dir.path(), command.in != nullptr ? substitute(command.in) : "");
  EXPECT_EQ(run.exitStatus, command.status);
  EXPECT_EQ(run.err, substitute(command.err));
  EXPECT_EQ(readFile(network), exampleA);
  EXPECT_FALSE(fileExists(dir.file("-")));
  EXPECT_FALSE(fileExists(dir.file("x.cnf")));
  if (command.outHas != nullptr) {
    EXPECT_NE(run.out.find(command.outHas), std::string::npos) << run.out;
  }
  if (command.printsUsage) {
    EXPECT_EQ(run.out.substr(0, std::string(usageText).size()), usageText);
  }
  if (command.status == 1) {
    EXPECT_EQ(run.out.find("p cnf"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(commandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineValues, ValuesMayBeginWithADash) {
  ScratchDir dir;
  const std::string input = dir.write("a.uai", exampleA);
  const ProcessResult run =
      runZorbin({"-i", input, "-o", dir.file("-dashed"), "-w", "/dev/null", "-v", "/dev/null", "-implicit"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(readFile(dir.file("-dashed")), "p cnf 3 3\n1 2 0\n-1 -2 0\n-2 3 0\n");
}

// The options by group, in this order, then the formats read, every exit
// status, and examples that run as they stand.
TEST(CommandLineValues, HelpGroupsTheOptionsThenTellsFormatsStatusesAndExamples) {
  const ProcessResult run = runZorbin({"--help"});
  ASSERT_EQ(run.exitStatus, 0);
  size_t at = 0;
  for (const char* expected :
       {"\nInput and evidence:\n   * -i ", "\nEncoding:\n   * -e ", "\nSimplification:\n   * -s prime",
        "\nPruning and elimination:\n   * -prune ", "\nQueries:\n   * -query ", "\nOutputs:\n   * -o ",
        "\nFormats read: UAI", "Exit status: 0 ", "; 1 ", "; 2 ", "; 3 ", "; 4 ", "; 5 ", "; 6 ", "; 128+N ",
        "\nExamples:\n"}) {
    at = run.out.find(expected, at);
    ASSERT_NE(at, std::string::npos) << expected << "\n" << run.out;
  }
  int examples = 0;
  for (const std::string& line : lines(run.out.substr(at))) {
    const size_t command = line.find("./zorbin ");
    if (command == std::string::npos || line.find(" examples/") == std::string::npos) continue;
    std::istringstream words(line.substr(command + 9));
    std::vector<std::string> arguments{ZORBIN_BINARY};
    for (std::string word; words >> word;) arguments.push_back(word);
    SCOPED_TRACE(line);
    const ProcessResult example = support::runProgram(arguments, std::nullopt, ZORBIN_SOURCE_DIR);
    EXPECT_EQ(example.exitStatus, 0) << example.err;
    EXPECT_NE(example.out.find("P(evidence) = 0.6471"), std::string::npos) << example.out;
    ++examples;
  }
  EXPECT_EQ(examples, 2);
}

// The option names of `text`: each "-x" or "--x" that starts it or follows a
// blank, a bracket, a bar, a backquote, a comma or a parenthesis.
std::set<std::string> optionsIn(const std::string& text) {
  static const std::regex option(R"((?:^|[\s\[|`,(])(--?[A-Za-z]+))");
  std::set<std::string> found;
  for (std::sregex_iterator match(text.begin(), text.end(), option), end; match != end; ++match)
    found.insert((*match)[1]);
  return found;
}

// The usage line, the options the usage text describes and the README's
// table of options name the same options.
TEST(CommandLineValues, HelpAndReadmeListTheSameOptions) {
  const ProcessResult run = runZorbin({"-h"});
  ASSERT_EQ(run.exitStatus, 0);
  std::set<std::string> inUsageLine, described{"--help", "--version"};
  for (const std::string& line : lines(run.out)) {
    if (line.rfind("USAGE: ./zorbin -i ", 0) == 0) inUsageLine = optionsIn(line.substr(15));
    // A described option begins its line: "   * -x ...".
    if (line.rfind("   * -", 0) == 0)
      described.insert(*optionsIn(line.substr(4, line.find_first_of(" :,", 5) - 4)).begin());
  }
  std::ifstream readme(std::string(ZORBIN_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(readme);
  std::set<std::string> inReadme;
  bool inTable = false;
  for (std::string line; std::getline(readme, line);) {
    if (line == "| option | meaning |") inTable = true;
    if (!inTable || line == "| option | meaning |" || line.rfind("|---", 0) == 0) continue;
    if (line.rfind("| ", 0) != 0) break;
    const std::set<std::string> named = optionsIn(line.substr(2, line.find(" | ") - 2));
    EXPECT_FALSE(named.empty()) << line;
    inReadme.insert(named.begin(), named.end());
  }
  EXPECT_GT(inReadme.size(), 20u);
  EXPECT_EQ(inUsageLine, inReadme);
  EXPECT_EQ(described, inReadme);
}

TEST(CommandLineValues, VersionIsOneLine) {
  const ProcessResult run = runZorbin({"--version"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out.rfind("zorbin ", 0), 0u);
  EXPECT_EQ(lines(run.out).size(), 1u);
}

// ---------------------------------------------------------------------------
// Inputs

TEST(Input, GzipReadsLikePlainText) {
  ScratchDir dir;
  const std::string plain = dir.write("b.uai", exampleB);
  gzFile gz = gzopen(dir.file("b.uai.gz").c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  gzputs(gz, exampleB);
  gzclose(gz);
  const TranslatorRun fromPlain = translate(exampleB, {});
  const ProcessResult fromGzip =
      runZorbin({"-i", dir.file("b.uai.gz"), "-o", dir.file("cnf"), "-w", dir.file("w"), "-v", dir.file("map")});
  ASSERT_EQ(fromGzip.exitStatus, 0);
  EXPECT_EQ(readFile(dir.file("cnf")), fromPlain.cnf);
  EXPECT_EQ(readFile(dir.file("w")), fromPlain.weights);
  const auto withoutTime = [](const std::string& out) { return out.substr(0, out.rfind("c Total")); };
  EXPECT_EQ(withoutTime(fromGzip.out), withoutTime(fromPlain.run.out));
}

TEST(Input, CorruptGzipIsAReadError) {
  ScratchDir dir;
  const char header[] = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03";
  const std::string path = dir.write("bad.uai.gz", std::string(header, sizeof header - 1) + "not deflate data");
  const ProcessResult run = runZorbin({"-i", path});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err.rfind("zorbin: cannot read '" + path + "': ", 0), 0u) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(Input, DomainTooLargeForDimacsIsRefusedBeforeAnyOutput) {
  const TranslatorRun direct = translate("MARKOV\n1\n70000\n0\n", {});
  EXPECT_EQ(direct.run.exitStatus, 3);
  EXPECT_NE(direct.run.err.find("variable 0 (70000 values)"), std::string::npos) << direct.run.err;
  EXPECT_EQ(direct.cnf, "");
  const TranslatorRun log = translate("MARKOV\n1\n70000\n0\n", {"-e", "LOG"});
  EXPECT_EQ(log.run.exitStatus, 0) << log.run.err;
  EXPECT_EQ(lines(log.cnf)[0], "p cnf 17 8");  // 131072 - 70000 = 61072 has eight 1 bits
}

// Malformed inputs, each a file named after its defect, with the expected
// status, location and the lines of stderr before it in the folder's
// expected.tsv ("{path}" in a message stands for the file's path, a
// backslash and an n separate its lines), each run by `arguments`. A run
// that fails writes nothing: nothing on standard output, and no file at
// `outputPath` (when one is given). Returns the cases run.
int checkMalformedCorpus(const std::string& dir, const std::string& outputPath,
                         const std::function<std::vector<std::string>(const std::string&)>& arguments) {
  std::ifstream table(dir + "expected.tsv");
  EXPECT_TRUE(table) << "missing " << dir << "expected.tsv";
  int cases = 0;
  for (std::string row; std::getline(table, row);) {
    if (row.empty() || row[0] == '#') continue;
    std::istringstream fields(row);
    std::string file, status, location, message;
    std::getline(fields, file, '\t');
    std::getline(fields, status, '\t');
    std::getline(fields, location, '\t');
    std::getline(fields, message);
    SCOPED_TRACE(file);
    const std::string path = dir + file;
    EXPECT_TRUE(fileExists(path));
    if (const size_t at = message.find("{path}"); at != std::string::npos) message.replace(at, 6, path);
    std::vector<std::string> expected;
    for (size_t at; (at = message.find("\\n")) != std::string::npos; message.erase(0, at + 2))
      expected.push_back(message.substr(0, at));
    expected.push_back(message);
    if (location != "-") expected.push_back("zorbin: " + path + ":" + location);
    if (!outputPath.empty()) std::remove(outputPath.c_str());
    const ProcessResult run = runZorbin(arguments(path));
    EXPECT_EQ(run.exitStatus, std::stoi(status));
    if (run.exitStatus == 0) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(lines(run.err), expected);
      EXPECT_EQ(run.out, "");  // the report comes only after a complete read
      if (!outputPath.empty()) {
        EXPECT_FALSE(fileExists(outputPath));
      }
    }
    ++cases;
  }
  return cases;
}

TEST(Input, MalformedCorpus) {
  const int cases = checkMalformedCorpus(
      std::string(ZORBIN_SOURCE_DIR) + "/tests/malformed/", "", [](const std::string& path) {
        return std::vector<std::string>{"-i", path, "-o", "/dev/null", "-w", "/dev/null", "-v", "/dev/null"};
      });
  EXPECT_GT(cases, 20);
}

// Rows of evidence: a fault anywhere refuses the whole file, and no answer is written.
TEST(Input, MalformedEvidenceRows) {
  ScratchDir scratch;
  const std::string answers = scratch.file("answers.csv");
  const std::string network = std::string(ZORBIN_SOURCE_DIR) + "/examples/sprinkler.bif";
  const int cases = checkMalformedCorpus(
      std::string(ZORBIN_SOURCE_DIR) + "/tests/malformed/rows/", answers, [&](const std::string& path) {
        return std::vector<std::string>{"-q", "-i", network, "-query", "mar", "-evid-rows", path, "-o", answers};
      });
  EXPECT_GT(cases, 10);
}

// The real benchmark networks all read, with the counts of their manifest.
TEST(Input, RealNetworksReadWithTheirManifestCounts) {
  const std::string dir = ZORBIN_NETWORKS_DIR;
  std::ifstream manifest(dir + "/MANIFEST.tsv");
  if (!manifest) GTEST_SKIP() << "no benchmark networks at " << dir;
  std::string header;
  std::getline(manifest, header);
  int networks = 0;
  for (std::string row; std::getline(manifest, row);) {
    std::istringstream fields(row);
    std::vector<std::string> columns;
    for (std::string column; std::getline(fields, column, '\t');) columns.push_back(column);
    ASSERT_GE(columns.size(), 8u) << row;
    SCOPED_TRACE(columns[0]);
    const ProcessResult run =
        runZorbin({"-i", dir + "/" + columns[0], "-o", "/dev/null", "-w", "/dev/null", "-v", "/dev/null"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> report = lines(run.out);
    ASSERT_GE(report.size(), 5u);
    EXPECT_EQ(report[1], "c Number of CPTs: " + columns[6]);
    EXPECT_EQ(report[2], "c Number of tuples for all the CPTs: " + columns[7]);
    EXPECT_EQ(report[3], "c Number of variables: " + columns[4]);
    ++networks;
  }
  EXPECT_GT(networks, 0);
}

// ---------------------------------------------------------------------------
// Outputs appear whole or not at all

// Every kind of failure, with outputs that exist beforehand: they keep their
// bytes, and nothing new is left beside them.
TEST(Outputs, AFailedRunChangesNoFile) {
  const struct {
    const char* name;
    const char* network;
    std::vector<std::string> options;  // besides -i; "{dir}/" is the scratch directory
    int status;
  } cases[] = {
      {"parse_error",
       "MARKOV\n1\n2\n1\n1 0\n2 0.5\n",
       {"-o", "{dir}/out.cnf", "-w", "{dir}/out.w", "-v", "{dir}/out.map"},
       3},
      {"weight_directory_missing", exampleB, {"-o", "{dir}/out.cnf", "-w", "{dir}/none/x.w", "-v", "{dir}/out.map"}, 1},
      {"cnf_device_full", exampleB, {"-o", "/dev/full", "-w", "{dir}/out.w", "-v", "{dir}/out.map"}, 1},
      {"map_device_full", exampleB, {"-format", "mcc", "-o", "{dir}/out.cnf", "-v", "/dev/full"}, 1},
      {"evidence_malformed",
       exampleB,
       {"-evid", "{dir}/net.uai", "-o", "{dir}/out.cnf", "-w", "{dir}/out.w", "-v", "{dir}/out.map"},
       3},
      {"bad_value", exampleB, {"-o", "{dir}/out.cnf", "-w", "{dir}/out.w", "-v", "{dir}/out.map", "-e", "log"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string network = dir.write("net.uai", c.network);
    for (const char* name : {"out.cnf", "out.w", "out.map"}) dir.write(name, std::string("old ") + name + "\n");
    const auto before = directoryContent(dir.path());
    std::vector<std::string> arguments{"-i", network};
    for (std::string option : c.options) {
      if (option.rfind("{dir}/", 0) == 0) option = dir.file(option.substr(6));
      arguments.push_back(option);
    }
    const ProcessResult run = runZorbin(arguments);
    EXPECT_EQ(run.exitStatus, c.status) << run.err;
    EXPECT_EQ(directoryContent(dir.path()), before);
  }
}

TEST(Outputs, ReplacedFilesKeepTheirModeAndLinksTheirTarget) {
  ScratchDir dir;
  const std::string network = dir.write("net.uai", exampleA);
  const std::string target = dir.write("target.cnf", "old\n");
  std::filesystem::create_symlink(target, dir.file("link.cnf"));
  const std::string weights = dir.write("out.w", "old\n");
  ASSERT_EQ(chmod(weights.c_str(), 0640), 0);
  const ProcessResult run =
      runZorbin({"-i", network, "-o", dir.file("link.cnf"), "-w", weights, "-v", dir.file("new.map")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.cnf")));
  const TranslatorRun expected = translate(exampleA, {});
  EXPECT_EQ(readFile(target), expected.cnf);
  struct stat status;
  ASSERT_EQ(stat(weights.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(readFile(weights), expected.weights);
  EXPECT_EQ(directoryContent(dir.path()).size(), 5u);  // no temporary left behind
}

// Past 24 characters a number is written in scientific notation, in the
// weight file and in the mcc file alike; a constant factor beyond double too.
TEST(Outputs, LongNumbersAreScientific) {
  const char* network = "MARKOV\n1\n2\n3\n1 0\n0\n0\n2 1e-30 0.25\n1 1e300\n1 1e300\n";
  const TranslatorRun split = translate(network, {});
  ASSERT_EQ(split.run.exitStatus, 0) << split.run.err;
  // 1e300 pairs exactly only scaled by 2^-997; the two scales make the factor 2^1994.
  EXPECT_EQ(split.weights,
            "3 1e-30\n-3 1.000000\n4 0.250000\n-4 0.750000\n5 0.7466108948025751\n-5 0.25338910519742486\n"
            "6 0.7466108948025751\n-6 0.25338910519742486\n0 1.7939542113660227e600\n");
  const TranslatorRun mcc = translate(network, {"-format", "mcc"});
  ASSERT_EQ(mcc.run.exitStatus, 0) << mcc.run.err;
  EXPECT_NE(mcc.cnf.find("c p weight 3 1e-30 0\n"), std::string::npos) << mcc.cnf;
  EXPECT_EQ(mcc.cnf.find('+'), std::string::npos) << mcc.cnf;
}

// Doubtful input is translated all the same, with a few warnings per kind on
// standard error, then a count of the rest.
TEST(Input, DoubtfulInputWarnsAndTranslates) {
  const struct {
    const char* name;
    const char* network;
    const char* err;
  } cases[] = {
      {"bayes_rows", "BAYES\n2\n2 3\n1\n2 0 1\n6\n0.5 0.4 0.1\n0.2 0.2 0.2\n",
       "zorbin: warning: NET:8:1: table 0, row 1 sums to 0.6, not 1\n"
       "zorbin: warning: NET: a table that holds counts rather than probabilities is divided by its rows' sums with -normalize\n"},
      {"many_of_each",
       "BAYES\n1\n2\n10\n1 0\n1 0\n1 0\n1 0\n1 0\n1 0\n1 0\n1 0\n1 0\n1 0\n"
       "2 0.5 0.4\n2 0.5 0.4\n2 -1 2\n2 -1 2\n2 0.5 0.4\n2 0.5 0.4\n2 -1 2\n2 -1 2\n2 0.9 0\n2 -1 -1\n",
       "zorbin: warning: NET:15:3: table 0, row 0 sums to 0.9, not 1\n"
       "zorbin: warning: NET:16:3: table 1, row 0 sums to 0.9, not 1\n"
       "zorbin: warning: NET:17:3: table 2 has a negative weight, -1\n"
       "zorbin: warning: NET:18:3: table 3 has a negative weight, -1\n"
       "zorbin: warning: NET:19:3: table 4, row 0 sums to 0.9, not 1\n"
       "zorbin: warning: NET:21:3: table 6 has a negative weight, -1\n"
       "zorbin: warning: NET: 3 more rows that do not sum to 1\n"
       "zorbin: warning: NET: 2 more tables with negative weights\n"
       "zorbin: warning: NET: a table that holds counts rather than probabilities is divided by its rows' sums with -normalize\n"},
      // Rounding noise in a published file: one warning for the table, at its first negative entry.
      {"negative_noise_in_net",
       "net {}\nnode A { states = (\"a\" \"b\" \"c\"); }\n"
       "potential (A) { data = (1.0000002384185791 -1.1920929E-7 -1.1920929E-7); }\n",
       "zorbin: warning: NET:3:44: the table of 'A' has 2 negative weights, the first -1.1920929e-07\n"},
      {"markov_rows_are_free", "MARKOV\n1\n2\n1\n1 0\n2 0.5 7\n", ""},
      {"rows_within_a_millionth", "BAYES\n1\n2\n1\n1 0\n2 0.3333333 0.6666666\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string network = dir.write("net.uai", c.network);
    const ProcessResult run = runZorbin({"-i", network, "-o", "/dev/null", "-w", "/dev/null", "-v", "/dev/null"});
    EXPECT_EQ(run.exitStatus, 0);
    std::string err = c.err;
    for (size_t at = err.find("NET"); at != std::string::npos; at = err.find("NET", at)) err.replace(at, 3, network);
    EXPECT_EQ(run.err, err);
  }
}

// -normalize divides each row of a table that holds counts by its sum: the
// network then translates and answers as the one written in probabilities,
// and only the row of zeros, left as it is, is warned about.
TEST(Input, NormalizeMakesCountsProbabilities) {
  ScratchDir dir;
  const std::string counts = dir.write("counts.uai", "BAYES\n2\n2 2\n2\n1 0\n2 0 1\n2 30 70\n4 3 1 0 0\n");
  const std::string probabilities = dir.write("p.uai", "BAYES\n2\n2 2\n2\n1 0\n2 0 1\n2 .3 .7\n4 .75 .25 0 0\n");
  const TranslatorRun normalized = support::runTranslator(ZORBIN_BINARY, counts, dir.path(), {"-normalize"});
  const TranslatorRun written = support::runTranslator(ZORBIN_BINARY, probabilities, dir.path(), {});
  ASSERT_EQ(normalized.run.exitStatus, 0) << normalized.run.err;
  EXPECT_EQ(normalized.run.err, "zorbin: warning: " + counts +
                                    ": -normalize leaves 1 row of zeros as it is (table 1, row 1 first)\n");
  EXPECT_EQ(normalized.cnf, written.cnf);
  EXPECT_EQ(normalized.weights, written.weights);
  const ProcessResult answer = runZorbin({"-q", "-i", counts, "-normalize", "-observe", "1=0", "-query", "mar"});
  const ProcessResult expected = runZorbin({"-q", "-i", probabilities, "-observe", "1=0", "-query", "mar"});
  ASSERT_EQ(answer.exitStatus, 0) << answer.err;
  EXPECT_EQ(answer.out, expected.out);
  EXPECT_NE(answer.out.find("P(evidence) = 0.22499999999999998"), std::string::npos) << answer.out;
}

// What a terminal on standard error receives from a run with the progress
// line shown at once; standard output goes to /dev/null.
std::string stderrOnTerminal(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), ZORBIN_BINARY);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    setenv("ZORBIN_PROGRESS_DELAY_MS", "0", 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string received;
  char buffer[4096];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  return received;
}

TEST(Progress, ShownOnATerminalAndErasedElseNever) {
  ScratchDir dir;
  const std::string network = dir.write("net.uai", exampleB);
  const std::vector<std::string> run{"-i", network, "-s", "prime", "-o", "/dev/null", "-w", "/dev/null"};
  const std::string shown = stderrOnTerminal(run);
  EXPECT_NE(shown.find("\rzorbin: reading "), std::string::npos) << shown;
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K");  // erased at the end

  std::vector<std::string> quiet = run;
  quiet.push_back("-q");
  EXPECT_EQ(stderrOnTerminal(quiet), "");

  setenv("ZORBIN_PROGRESS_DELAY_MS", "0", 1);
  const ProcessResult piped = runZorbin(run);
  unsetenv("ZORBIN_PROGRESS_DELAY_MS");
  EXPECT_EQ(piped.exitStatus, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
