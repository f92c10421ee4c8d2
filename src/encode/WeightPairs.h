// WeightPairs: how the weights of one table are written so that the count
// stays exact.
//
// A weight variable v of weight w is free wherever its cubes do not hold, and
// there its pair must weigh w + (1 - w) = 1. In doubles, 1 - w loses the 1 once
// |w| reaches 2^53 (and rounds by more than one unit of 1 for w < -1), so such
// a table is scaled by a power of two, exact and carried by the constant
// factor, until every weight lies within (-1, 1), where every pair sums to 1
// within one rounding. A table whose
// weights span too wide a range for any one scale instead makes its weight
// variables exclusive (at most one holds, as exactly one of its groups does),
// which fixes every weight variable and lets each pair be (w, 1). With the
// implicit weight, a table whose ratios would not pair exactly keeps the
// classical form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/Cpt.h"

struct TableWeighting {
  static constexpr size_t noGroup = SIZE_MAX;
  size_t implicit = noGroup;  // the group left out of the CNF
  double divisor = 1.0;       // its weight, which divides the others
  int scaleExponent = 0;      // written weights are multiplied by 2^-scaleExponent
  bool exclusive = false;     // at-most-one clauses; pairs (w, 1)

  double positive(double weight) const;
  double negative(double positive) const { return exclusive ? 1.0 : 1.0 - positive; }
};

// Whether the doubles w and 1 - w sum to 1 within one rounding of 1.
bool pairSumsToOne(double weight);

// The non-zero group with the most cubes, the earliest on a tie: the one the
// implicit strategy leaves out of the CNF. noGroup when every weight is zero.
size_t mostFrequentWeight(const TableGroups& groups);

// The weighting of a table, leaving the group `implicitCandidate` out of the
// CNF when its ratios pair exactly (noGroup: the classical form).
TableWeighting chooseTableWeighting(const TableGroups& groups, size_t implicitCandidate);

// `weighting`, or, where it would write a subnormal weight (below 2^-1022,
// which counters' readers refuse: SharpSAT-TD's std::stod throws), the
// exclusive weighting scaled by the power of two that lifts every weight
// into the normal range, when the table's span lets one; unchanged when not.
TableWeighting avoidingSubnormalWeights(const TableGroups& groups, TableWeighting weighting);
