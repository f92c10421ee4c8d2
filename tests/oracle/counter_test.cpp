// zorbin's single-file output counted by SharpSAT-TD, a real exact weighted
// model counter, as a second oracle next to the one in wmc.h: for every
// meaning-preserving option combination the count must be the partition
// function of the network (restricted to the evidence, where there is some),
// with -prune and -eliminate as well. The references come from elsewhere:
// variable elimination or the manifest for small real networks, enumeration
// for seeded random ones. The counter's known abort is noted, not failed;
// without the counter's source the suite is skipped, saying so.
#include "counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Files.h"
#include "ScratchDir.h"
#include "batch.h"
#include "generator.h"
#include "manifest.h"
#include "partition.h"
#include "query.h"
#include "translation.h"

namespace oracle {
namespace {

namespace fs = std::filesystem;

// The counter works in doubles with a wide exponent: a few ulps per
// operation over these small networks stay far below this.
constexpr long double kTolerance = 1e-9L;
constexpr double kTimeoutSeconds = 120.0;
constexpr std::uint64_t kRandomSeeds = 10;

struct CounterCase {
  std::string network;  // a file of the shared folder, or empty for a random network
  bool evidence = false;
  std::uint64_t seed = 0;

  std::string identifier() const {
    const std::string stem = network.empty() ? "seed" + std::to_string(seed) : fs::path(network).stem().string();
    return stem + (evidence ? "_evidence" : "");
  }
};

void PrintTo(const CounterCase& c, std::ostream* out) { *out << c.identifier(); }

// Small real networks; those with an evidence file are counted with it too.
std::vector<CounterCase> realCases() {
  const std::vector<std::pair<const char*, bool>> networks{
      {"asia.uai", true},    {"cancer.uai", false}, {"earthquake.uai", false}, {"sachs.uai", false},
      {"survey.uai", false}, {"child.uai", true},   {"alarm.uai", true}};
  std::vector<CounterCase> cases;
  for (const auto& [name, hasEvidence] : networks) {
    cases.push_back({name, false, 0});
    if (hasEvidence) cases.push_back({name, true, 0});
  }
  return cases;
}

// Every other random network with random evidence.
std::vector<CounterCase> randomCases() {
  std::vector<CounterCase> cases;
  for (std::uint64_t seed = 1; seed <= kRandomSeeds; ++seed) cases.push_back({"", seed % 2 == 0, seed});
  return cases;
}

struct Input {
  std::string networkPath, evidencePath;
  std::vector<int> domains;
  Real z;
  long double tolerance = kTolerance;
  long double pruneAllowance = 0;  // what -prune may change, by the rows' rounding
  std::string source;              // where z comes from, for messages
};

// Writes a random network (and its evidence) into dir, or points at a real
// one; empty with a reason in `skip` when a real network cannot be used.
std::optional<Input> prepare(const CounterCase& c, const support::ScratchDir& dir, std::string& skip) {
  Input in;
  if (c.network.empty()) {
    const std::string text = generateUai(c.seed);
    in.networkPath = dir.file("network.uai");
    support::writeFile(in.networkPath, text);
    const Network net = parseUai(text);
    in.domains = net.domains;
    in.pruneAllowance = pruningDeviation(net);
    Evidence evidence;
    if (c.evidence) {
      const GeneratedEvidence generated = generateEvidence(c.seed, net.domains);
      in.evidencePath = dir.file("network.evid");
      support::writeFile(in.evidencePath, generated.text);
      evidence = generated.observations;
    }
    in.z = partitionByEnumeration(net, 1u << 22, evidence);
    in.source = "enumeration";
    return in;
  }
  in.networkPath = std::string(ZORBIN_NETWORKS_DIR) + "/" + c.network;
  if (!fs::exists(in.networkPath)) {
    skip = in.networkPath + " is absent";
    return std::nullopt;
  }
  const Network net = readUaiFile(in.networkPath);
  in.domains = net.domains;
  in.pruneAllowance = pruningDeviation(net);
  if (c.evidence) {
    const auto reference = evidenceReference(ZORBIN_NETWORKS_DIR, c.network);
    if (!reference) {
      skip = c.network + ": no evidence reference in the manifest";
      return std::nullopt;
    }
    in.evidencePath = reference->evidencePath;
    in.z = reference->z();
    in.tolerance = std::max(kTolerance, reference->relativePrecision());
    in.source = "the manifest";
    return in;
  }
  const auto z = partitionByElimination(net);
  if (!z) {
    skip = c.network + ": too wide for variable elimination";
    return std::nullopt;
  }
  in.z = *z;
  in.source = "variable elimination";
  return in;
}

class SharpSatCounts : public ::testing::TestWithParam<CounterCase> {};

TEST_P(SharpSatCounts, CountIsThePartitionFunction) {
  if (!fs::exists(std::string(ZORBIN_COUNTER_SOURCE_DIR) + "/build.sh"))
    GTEST_SKIP() << ZORBIN_COUNTER_SOURCE_DIR << " is absent: the counts by SharpSAT-TD are skipped";
  ASSERT_TRUE(fs::exists(std::string(ZORBIN_COUNTER_DIR) + "/sharpSAT"))
      << "the counter is not built in " << ZORBIN_COUNTER_DIR << " (the test counter_build builds it)";
  const CounterCase& c = GetParam();
  support::ScratchDir dir("zorbin-counter-" + c.identifier());
  std::string skip;
  const std::optional<Input> in = prepare(c, dir, skip);
  if (!in) GTEST_SKIP() << skip;

  // Each option set once more with -prune where there is evidence (the
  // probability of the evidence must not change), and a contrasting pair of
  // them with -eliminate N, from nothing eliminated to everything, whose
  // empty CNF leaves the answer to the forced variables of the constant factor.
  std::vector<TranslatorOptions> variants;
  for (bool prune : {false, true})
    for (TranslatorOptions options : meaningPreservingOptions())
      if (!prune || c.evidence) {
        options.mcc = true;
        options.evidence = c.evidence;
        options.prune = prune;
        variants.push_back(options);
      }
  const std::vector<TranslatorOptions> basic = meaningPreservingOptions();
  for (long long limit : {0LL, 64LL, 1LL << 30})
    for (TranslatorOptions options : {basic.front(), basic.back()}) {
      options.mcc = true;
      options.evidence = c.evidence;
      options.eliminate = limit;
      variants.push_back(options);
    }
  int counted = 0, aborted = 0;
  for (const TranslatorOptions& options : variants) {
    const Translation t =
        translate(ZORBIN_BINARY, in->networkPath, dir.path(), in->domains, options, 60.0, in->evidencePath);
    if (!t.error.empty()) {
      ADD_FAILURE() << options.label() << ": " << t.error << "\n  command: " << t.command;
      continue;
    }
    const CounterResult result =
        countWithSharpSat(ZORBIN_COUNTER_DIR, dir.file("out.cnf"), dir.path(), kTimeoutSeconds);
    using Status = CounterResult::Status;
    if (result.status == Status::KnownFault) {
      ++aborted;
      std::cout << "[ NOTE     ] " << options.label() << ": the counter aborted (its known stoi fault)\n";
      continue;
    }
    if (result.status != Status::Counted) {
      ADD_FAILURE() << options.label() << ": the counter "
                    << (result.status == Status::TimedOut ? "timed out" : "gave no count")
                    << "\n  command: " << t.command << "\n  counter said:\n"
                    << result.console.substr(0, 3000);
      continue;
    }
    ++counted;
    const long double tolerance = std::max(in->tolerance, allowedRelativeError(t.weights, kTolerance)) +
                                  (options.leavesVariablesOut() ? in->pruneAllowance : 0);
    EXPECT_TRUE(agreesWithin(result.count, in->z, tolerance))
        << options.label() << ": SharpSAT-TD counts " << result.count.str() << ", Z = " << in->z.str() << " ("
        << in->source << "), relative difference " << static_cast<double>(relativeDifference(result.count, in->z))
        << ", allowed " << static_cast<double>(tolerance) << "\n  command: " << t.command;
  }
  // Nothing checked is no pass.
  if (counted == 0 && aborted > 0) GTEST_SKIP() << "the counter aborted on every option set (its known fault)";
}

// -query pr answers the same, whichever engine: the one that suits the
// network (elimination on these) and the counter forced.
TEST_P(SharpSatCounts, QueryPrIsThePartitionFunction) {
  if (!fs::exists(std::string(ZORBIN_COUNTER_SOURCE_DIR) + "/build.sh"))
    GTEST_SKIP() << ZORBIN_COUNTER_SOURCE_DIR << " is absent: -query pr by SharpSAT-TD is skipped";
  const CounterCase& c = GetParam();
  support::ScratchDir dir("zorbin-counter-query-" + c.identifier());
  std::string skip;
  const std::optional<Input> in = prepare(c, dir, skip);
  if (!in) GTEST_SKIP() << skip;
  for (const char* engine : {"elimination", "counter", "circuit"}) {
    std::vector<std::string> argv{ZORBIN_BINARY,
                                  "-i",
                                  in->networkPath,
                                  "-query",
                                  "pr",
                                  "-o",
                                  dir.file("answer"),
                                  "-engine",
                                  engine,
                                  "-counter",
                                  std::string(ZORBIN_COUNTER_DIR) + "/sharpSAT",
                                  "-compiler",
                                  std::string(ZORBIN_COUNTER_DIR) + "/sharpSAT-ddnnf"};
    if (!in->evidencePath.empty()) argv.insert(argv.end(), {"-evid", in->evidencePath});
    const support::ProcessResult run = support::runProgram(argv, kTimeoutSeconds);
    if (run.exitStatus == 5 && run.err.find("known fault") != std::string::npos) {
      std::cout << "[ NOTE     ] -engine " << engine << ": the counter aborted (its known stoi fault)\n";
      continue;
    }
    // Elimination refuses tables whose magnitudes it cannot multiply exactly.
    if (run.exitStatus == 5 && std::string(engine) == "elimination" && run.err.find("magnitudes") != std::string::npos)
      continue;
    ASSERT_EQ(run.exitStatus, 0) << engine << ": " << run.err;
    std::istringstream answer(support::readFile(dir.file("answer")));
    std::string task, number;
    answer >> task >> number;
    const long double log10 = std::strtold(number.c_str(), nullptr);  // "-inf" too, which >> refuses
    EXPECT_EQ(task, "PR");
    const long double want = in->z.log10Abs();
    const long double tolerance = std::max(in->tolerance, kTolerance) / std::log(10.0L);
    EXPECT_TRUE(in->z.isZero() ? std::isinf(log10) : std::fabs(log10 - want) <= tolerance)
        << "-engine " << engine << ": log10 " << static_cast<double>(log10) << ", of Z " << static_cast<double>(want)
        << " (" << in->source << ")";
  }
}

// Random Bayesian and Markov networks with random evidence, against enumeration.
TEST(SharpSatQueries, QueryPrByTheCounterIsEnumeration) {
  if (!fs::exists(std::string(ZORBIN_COUNTER_SOURCE_DIR) + "/build.sh"))
    GTEST_SKIP() << ZORBIN_COUNTER_SOURCE_DIR << " is absent: -query pr by SharpSAT-TD is skipped";
  const QueryCoverage coverage = checkRandomQueries(
      {ZORBIN_BINARY, "pr", {"-engine", "counter", "-counter", std::string(ZORBIN_COUNTER_DIR) + "/sharpSAT"}, 40});
  EXPECT_GT(coverage.answered, 20);
}

// The circuit engine forced, for both queries, against enumeration.
TEST(SharpSatQueries, QueriesByTheCircuitAreEnumeration) {
  if (!fs::exists(std::string(ZORBIN_COUNTER_SOURCE_DIR) + "/build.sh"))
    GTEST_SKIP() << ZORBIN_COUNTER_SOURCE_DIR << " is absent: the circuit engine is skipped";
  const std::vector<std::string> engine{"-engine", "circuit", "-compiler",
                                        std::string(ZORBIN_COUNTER_DIR) + "/sharpSAT-ddnnf"};
  const QueryCoverage pr = checkRandomQueries({ZORBIN_BINARY, "pr", engine, 30});
  EXPECT_GT(pr.answered, 15);
  const QueryCoverage mar = checkRandomQueries({ZORBIN_BINARY, "mar", engine, 30});
  EXPECT_GT(mar.answered, 15);
  EXPECT_GT(mar.impossibleEvidence, 0);
  EXPECT_GT(mar.subsets, 0);
  EXPECT_GT(mar.barrenAsked, 0);
}

// Subnormal weights reach the counter and the compiler lifted into the normal
// range, which their readers take; a table no power of two can lift is
// refused with its reason before either runs, never handed to them.
TEST(SharpSatQueries, SubnormalWeightsAreLiftedOrRefused) {
  if (!fs::exists(std::string(ZORBIN_COUNTER_SOURCE_DIR) + "/build.sh"))
    GTEST_SKIP() << ZORBIN_COUNTER_SOURCE_DIR << " is absent: subnormal weights by SharpSAT-TD are skipped";
  const std::vector<std::string> counter{"-engine", "counter", "-counter",
                                         std::string(ZORBIN_COUNTER_DIR) + "/sharpSAT"};
  const std::vector<std::string> circuit{"-engine", "circuit", "-compiler",
                                         std::string(ZORBIN_COUNTER_DIR) + "/sharpSAT-ddnnf"};
  // The counter answers pr only.
  checkEdgeNumberNetworks(ZORBIN_BINARY, {"subnormal"}, {circuit});
  support::ScratchDir dir("zorbin-subnormal");
  const std::string subnormal = dir.write("subnormal.uai", edgeNumberNetwork("subnormal"));
  // One table whose weights span more than a power of two can lift into
  // the normal range (1e300 beside 5e-324), without a zero that would rule
  // a value, and the span with it, out first.
  const std::string wide = dir.write("wide.uai", "MARKOV\n2\n2 2\n1\n2 0 1\n4 1e300 1e-300 5e-324 1\n");
  std::vector<std::string> argv = {ZORBIN_BINARY, "-q", "-i", subnormal, "-query", "pr"};
  argv.insert(argv.end(), counter.begin(), counter.end());
  const support::ProcessResult counted = support::runProgram(argv, 60.0);
  EXPECT_EQ(counted.exitStatus, 0) << counted.err;
  EXPECT_EQ(counted.out, "P(evidence) = 0.125  (log10 -0.9030899869919435)\n");
  for (const std::vector<std::string>& engine : {counter, circuit}) {
    argv = {ZORBIN_BINARY, "-i", wide, "-query", "pr"};
    argv.insert(argv.end(), engine.begin(), engine.end());
    const support::ProcessResult refused = support::runProgram(argv, 60.0);
    EXPECT_EQ(refused.exitStatus, 5) << refused.err;
    EXPECT_NE(refused.err.find("below 2^-1022, which they cannot read"), std::string::npos) << refused.err;
  }
}

// Rows of evidence, hard and soft, on a circuit compiled once (each row only
// weighs its indicators), and by the counter, one count per row.
TEST(SharpSatQueries, EveryRowByTheCircuitAndTheCounterIsEnumeration) {
  if (!fs::exists(std::string(ZORBIN_COUNTER_SOURCE_DIR) + "/build.sh"))
    GTEST_SKIP() << ZORBIN_COUNTER_SOURCE_DIR << " is absent: rows by the circuit and the counter are skipped";
  const std::vector<std::string> circuit{"-engine", "circuit", "-compiler",
                                         std::string(ZORBIN_COUNTER_DIR) + "/sharpSAT-ddnnf"};
  for (const char* query : {"pr", "mar"}) {
    const BatchCoverage coverage = checkRandomBatches({ZORBIN_BINARY, query, circuit, {1, 2}, 18});
    EXPECT_GT(coverage.rows, 60);
    EXPECT_GT(coverage.softRows, 0);
    EXPECT_GT(coverage.impossibleRows, 0);
  }
  const BatchCoverage counted = checkRandomBatches(
      {ZORBIN_BINARY, "pr", {"-engine", "counter", "-counter", std::string(ZORBIN_COUNTER_DIR) + "/sharpSAT"}, {2}, 5});
  EXPECT_GT(counted.rows, 20);
  EXPECT_GT(counted.softRows, 0);
}

std::string caseName(const ::testing::TestParamInfo<CounterCase>& info) { return info.param.identifier(); }

INSTANTIATE_TEST_SUITE_P(Shared, SharpSatCounts, ::testing::ValuesIn(realCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Random, SharpSatCounts, ::testing::ValuesIn(randomCases()), caseName);

}  // namespace
}  // namespace oracle
