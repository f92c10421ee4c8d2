// -prune and -eliminate end to end: what a pruned or eliminated translation
// writes and reports, on either header. Whether the counts are right is
// checked by the oracle on random and real networks.
#include <gtest/gtest.h>

#include <algorithm>

#include "Run.h"

namespace {

// 0 -> 1 -> 2, with 1 observed in state 1: 1 leaves the tables, and 2, whose
// row for 1 = 1 sums to 1, goes with its table.
const char* const chain = "BAYES\n3\n2 2 2\n3\n1 0\n2 0 1\n2 1 2\n2 .3 .7\n4 .1 .9 .8 .2\n4 .5 .5 1 0\n";
const char* const chainEvidence = "1 1 1\n";

// The report lines from the one that begins with `first` to the next "c".
std::vector<std::string> section(const std::string& console, const std::string& first) {
  const std::vector<std::string> all = lines(console);
  const auto begin = std::find(all.begin(), all.end(), first);
  return {begin, std::find(begin, all.end(), "c")};
}

TEST(Prune, ObservedAndPrunedVariablesKeepTheirMapLineWithoutLiterals) {
  const TranslatorRun outputs = translate(chain, {"-prune"}, chainEvidence);
  ASSERT_EQ(outputs.run.exitStatus, 0) << outputs.run.err;
  // What is left: 0, with its own table and the column of 1 = 1 in the table of 1.
  EXPECT_EQ(outputs.cnf, "p cnf 6 6\n1 2 0\n-1 -2 0\n-1 3 0\n-2 4 0\n-1 5 0\n-2 6 0\n");
  EXPECT_EQ(outputs.weights,
            "3 0.300000\n-3 0.700000\n4 0.700000\n-4 0.30000000000000004\n5 0.900000\n-5 0.09999999999999998\n"
            "6 0.200000\n-6 0.800000\n0 1.000000\n");
  EXPECT_EQ(outputs.map, "0 = [[1][2]]\n1 = []\n2 = []\n");
  const std::vector<std::string> conditioning{
      "c ===================  Conditioning on the evidence  ======================",
      "c Number of observed variables taken out of the tables: 1",
      "c Number of tables cut down to the observed values: 2",
      "c Number of tables without a variable, into the constant factor: 0"};
  EXPECT_EQ(section(outputs.run.out, conditioning[0]), conditioning);
  const std::vector<std::string> pruning{
      "c ===================  Pruning (probability of evidence)  ======================",
      "c Number of variables summed out with a table that sums to 1 over them: 1", "c Number of tables summed out: 1",
      "c Number of variables in no table, summed out as their number of values: 0",
      "c Number of tuples in the remaining CPTs: 4"};
  EXPECT_EQ(section(outputs.run.out, pruning[0]), pruning);
  EXPECT_EQ(outputs.run.out.find("Number of evidence clauses"), std::string::npos);
}

TEST(Prune, WithoutEvidenceNothingIsLeft) {
  for (const char* encoding : {"DIRECT", "LOG"}) {
    const TranslatorRun outputs = translate(exampleA, {"-prune", "-e", encoding});
    ASSERT_EQ(outputs.run.exitStatus, 0) << outputs.run.err;
    EXPECT_EQ(outputs.cnf, "p cnf 0 0\n") << encoding;
    EXPECT_EQ(outputs.weights, "0 1.000000\n") << encoding;
    EXPECT_EQ(outputs.map, "0 = []\n") << encoding;
  }
}

// The table of 1 sums to 1 over its first variable, whatever the header.
TEST(Prune, AMarkovNetworkIsPrunedToo) {
  const TranslatorRun outputs = translate("MARKOV 2 3 2 2 1 0 2 1 0  3 .5 .5 1  6 .1 .8 .2 .9 .2 .8", {"-prune"});
  ASSERT_EQ(outputs.run.exitStatus, 0) << outputs.run.err;
  EXPECT_EQ(outputs.cnf, "p cnf 5 7\n1 2 3 0\n-1 -2 0\n-1 -3 0\n-2 -3 0\n-1 4 0\n-2 4 0\n-3 5 0\n");
  EXPECT_EQ(outputs.map, "0 = [[1][2][3]]\n1 = []\n");
}

TEST(Eliminate, AWholeNetworkLeavesItsAnswerInTheConstantFactor) {
  const TranslatorRun outputs = translate(chain, {"-eliminate", "10", "-format", "mcc"}, chainEvidence);
  ASSERT_EQ(outputs.run.exitStatus, 0) << outputs.run.err;
  // P(1 = 1) = .3 * .9 + .7 * .2, as one forced variable of that weight.
  EXPECT_EQ(outputs.cnf, "c t wmc\np cnf 1 1\nc p weight 1 0.41000000000000003 0\nc p weight -1 1 0\n1 0\n");
  EXPECT_EQ(outputs.map, "0 = []\n1 = []\n2 = []\n");
  // The peak: two tables over 0 of 18 bytes each (two weights, two entries),
  // and the first made dense (16) while both live.
  const std::vector<std::string> elimination{
      "c ===================  Variable elimination (probability of evidence)  ======================",
      "c Largest table allowed: 10 entries",
      "c Peak memory planned for the tables: 52 bytes (0.0 MiB)",
      "c Network summed out entirely within it: yes",
      "c Number of variables eliminated: 1",
      "c Number of tables of the network multiplied: 2",
      "c Number of tables created: 1",
      "c Largest table created: 1 entries",
      "c Number of entries in all tables created: 1",
      "c Number of variables kept as their tables span too wide a range of magnitudes: 0",
      "c Number of variables left: 0",
      "c Number of tables left: 0",
      "c Number of tuples in the remaining CPTs: 0",
      "c log10 of the constant factor: -0.387216143"};
  EXPECT_EQ(section(outputs.run.out, elimination[0]), elimination);
}

// A triangle 0, 1, 2 and a leaf 3 on 0: within 2 entries the leaf could
// go, but not the triangle, so nothing goes and the outputs are those of
// pruning alone.
TEST(Eliminate, ANetworkThatCannotGoEntirelyIsLeftAsPruningLeftIt) {
  const char* const network = "MARKOV 4 2 2 2 2 4 2 0 1 2 1 2 2 2 0 2 0 3  4 1 2 3 4  4 1 2 3 4  4 1 2 3 4  4 1 3 5 7";
  const TranslatorRun eliminated = translate(network, {"-eliminate", "2"});
  const TranslatorRun pruned = translate(network, {"-prune"});
  ASSERT_EQ(eliminated.run.exitStatus, 0) << eliminated.run.err;
  EXPECT_EQ(eliminated.cnf, pruned.cnf);
  EXPECT_EQ(eliminated.weights, pruned.weights);
  EXPECT_EQ(eliminated.map, "0 = [[1][2]]\n1 = [[3][4]]\n2 = [[5][6]]\n3 = [[7][8]]\n");
  const std::vector<std::string> report = lines(eliminated.run.out);
  for (const char* line : {"c Network summed out entirely within it: no, so left as it is",
                           "c Number of variables eliminated: 0", "c Number of variables left: 4"})
    EXPECT_NE(std::find(report.begin(), report.end(), line), report.end()) << line;
}

}  // namespace
