// zorbin's answers to -query on random networks with random evidence, checked
// against enumeration: the probability of the evidence to 1e-9 relative, and
// every marginal asked for to 1e-9 absolute, including networks whose
// evidence has probability 0 (mar must refuse them and write nothing),
// barren variables asked for, and lists of a few variables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

struct QueryCheck {
  std::string binary;               // zorbin
  std::string query;                // "pr" or "mar"
  std::vector<std::string> engine;  // e.g. {"-engine", "counter", "-counter", PATH}
  std::uint64_t seeds = 100;
};

// What the seeds went through, for a suite to require that they reached it.
struct QueryCoverage {
  int answered = 0;
  int impossibleEvidence = 0;  // evidence of probability 0
  int refused = 0;             // the engine cannot answer: magnitudes too far apart, or the counter's known abort
  int subsets = 0;             // mar: with a list of variables
  int barrenAsked = 0;         // mar: a variable in no table but its own, unobserved, without children
  int conditioned = 0;         // pr: summed over the branches of a cutset, as the report says
};

// Runs the check, reporting each failing seed (a few at most) as a test failure.
QueryCoverage checkRandomQueries(const QueryCheck& check);

// zorbin's most probable explanations (-query mpe; with `marginalMap`,
// -query map: of a few variables named in an order of their own) on `seeds`
// random networks with random evidence, against enumeration: the
// explanation agrees with the evidence, its value (the product of the
// tables at it, or for map P(q, e), computed here) is the largest there is
// (1e-9 relative), and the probability printed is that value; evidence of
// probability 0 is refused with status 3 and no result file; a refusal for
// magnitudes too far apart is counted. `engine` goes after the query's
// options. Failures are reported as test failures.
QueryCoverage checkRandomExplanations(const std::string& binary, std::uint64_t seeds, bool marginalMap,
                                      const std::vector<std::string>& engine = {});

// Small networks whose numbers, not their size, turn the fast elimination
// away, by name: "wide", a table whose entries span more than doubles hold
// (subnormal entries beside 1e300); "subnormal", subnormal entries in tables
// a power of two can lift; "negative", tiny negative entries (rounding noise
// in published files). Their UAI text.
std::string edgeNumberNetwork(const std::string& name);

// zorbin's answers on the edge-number networks named in `networks`: each
// engine of `engines` (its options) must answer pr and mar under a few
// evidence sets, equal to enumeration; failures are reported as test
// failures. Returns the answers checked.
int checkEdgeNumberNetworks(const std::string& binary, const std::vector<std::string>& networks,
                            const std::vector<std::vector<std::string>>& engines);

}  // namespace oracle
