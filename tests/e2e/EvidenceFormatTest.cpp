// End-to-end runs with evidence and with the single-file weighted format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>

#include "Run.h"

namespace {

// `evidence` is the text of the evidence file, `options` are further command-line arguments, and
// `cnf` is the whole expected CNF text, so a change in numbering or clause order fails a case as
// surely as a wrong clause.
struct EvidenceCase {
  const char* name;
  const char* evidence;
  std::vector<std::string> options;
  const char* cnf;
};

// With X0 = 1 the tuples of X0 = 0 are dropped, and unit clauses fix X0.
const EvidenceCase evidenceCases[] = {
    {"uai2014", "1 0 1", {}, "p cnf 5 7\n1 2 0\n-1 -2 0\n3 4 0\n-3 -4 0\n-2 -3 5 0\n-2 -4 0\n2 0\n"},
    {"uai2010_one_sample", "1\n1 0 1\n", {}, "p cnf 5 7\n1 2 0\n-1 -2 0\n3 4 0\n-3 -4 0\n-2 -3 5 0\n-2 -4 0\n2 0\n"},
    {"uai2008_lines_comments_crlf",
     "/* observed */\r\n1\r\n// X0\r\n0\t1\r\n",
     {},
     "p cnf 5 7\n1 2 0\n-1 -2 0\n3 4 0\n-3 -4 0\n-2 -3 5 0\n-2 -4 0\n2 0\n"},
    {"byte_order_mark",
     "\xEF\xBB\xBF"
     "1 0 1",
     {},
     "p cnf 5 7\n1 2 0\n-1 -2 0\n3 4 0\n-3 -4 0\n-2 -3 5 0\n-2 -4 0\n2 0\n"},
    {"repeated_observation", "2 0 1 0 1", {}, "p cnf 5 7\n1 2 0\n-1 -2 0\n3 4 0\n-3 -4 0\n-2 -3 5 0\n-2 -4 0\n2 0\n"},
    {"log_encoding", "1 0 1", {"-e", "LOG"}, "p cnf 3 3\n1 -2 3 0\n1 2 0\n-1 0\n"},
    {"two_observations_implicit", "2 1 0 0 1", {"-implicit"}, "p cnf 4 6\n1 2 0\n-1 -2 0\n3 4 0\n-3 -4 0\n3 0\n2 0\n"},
    {"no_evidence", "0\n", {}, "p cnf 6 8\n1 2 0\n-1 -2 0\n3 4 0\n-3 -4 0\n-1 -3 5 0\n-2 -3 5 0\n-1 -4 6 0\n-2 -4 0\n"},
};

// Shown by its name where a test lists or reports its parameter.
void PrintTo(const EvidenceCase& c, std::ostream* out) { *out << c.name; }

// The fixture has no state; it only ties TEST_P and the instantiation together. GoogleTest finds
// PrintTo by argument-dependent lookup, so that overload has to stay in the namespace of the
// parameter type.
class Evidence : public testing::TestWithParam<EvidenceCase> {};

TEST_P(Evidence, DialectsGiveUnitClausesAfterAllOthers) {
  const EvidenceCase& c = GetParam();
  // The evidence "1 0 1" reads as one observation, variable 0 with value 1. In the direct encoding
  // literal 2 stands for that value, hence the last clause "2 0"; under LOG the same observation
  // becomes "-1 0". With two observations the unit clauses follow the order of the evidence, "3 0"
  // before "2 0".
  const TranslatorRun outputs = translate(exampleB, c.options, c.evidence);
  ASSERT_EQ(outputs.run.exitStatus, 0) << outputs.run.err;
  EXPECT_EQ(outputs.cnf, c.cnf);
}

// GoogleTest builds test names from these strings, so they must be unique within the table and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Evidence, testing::ValuesIn(evidenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EvidenceReport, CountsDroppedTuplesAndEvidenceClauses) {
  // This observes both variables, X0 = 1 and X1 = 0. Only one of the four value combinations
  // agrees with that, so three tuples are dropped.
  const TranslatorRun outputs = translate(exampleB, {"-e", "LOG"}, "2 0 1 1 0");
  ASSERT_EQ(outputs.run.exitStatus, 0) << outputs.run.err;
  const std::string& out = outputs.run.out;
  EXPECT_NE(out.find("c Number of tuples contradicting the evidence, dropped: 3\n"), std::string::npos) << out;
  // Searching for both lines as one string also checks that they are adjacent and in this order.
  // The domain count is 0 because a two-valued variable fills both codes of its single Boolean
  // variable under LOG.
  EXPECT_NE(out.find("c Number of clauses used to encode the domains: 0\nc Number of evidence clauses: 2\n"),
            std::string::npos)
      << out;
  // Without -evid neither line appears.
  const std::string plain = translate(exampleB, {}).run.out;
  // The search covers the whole console text, so a new report line with the lowercase word
  // "evidence" in a run without evidence would fail here.
  EXPECT_EQ(plain.find("evidence"), std::string::npos);
}

// `message` is the first line of stderr without its line break. `location` is line:column, both
// counted from 1, and the test puts the path of the evidence file before it.
struct EvidenceError {
  const char* name;
  const char* evidence;
  const char* message;
  const char* location;
};

// The column points at the offending token. In "2 0 1 0 0" the conflict is reported at column 7,
// where variable 0 is named for the second time, not at its value in column 9.
const EvidenceError evidenceErrors[] = {
    {"two_samples", "2\n1 0 1\n1 1 0\n",
     "PARSE ERROR! The evidence holds 2 samples or a wrong count; only one sample is supported", "1:1"},
    {"count_mismatch", "1 0 1 1", "PARSE ERROR! The evidence count 1 does not match the 4 integers of the file", "1:1"},
    {"variable_outside", "1 2 0", "PARSE ERROR! Evidence on variable 2, which is not declared (variables are 0..1)",
     "1:3"},
    {"value_outside", "1 1 2", "PARSE ERROR! Evidence value 2 is outside the domain of variable 1 (0..1)", "1:5"},
    {"conflicting_values", "2 0 1 0 0", "PARSE ERROR! Evidence gives variable 0 both the values 1 and 0", "1:7"},
    {"not_an_integer", "1 0 1.0", "PARSE ERROR! Unexpected char: .", "1:6"},
    {"empty", "", "PARSE ERROR! Unexpected end of file", "1:1"},
    {"unterminated_comment", "/* 1 0 1", "PARSE ERROR! Unterminated comment", "1:1"},
};

// Shown by its name where a test lists or reports its parameter.
void PrintTo(const EvidenceError& c, std::ostream* out) { *out << c.name; }

class EvidenceErrors : public testing::TestWithParam<EvidenceError> {};

TEST_P(EvidenceErrors, NameTheEvidenceFileAndCreateNoOutput) {
  const EvidenceError& c = GetParam();
  ScratchDir dir;
  const std::string network = dir.write("net.uai", exampleB), evidence = dir.write("net.evid", c.evidence);
  const ProcessResult run = runZorbin({"-i", network, "-evid", evidence, "-o", dir.file("cnf"), "-w", dir.file("w")});
  EXPECT_EQ(run.exitStatus, 3);
  // Comparing all of stderr rules out extra output, and the path in it shows that the evidence
  // file is blamed rather than the network.
  EXPECT_EQ(run.err, std::string(c.message) + "\nzorbin: " + evidence + ":" + c.location + "\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fileExists(dir.file("cnf")));
}

INSTANTIATE_TEST_SUITE_P(Cases, EvidenceErrors, testing::ValuesIn(evidenceErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MccFormat, OneFileWithWeightLinesAndTheConstantAsAForcedVariable) {
  const TranslatorRun outputs = translate("BAYES\n1\n2\n1\n1 0\n2 0.3 0.7\n", {"-implicit", "-format", "mcc"});
  ASSERT_EQ(outputs.run.exitStatus, 0) << outputs.run.err;
  // The implicit weight 0.3 becomes the constant, carried by variable 4, which the clause "4 0"
  // forces. Value 1 forces literal 3 and gives 2.3333 * 0.3 = 0.7. Value 0 leaves variable 3 free,
  // so its two weights add up to 1 and 0.3 remains.
  EXPECT_EQ(outputs.cnf,
            "c t wmc\np cnf 4 4\nc p weight 3 2.3333333333333335 0\nc p weight -3 -1.3333333333333335 0\n"
            "c p weight 4 0.3 0\nc p weight -4 1 0\n1 2 0\n-1 -2 0\n-2 3 0\n4 0\n");
  EXPECT_EQ(outputs.map, "0 = [[1][2]]\n");
  EXPECT_NE(outputs.run.out.find("c Number of variables: 4\nc Number of clauses: 4\n"), std::string::npos);
}

TEST(MccFormat, ConstantOneAddsNoVariableAndSplitIsTheDefault) {
  const TranslatorRun mcc = translate(exampleB, {"-format", "mcc"});
  ASSERT_EQ(mcc.run.exitStatus, 0) << mcc.run.err;
  EXPECT_EQ(mcc.cnf,
            "c t wmc\np cnf 6 8\nc p weight 5 0.2 0\nc p weight -5 0.8 0\nc p weight 6 0.5 0\nc p weight -6 0.5 0\n"
            "1 2 0\n-1 -2 0\n3 4 0\n-3 -4 0\n-1 -3 5 0\n-2 -3 5 0\n-1 -4 6 0\n-2 -4 0\n");
  const TranslatorRun split = translate(exampleB, {"-format", "split"});
  const TranslatorRun plain = translate(exampleB, {});
  EXPECT_EQ(split.cnf, plain.cnf);
  EXPECT_EQ(split.weights, plain.weights);
}

TEST(MccFormat, BadCommandLines) {
  ScratchDir dir;
  const std::string network = dir.write("net.uai", exampleB);
  const struct {
    std::vector<std::string> arguments;
    const char* err;
  } cases[] = {
      {{"-i", network, "-format", "mcc", "-w", dir.file("w")},
       "zorbin: -w has no use with -format mcc: the weights go into the CNF file\n"},
      {{"-i", network, "-format", "MCC"}, "zorbin: unknown format 'MCC' (expected split or mcc or json)\n"},
  };
  // Status 2 marks a bad command line, as opposed to the 3 given for bad evidence. The second case
  // shows that format names are case-sensitive.
  for (const auto& c : cases) {
    const ProcessResult run = runZorbin(c.arguments);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, c.err);
  }
}

// Four tables whose implicit weight is 1e-300 make a constant of 1e-1200.
const char* tinyConstant =
    "MARKOV\n1\n2\n4\n1 0\n1 0\n1 0\n1 0\n2 1e-300 1e-300\n2 1e-300 1e-300\n2 1e-300 1e-300\n2 1e-300 1e-300\n";

TEST(ConstantFactor, BeyondTheRangeOfDoubleIsWrittenWithItsFullExponent) {
  const TranslatorRun outputs = translate(tinyConstant, {"-implicit"});
  ASSERT_EQ(outputs.run.exitStatus, 0) << outputs.run.err;
  const std::vector<std::string> weights = lines(outputs.weights);
  // Both entries of each table equal the implicit weight, so no weight variable is needed and the
  // constant is the only line.
  ASSERT_EQ(weights.size(), 1u);
  ASSERT_EQ(weights[0].rfind("0 ", 0), 0u);
  // 1e-1200 would be zero as a double, so this needs a long double with a wider exponent. The cast
  // starts from the double nearest to 1e-300, which keeps the rounding of the input out of the
  // comparison.
  const long double expected = std::pow(static_cast<long double>(1e-300), 4);
  const long double written = std::strtold(weights[0].c_str() + 2, nullptr);
  // The product is rounded to a double's precision at each step, no more.
  EXPECT_LT(std::fabs(written / expected - 1), 1e-15L) << weights[0];
  // Rounding may leave the product just below 1e-1200, which is then written as 9.99...e-1201;
  // hence both exponents are accepted.
  EXPECT_TRUE(std::regex_match(weights[0], std::regex(R"(0 \d\.\d{16}e-120[01])"))) << weights[0];
}

TEST(ConstantFactor, BeyondTheRangeOfDoubleBecomesSeveralForcedVariablesInMcc) {
  const TranslatorRun outputs = translate(tinyConstant, {"-implicit", "-format", "mcc"});
  ASSERT_EQ(outputs.run.exitStatus, 0) << outputs.run.err;
  // The product is kept in long double because two factors of 1e-300 would already underflow a
  // double.
  long double product = 1;
  int units = 0;
  for (const std::string& line : lines(outputs.cnf)) {
    // The prefix is 11 characters long, so line[11] begins the literal; weights of negative
    // literals are skipped.
    if (line.rfind("c p weight ", 0) == 0 && line[11] != '-') {
      const double weight = std::strtod(line.c_str() + line.find(' ', 11), nullptr);
      EXPECT_TRUE(std::isnormal(weight)) << line;
      product *= weight;
    }
    // A unit clause such as "4 0" has one blank, so the first and last blank coincide. A line
    // without blanks would pass that test too, which is why "0" is excluded.
    if (line.find(' ') == line.rfind(' ') && line != "0" && line[0] != 'c' && line[0] != 'p') ++units;
  }
  EXPECT_LT(std::fabs(product / std::pow(static_cast<long double>(1e-300), 4) - 1), 1e-15L);
  EXPECT_GE(units, 2);  // each factor is forced by a unit clause
}

}  // namespace
