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

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "generator.h"
#include "partition.h"
#include "runner.h"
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

// Both zero, or within the tolerance; a Z of 0 must give an exact 0.
bool matches(const Real& got, const Real& want, long double tolerance) {
    if (want.isZero() || got.isZero()) return got.isZero() && want.isZero();
    return relativeDifference(got, want) <= tolerance;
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

// Which random networks a suite translates, and how much of them it observes.
struct NetworkSource {
    std::string (*generate)(std::uint64_t seed, const GeneratorOptions& options);
    int observedPercent;
};

// Translates the networks of seeds 1 to seedCount() with `options` and checks
// every count against enumeration.
void checkRandomNetworks(const TranslatorOptions& options, const NetworkSource& source, const std::string& suite) {
    ScratchDir dir("zorbin-" + suite + "-" + options.identifier());
    int failures = 0;
    long long variablesPruned = 0, tablesKeptForRowSums = 0;

    const std::uint64_t seeds = seedCount();
    for (std::uint64_t seed = 1; seed <= seeds && failures < kMaxReportedFailures; ++seed) {
        const std::string text = source.generate(seed, GeneratorOptions{});
        const std::string stem = dir.file("seed-" + std::to_string(seed));
        const std::string netPath = stem + ".uai", evidencePath = stem + ".evid";  // removed unless the seed fails
        writeFile(netPath, text);
        const Network net = parseUai(text);
        Evidence evidence;
        if (options.evidence) {
            const GeneratedEvidence generated = generateEvidence(seed, net.domains, source.observedPercent);
            writeFile(evidencePath, generated.text);
            evidence = generated.observations;
        }

        std::ostringstream problem;
        const Translation t =
            translate(ZORBIN_BINARY, netPath, dir.path(), net.domains, options, 30.0, evidencePath);
        const Real z = partitionByEnumeration(net, 1u << 22, evidence);
        if (!t.error.empty()) {
            problem << "zorbin output unusable: " << t.error;
        } else {
            variablesPruned += reported(t.run.console, "c Number of variables pruned: ");
            tablesKeptForRowSums += reported(t.run.console, "c Number of tables kept because their rows do not sum to 1: ");
            const CountResult r = weightedModelCount(t.cnf, t.weights);
            const Real got = r.count * *t.weights.constant;
            const long double tol = allowedRelativeError(t.weights, kTolerance);
            if (!matches(got, z, tol)) {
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
                if (!matches(gotGiven, zGiven, tol))
                    problem << "with variable " << var << " = " << val << " through the map: count x c = "
                            << gotGiven.str() << ", Z = " << zGiven.str();
            }
        }
        if (!problem.str().empty()) {
            ++failures;
            for (const char* ext : {".cnf", ".weights", ".map"}) {  // the outputs, for the post-mortem
                try {
                    writeFile(stem + ext, readFile(dir.file(std::string("out") + ext)));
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
    if (options.prune && failures == 0) {  // the seeds must reach what -prune does
        EXPECT_GT(variablesPruned, 0) << "no seed pruned a variable";
        EXPECT_GT(tablesKeptForRowSums, 0) << "no seed kept a table for its rows";
    }
}

class RandomNetworks : public ::testing::TestWithParam<TranslatorOptions> {};

TEST_P(RandomNetworks, CountTimesConstantIsThePartitionFunction) {
    checkRandomNetworks(GetParam(), {generateUai, 40}, "property");
}

INSTANTIATE_TEST_SUITE_P(AllOptions, RandomNetworks, ::testing::ValuesIn(everyVariant()),
                         [](const auto& info) { return info.param.identifier(); });

// Fewer observed variables than in the networks above, so that much is pruned.
class RandomBayesianNetworks : public ::testing::TestWithParam<TranslatorOptions> {};

TEST_P(RandomBayesianNetworks, CountTimesConstantIsTheProbabilityOfTheEvidence) {
    checkRandomNetworks(GetParam(), {generateBayesianNetwork, 20}, "bayesian");
}

INSTANTIATE_TEST_SUITE_P(AllOptions, RandomBayesianNetworks, ::testing::ValuesIn(bayesianVariants()),
                         [](const auto& info) { return info.param.identifier(); });

}  // namespace
}  // namespace oracle
