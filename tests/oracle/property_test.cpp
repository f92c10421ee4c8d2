// zorbin on random networks: for every meaning-preserving option combination,
// in both output formats, with and without random evidence, the weighted
// model count of its CNF times its constant factor must equal the network's
// partition function (restricted to the evidence), computed here by
// enumeration. Conditioning on one more value through the variable map must
// give the partition function restricted to that value as well.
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

class RandomNetworks : public ::testing::TestWithParam<TranslatorOptions> {};

TEST_P(RandomNetworks, CountTimesConstantIsThePartitionFunction) {
    const TranslatorOptions options = GetParam();
    ScratchDir dir("zorbin-property-" + options.identifier());
    int failures = 0;

    const std::uint64_t seeds = seedCount();
    for (std::uint64_t seed = 1; seed <= seeds && failures < kMaxReportedFailures; ++seed) {
        const std::string text = generateUai(seed);
        const std::string stem = dir.file("seed-" + std::to_string(seed));
        const std::string netPath = stem + ".uai", evidencePath = stem + ".evid";  // removed unless the seed fails
        writeFile(netPath, text);
        const Network net = parseUai(text);
        Evidence evidence;
        if (options.evidence) {
            const GeneratedEvidence generated = generateEvidence(seed, net.domains);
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
            const CountResult r = weightedModelCount(t.cnf, t.weights);
            const Real got = r.count * *t.weights.constant;
            const long double tol = allowedRelativeError(t.weights, kTolerance);
            if (!agreesWithin(got, z, tol)) {
                problem << "count x c = " << r.count.str() << " x " << t.weights.constant->str() << " = " << got.str()
                        << ", Z = " << z.str() << " (relative difference " << static_cast<double>(relativeDifference(got, z))
                        << ", allowed " << static_cast<double>(tol) << ")";
            } else if (!net.domains.empty() && !z.isZero()) {
                // One more variable fixed to one value through the map.
                const int var = static_cast<int>(seed % net.domains.size());
                const int dom = net.domains[static_cast<std::size_t>(var)];
                const int val = static_cast<int>((seed / net.domains.size()) % static_cast<std::uint64_t>(dom));
                Cnf conditioned = t.cnf;
                for (int lit : t.valueLiterals[static_cast<std::size_t>(var)][static_cast<std::size_t>(val)])
                    conditioned.clauses.push_back({lit});
                evidence.push_back({var, val});
                const Real zGiven = partitionByEnumeration(net, 1u << 22, evidence);
                const Real gotGiven = weightedModelCount(conditioned, t.weights).count * *t.weights.constant;
                if (!agreesWithin(gotGiven, zGiven, tol))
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
}

INSTANTIATE_TEST_SUITE_P(AllOptions, RandomNetworks, ::testing::ValuesIn(everyVariant()),
                         [](const auto& info) { return info.param.identifier(); });

}  // namespace
}  // namespace oracle
