// zorbin on random networks: for every meaning-preserving option combination,
// in both output formats, with and without random evidence, the weighted
// model count of its CNF times its constant factor must equal the network's
// partition function (restricted to the evidence), computed here by
// enumeration. Conditioning on one more value through the variable map must
// give the partition function restricted to that value as well. Random
// Bayesian networks with evidence go through the same check with and without
// -prune: a pruned CNF's count must still be the probability of the evidence
// in the whole network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Files.h"
#include "ScratchDir.h"
#include "batch.h"
#include "generator.h"
#include "partition.h"
#include "query.h"
#include "translation.h"
#include "wmc.h"

namespace oracle {
namespace {

// 300 seeds by default; ZORBIN_ORACLE_SEEDS changes it (more for a soak run,
// fewer under sanitizers, where each translator run costs far more).
std::uint64_t seedCount() {
  const char* env = std::getenv("ZORBIN_ORACLE_SEEDS");
  return env && *env ? std::strtoull(env, nullptr, 10) : 300;
}
constexpr int kMaxReportedFailures = 5;  // enough to see a pattern, not a flood
constexpr long double kTolerance = 1e-9L;

// The partition function of the weights' magnitudes. With negative weights
// terms may cancel: rounding is then bounded by this sum, not by Z.
Real magnitudeScale(const Network& net, const Evidence& evidence, const Real& z) {
  bool negative = false;
  Network magnitudes = net;
  for (Table& table : magnitudes.tables)
    for (long double& entry : table.entries) {
      negative |= entry < 0;
      entry = std::fabs(entry);
    }
  return negative ? partitionByEnumeration(magnitudes, 1u << 22, evidence) : z.abs();
}

// Within the tolerance relative to `scale`; where it is 0 (no cancellation,
// a Z of 0) both must be an exact 0.
bool matches(const Real& got, const Real& want, const Real& scale, long double tolerance) {
  if (scale.isZero()) return got.isZero() && want.isZero();
  return ((got - want).abs() / scale).toLongDouble() <= tolerance;
}

// The number on the report line that begins with `label`, or 0.
long long reported(const std::string& console, const std::string& label) {
  const std::size_t at = console.find(label);
  return at == std::string::npos ? 0 : std::atoll(console.c_str() + at + label.size());
}

// A variable to fix through the map: the first from a seeded place on that
// has literals (is not pruned), or -1.
int variableToFix(const Translation& t, std::uint64_t seed) {
  const std::size_t n = t.valueLiterals.size();
  for (std::size_t k = 0; k < n; ++k)
    if (!t.valueLiterals[(seed + k) % n].empty()) return static_cast<int>((seed + k) % n);
  return -1;
}

// Which random networks a suite translates, how much of them it observes,
// and how many.
struct NetworkSource {
  std::string (*generate)(std::uint64_t seed, const GeneratorOptions& options);
  int observedPercent;
  std::uint64_t seeds;
};

// What the report says -prune and -eliminate did, over all seeds.
struct LeftOut {
  long long summedOut = 0;   // variables pruned with a table summing to 1 over them
  long long eliminated = 0;  // variables eliminated
  long long emptied = 0;     // networks eliminated entirely
  long long keptWhole = 0;   // networks left as they were, since they could not go entirely

  void add(const std::string& console) {
    summedOut += reported(console, "c Number of variables summed out with a table that sums to 1 over them: ");
    if (console.find("c Number of variables left: ") == std::string::npos) return;
    eliminated += reported(console, "c Number of variables eliminated: ");
    emptied += reported(console, "c Number of variables left: ") == 0;
    keptWhole += console.find("c Network summed out entirely within it: no") != std::string::npos;
  }

  // The seeds must reach what the options do. The memory available is room
  // enough for any of these networks.
  void expectReached(const TranslatorOptions& options) const {
    const bool roomy = options.eliminate >= 1000 || options.eliminateAuto;
    EXPECT_TRUE(!options.prune || summedOut > 0) << "no seed pruned a variable";
    EXPECT_TRUE((options.eliminate <= 0 && !options.eliminateAuto) || eliminated > 0)
        << "no seed eliminated a variable";
    EXPECT_TRUE(options.eliminate < 0 || roomy || keptWhole > 0) << "no seed was kept for want of room";
    EXPECT_TRUE(!roomy || emptied > 0) << "no seed was eliminated entirely";
  }
};

// Translates the networks of seeds 1 to source.seeds with `options` and checks
// every count against enumeration.
void checkRandomNetworks(const TranslatorOptions& options, const NetworkSource& source, const std::string& suite) {
  support::ScratchDir dir("zorbin-" + suite + "-" + options.identifier());
  int failures = 0;
  LeftOut leftOut;

  for (std::uint64_t seed = 1; seed <= source.seeds && failures < kMaxReportedFailures; ++seed) {
    const std::string text = source.generate(seed, GeneratorOptions{});
    const std::string stem = dir.file("seed-" + std::to_string(seed));
    const std::string netPath = stem + ".uai", evidencePath = stem + ".evid";  // removed unless the seed fails
    support::writeFile(netPath, text);
    const Network net = parseUai(text);
    Evidence evidence;
    if (options.evidence) {
      const GeneratedEvidence generated = generateEvidence(seed, net.domains, source.observedPercent);
      support::writeFile(evidencePath, generated.text);
      evidence = generated.observations;
    }

    std::ostringstream problem;
    const Translation t = translate(ZORBIN_BINARY, netPath, dir.path(), net.domains, options, 30.0, evidencePath);
    const Real z = partitionByEnumeration(net, 1u << 22, evidence);
    if (!t.error.empty()) {
      problem << "zorbin output unusable: " << t.error;
    } else {
      leftOut.add(t.run.out);
      const CountResult r = weightedModelCount(t.cnf, t.weights);
      const Real got = r.count * *t.weights.constant;
      // Pruning sums a table out as 1 when it sums to 1 within 1e-6.
      const long double tol =
          allowedRelativeError(t.weights, kTolerance) + (options.leavesVariablesOut() ? pruningDeviation(net) : 0);
      if (!matches(got, z, magnitudeScale(net, evidence, z), tol)) {
        problem << "count x c = " << r.count.str() << " x " << t.weights.constant->str() << " = " << got.str()
                << ", Z = " << z.str() << " (relative difference " << static_cast<double>(relativeDifference(got, z))
                << ", allowed " << static_cast<double>(tol) << ")";
      } else if (const int var = variableToFix(t, seed); var >= 0 && !z.isZero()) {
        // One more variable fixed to one value through the map.
        const int dom = net.domains[static_cast<std::size_t>(var)];
        const int val = static_cast<int>((seed / net.domains.size()) % static_cast<std::uint64_t>(dom));
        Cnf conditioned = t.cnf;
        for (int lit : t.valueLiterals[static_cast<std::size_t>(var)][static_cast<std::size_t>(val)])
          conditioned.clauses.push_back({lit});
        evidence.push_back({var, val});
        const Real zGiven = partitionByEnumeration(net, 1u << 22, evidence);
        const Real gotGiven = weightedModelCount(conditioned, t.weights).count * *t.weights.constant;
        if (!matches(gotGiven, zGiven, magnitudeScale(net, evidence, zGiven), tol))
          problem << "with variable " << var << " = " << val << " through the map: count x c = " << gotGiven.str()
                  << ", Z = " << zGiven.str();
      }
    }
    if (!problem.str().empty()) {
      ++failures;
      for (const char* ext : {".cnf", ".weights", ".map"}) {  // the outputs, for the post-mortem
        try {
          support::writeFile(stem + ext, support::readFile(dir.file(std::string("out") + ext)));
        } catch (const std::exception&) {
        }
      }
      dir.keep();
      ADD_FAILURE() << "seed " << seed << ", options " << options.label() << "\n  " << problem.str()
                    << "\n  network: " << netPath << "\n  command: " << t.command;
    } else {
      std::remove(netPath.c_str());
      std::remove(evidencePath.c_str());
    }
  }
  // A sample as small as the sanitizer pass's may well miss some.
  if (failures == 0 && source.seeds >= 50) leftOut.expectReached(options);
}

class RandomNetworks : public ::testing::TestWithParam<TranslatorOptions> {};

TEST_P(RandomNetworks, CountTimesConstantIsThePartitionFunction) {
  checkRandomNetworks(GetParam(), {generateUai, 40, seedCount()}, "property");
}

// Weights whose pair w, 1 - w does not sum to 1 in doubles: from 2^53 up,
// below -1, and tables spanning more of the range of double than one scale
// can hold.
TEST(WideWeights, CountTimesConstantIsThePartitionFunction) {
  const char* const networks[] = {
      "MARKOV 1 2 1 1 0 2 1e16 3e16",           "MARKOV 1 4 1 1 0 4 1e-20 1e-20 0.4 0.6",
      "MARKOV 1 3 1 1 0 3 1e-300 1e-300 1e300", "MARKOV 1 3 1 1 0 3 1e300 1e300 1e-300",
      "MARKOV 1 2 1 1 0 2 -0.1 -1e17",          "MARKOV 2 2 2 2 1 0 2 0 1 2 -3.3 1e20 4 -1e300 2.5 -7 1e-310",
  };
  support::ScratchDir dir("zorbin-wide-weights");
  for (const char* text : networks) {
    const std::string netPath = dir.file("net.uai");
    support::writeFile(netPath, text);
    const Network net = parseUai(text);
    const Real z = partitionByEnumeration(net);
    for (TranslatorOptions options : meaningPreservingOptions())
      for (bool mcc : {false, true}) {
        options.mcc = mcc;
        const Translation t = translate(ZORBIN_BINARY, netPath, dir.path(), net.domains, options, 30.0);
        ASSERT_EQ(t.error, "") << text << " " << options.label();
        const Real got = weightedModelCount(t.cnf, t.weights).count * *t.weights.constant;
        EXPECT_TRUE(matches(got, z, magnitudeScale(net, {}, z), allowedRelativeError(t.weights, kTolerance)))
            << text << " " << options.label() << ": count x c = " << got.str() << ", Z = " << z.str();
      }
  }
}

INSTANTIATE_TEST_SUITE_P(AllOptions, RandomNetworks, ::testing::ValuesIn(everyVariant()),
                         [](const auto& info) { return info.param.identifier(); });

class RandomBayesianNetworks : public ::testing::TestWithParam<TranslatorOptions> {};

TEST_P(RandomBayesianNetworks, CountTimesConstantIsTheProbabilityOfTheEvidence) {
  checkRandomNetworks(GetParam(), {generateBayesianNetwork, 20, seedCount()}, "bayesian");
}

INSTANTIATE_TEST_SUITE_P(AllOptions, RandomBayesianNetworks, ::testing::ValuesIn(evidenceVariants()),
                         [](const auto& info) { return info.param.identifier(); });

// Seed by seed: a random Markov network, a random Bayesian network, the same
// kind under the MARKOV header.
std::string networkOfEachKind(std::uint64_t seed, const GeneratorOptions& options) {
  if (seed % 3 == 0) return generateUai(seed, options);
  GeneratorOptions header = options;
  header.markovHeader = seed % 3 == 2;
  return generateBayesianNetwork(seed, header);
}

// Fewer observed variables than in the networks above, so that much is
// pruned; a third of the seeds, as there are four times as many option sets.
class RandomNetworksLeftOut : public ::testing::TestWithParam<TranslatorOptions> {};

TEST_P(RandomNetworksLeftOut, CountTimesConstantIsThePartitionFunctionWithTheEvidence) {
  checkRandomNetworks(GetParam(), {networkOfEachKind, 20, std::max<std::uint64_t>(seedCount() / 3, 3)}, "left-out");
}

INSTANTIATE_TEST_SUITE_P(AllOptions, RandomNetworksLeftOut, ::testing::ValuesIn(pruningVariants({0, 4, 1 << 30})),
                         [](const auto& info) { return info.param.identifier(); });

// -query answers by elimination against enumeration (the counter's, which
// needs a real counter, are checked by its own suite).
TEST(RandomQueries, ProbabilityOfEvidenceByEliminationIsEnumeration) {
  const QueryCoverage coverage = checkRandomQueries({ZORBIN_BINARY, "pr", {"-engine", "elimination"}, seedCount()});
  if (seedCount() >= 50) {
    EXPECT_GT(coverage.answered, 0);
    EXPECT_GT(coverage.impossibleEvidence, 0) << "no seed had evidence of probability 0";
  }
}

// Held to tables of 2 entries, elimination conditions on a cutset wherever
// the network needs larger ones: the branches' sum, on two threads, is
// still enumeration's, and so are the marginals, each branch's weighed by
// its probability of the evidence.
TEST(RandomQueries, ConditioningIsEnumeration) {
  for (const char* query : {"pr", "mar"}) {
    SCOPED_TRACE(query);
    const QueryCoverage coverage = checkRandomQueries(
        {ZORBIN_BINARY, query, {"-engine", "elimination", "-eliminate", "2", "-threads", "2"}, seedCount()});
    if (seedCount() >= 50) {
      EXPECT_GT(coverage.conditioned, static_cast<int>(seedCount() / 10));
      EXPECT_GT(coverage.impossibleEvidence, 0) << "no seed had evidence of probability 0";
    }
  }
}

TEST(RandomQueries, MarginalsByEliminationAreEnumeration) {
  for (const char* engine : {static_cast<const char*>("elimination"), static_cast<const char*>(nullptr)}) {
    QueryCheck check{ZORBIN_BINARY, "mar", {}, seedCount()};
    if (engine != nullptr) check.engine = {"-engine", engine};
    const QueryCoverage coverage = checkRandomQueries(check);
    if (seedCount() >= 50) {
      EXPECT_GT(coverage.answered, seedCount() / 2);
      EXPECT_GT(coverage.impossibleEvidence, 0) << "no seed had evidence of probability 0";
      EXPECT_GT(coverage.subsets, 0);
      EXPECT_GT(coverage.barrenAsked, 0) << "no seed asked for a barren variable";
    }
  }
}

// The most probable explanation, and marginal MAP, by elimination with max,
// against the largest that enumeration finds.
TEST(RandomQueries, ExplanationsByEliminationAreTheMostProbable) {
  for (const bool marginalMap : {false, true}) {
    SCOPED_TRACE(marginalMap ? "map" : "mpe");
    const QueryCoverage coverage = checkRandomExplanations(ZORBIN_BINARY, seedCount(), marginalMap);
    if (seedCount() >= 50) {
      EXPECT_GT(coverage.answered, static_cast<int>(seedCount() / 2));
      EXPECT_GT(coverage.impossibleEvidence, 0) << "no seed had evidence of probability 0";
    }
  }
}

// The most probable explanation by the solver, where toulbar2 is there: its
// proven optimum, checked by zorbin, is the largest enumeration finds.
TEST(RandomQueries, ExplanationsByTheSolverAreTheMostProbable) {
  const std::string solver = support::programOnPath("toulbar2");
  if (solver.empty()) GTEST_SKIP() << "no toulbar2 on the PATH (scripts/install-deps.sh installs it): not checked";
  const QueryCoverage coverage =
      checkRandomExplanations(ZORBIN_BINARY, seedCount(), false, {"-engine", "solver", "-solver", solver});
  if (seedCount() >= 50) {
    EXPECT_GT(coverage.answered, static_cast<int>(seedCount() / 2));
    EXPECT_GT(coverage.impossibleEvidence, 0) << "no seed had evidence of probability 0";
  }
}

// Networks whose numbers turn the fast kernels away (magnitudes beyond
// doubles, subnormals, tiny negative entries) are answered by elimination
// all the same, against enumeration, and so are the branches of
// conditioning when elimination is held to tables of one entry (a negative
// entry sends marginals to long double, which keeps to the limit unconditioned).
TEST(EdgeNumbers, EliminationAnswersWhatDoublesCannotHold) {
  EXPECT_EQ(checkEdgeNumberNetworks(ZORBIN_BINARY, {"wide", "subnormal", "negative"}, {{}, {"-engine", "elimination"}}),
            3 * 4 * 2 * 2);
  EXPECT_EQ(
      checkEdgeNumberNetworks(ZORBIN_BINARY, {"wide", "subnormal"}, {{"-engine", "elimination", "-eliminate", "1"}}),
      2 * 4 * 2);
}

// Rows of evidence, hard and soft, answered on one prepared network by
// elimination, on one thread and on three, against enumeration.
TEST(RandomBatches, EveryRowByEliminationIsEnumeration) {
  for (const char* query : {"pr", "mar"}) {
    const BatchCoverage coverage =
        checkRandomBatches({ZORBIN_BINARY, query, {"-engine", "elimination"}, {1, 3}, seedCount()});
    if (seedCount() >= 50) {
      EXPECT_GT(coverage.rows, static_cast<int>(seedCount()));
      EXPECT_GT(coverage.softRows, 0);
      EXPECT_GT(coverage.impossibleRows, 0) << "no row had evidence of probability 0";
      EXPECT_GT(coverage.singleQueriesMatched, static_cast<int>(seedCount() / 4));
    }
  }
}

}  // namespace
}  // namespace oracle
