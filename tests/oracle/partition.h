// Partition function of a network read straight from UAI text, computed
// without any CNF: by plain enumeration of joint assignments (the reference
// for small random networks) and by variable elimination (for real networks
// of small induced width).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "real.h"

namespace oracle {

struct Table {
  std::vector<int> scope;            // as listed, a variable may repeat
  std::vector<long double> entries;  // row-major, last scope variable fastest
};

struct Network {
  bool bayes = false;
  std::vector<int> domains;
  std::vector<Table> tables;
};

// Throws std::runtime_error on malformed text or inconsistent sizes.
Network parseUai(const std::string& text);
Network readUaiFile(const std::string& path);

// Whether a table has a negative entry: such weights make no probabilities,
// and queries on them are not checked.
bool hasNegativeEntry(const Network& net);

// Number of joint assignments (product of the domain sizes), saturating.
std::uint64_t jointAssignmentCount(const Network& net);

// (variable, value) pairs that a joint assignment must agree with.
using Evidence = std::vector<std::pair<int, int>>;

// Sum over all joint assignments (that agree with the evidence) of the
// product of the table entries. Throws std::length_error when there are more
// than maxAssignments joint assignments.
Real partitionByEnumeration(const Network& net, std::uint64_t maxAssignments = 1u << 22, const Evidence& evidence = {});

// The product of the table entries at the joint assignment `values` (a
// value per variable).
Real productAt(const Network& net, const std::vector<int>& values);

// The largest such product over the joint assignments that agree with the
// evidence (0 when none is above 0): the most probable explanation's value.
// Throws std::length_error as partitionByEnumeration does.
Real largestProductByEnumeration(const Network& net, std::uint64_t maxAssignments, const Evidence& evidence);

// The largest over the assignments q of `variables` of P(q, evidence), every
// other variable summed out: marginal MAP's value. Throws std::length_error
// as partitionByEnumeration does.
Real largestMarginalByEnumeration(const Network& net, std::uint64_t maxAssignments, const Evidence& evidence,
                                  const std::vector<int>& variables);

// The same sum by variable elimination (greedy min-fill order). Empty when an
// intermediate factor would exceed maxFactorEntries.
std::optional<Real> partitionByElimination(const Network& net, std::size_t maxFactorEntries = 1u << 21);

// How far the count of a pruned translation may lie from the whole network's:
// a table may be left out with a variable when it sums to 1 over it within
// 1e-6 (printed probabilities are rounded), and summing it out multiplies by
// those sums, so the largest deviation of each such table (over any variable
// it lists once), added up, bounds the relative change.
long double pruningDeviation(const Network& net);

}  // namespace oracle
