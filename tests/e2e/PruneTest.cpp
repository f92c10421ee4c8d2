// -prune end to end: what a pruned translation writes and reports, and that a
// Markov network comes out as it would without it. Whether the pruned counts
// are right is checked by the oracle on random and real Bayesian networks.
#include <gtest/gtest.h>

#include "Run.h"

namespace {

// 0 -> 1 -> 2, with 1 observed in state 1: the table of 2 goes.
const char* const chain = "BAYES\n3\n2 2 2\n3\n1 0\n2 0 1\n2 1 2\n2 .3 .7\n4 .1 .9 .8 .2\n4 .5 .5 1 0\n";
const char* const chainEvidence = "1 1 1\n";

TEST(Prune, PrunedVariableKeepsItsMapLineWithoutLiterals) {
  const TranslatorRun outputs = translate(chain, {"-prune"}, chainEvidence);
  ASSERT_EQ(outputs.run.exitStatus, 0) << outputs.run.err;
  EXPECT_EQ(outputs.cnf, "p cnf 8 9\n1 2 0\n-1 -2 0\n3 4 0\n-3 -4 0\n-1 5 0\n-2 6 0\n-1 -4 7 0\n-2 -4 8 0\n4 0\n");
  EXPECT_EQ(outputs.weights,
            "5 0.300000\n-5 0.700000\n6 0.700000\n-6 0.30000000000000004\n7 0.900000\n-7 0.09999999999999998\n"
            "8 0.200000\n-8 0.800000\n0 1.000000\n");
  EXPECT_EQ(outputs.map, "0 = [[1][2]]\n1 = [[3][4]]\n2 = []\n");
  const std::vector<std::string> report = lines(outputs.run.out);
  const std::vector<std::string> pruning(report.begin() + 6, report.begin() + 12);
  const std::vector<std::string> expected{
      "c ===================  Pruning (probability of evidence)  ======================",
      "c Number of variables pruned: 1",
      "c Number of tables pruned: 1",
      "c Number of tables kept because their rows do not sum to 1: 0",
      "c Number of tuples in the remaining CPTs: 6",
      "c"};
  EXPECT_EQ(pruning, expected);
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

TEST(Prune, MarkovNetworkIsTranslatedAsWithoutIt) {
  const TranslatorRun plain = translate(exampleB, {"-s", "prime"});
  const TranslatorRun pruned = translate(exampleB, {"-s", "prime", "-prune"});
  ASSERT_EQ(pruned.run.exitStatus, 0) << pruned.run.err;
  EXPECT_EQ(pruned.cnf, plain.cnf);
  EXPECT_EQ(pruned.weights, plain.weights);
  EXPECT_EQ(pruned.map, plain.map);
  std::vector<std::string> plainReport = lines(plain.run.out), prunedReport = lines(pruned.run.out);
  ASSERT_EQ(prunedReport.size(), plainReport.size() + 1);
  EXPECT_EQ(prunedReport[6], "c -prune: a Markov network is not pruned");
  prunedReport.erase(prunedReport.begin() + 6);
  prunedReport.pop_back();  // the elapsed times differ
  plainReport.pop_back();
  EXPECT_EQ(prunedReport, plainReport);
}

}  // namespace
