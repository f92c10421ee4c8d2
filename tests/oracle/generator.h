// Seeded random UAI networks aimed at the corners of the format: domain sizes
// 0 to 5, tables over no variable, a variable listed twice in one scope, zeros
// written several ways, repeated and all-equal weights, weights above 1,
// weights from 1e-300 to 1e300 (within a table too) and negative weights,
// decimals with many digits and exponent notation, both headers, and every
// kind of blank between tokens. Networks stay small enough to enumerate.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace oracle {

struct GeneratorOptions {
  std::uint64_t maxJointAssignments = 5000;
  int maxVariables = 8;
  int maxTables = 8;
  std::uint64_t maxTableEntries = 400;
  bool markovHeader = false;  // a Bayesian network written under the MARKOV header
};

std::string generateUai(std::uint64_t seed, const GeneratorOptions& options = {});

// A seeded Bayesian network: a table per variable, its child last and its
// parents among the variables before it, each row an exact decimal
// distribution. Now and then it breaks the pattern: a variable without a
// table or with two, a parent from anywhere (a cycle, or the child twice), a
// table whose rows do not sum to 1, a table over no variable, a domain of 0.
// Its header is BAYES unless options.markovHeader.
std::string generateBayesianNetwork(std::uint64_t seed, const GeneratorOptions& options = {});

// A seeded Bayesian network without exception to the pattern, as the formats
// that name variables state one: every variable has 1 to 4 states and one
// table, its parents (0 to 3, distinct) among the variables declared before
// it in random order, each row an exact decimal distribution written in one
// of the number notations of the UAI generator.
struct BayesianNetwork {
  std::vector<int> domains;
  std::vector<std::vector<int>> parents;          // per variable, in the order its table lists them
  std::vector<std::vector<std::string>> entries;  // per variable, row-major over (parents..., variable)
};

BayesianNetwork generateStrictBayesianNetwork(std::uint64_t seed, const GeneratorOptions& options = {});

// The network as UAI text: BAYES, the variables in order, one table per
// variable in order, its scope the parents as listed and then the variable.
std::string uaiText(const BayesianNetwork& network);

// The network a query check asks, seed by seed: a Markov network
// (generateUai), a Bayesian network, one under the MARKOV header, and one
// seed in five a Bayesian network whose tables are mostly zeros.
std::string generateQueryNetwork(std::uint64_t seed);

// A seeded evidence file for a network with these domains: a random subset
// of the variables with values, written in one of the three dialects (with a
// sample count, without, or one "v x" pair per line), sometimes repeating an
// observation. Each variable is observed with the given chance in percent.
// observations lists what the file says, in its order.
struct GeneratedEvidence {
  std::string text;
  std::vector<std::pair<int, int>> observations;
};

GeneratedEvidence generateEvidence(std::uint64_t seed, const std::vector<int>& domains, int observedPercent = 40);

}  // namespace oracle
