// ConditionedElimination: the probability of the evidence, and marginals,
// where summing the network out would need a table larger than memory
// holds. A few variables,
// the cutset, are given each assignment in turn; each branch, conditioned on
// it, loses the values that its zeros then rule out (on a pedigree a
// genotype given to one member rules out many of its relatives'), and is
// summed out by elimination within its share of the memory. The branches'
// sums add up to the whole, and their marginals, weighed by those sums, to
// the marginals.
//
// The cutset is chosen greedily on the scopes alone: the variable that the
// largest tables of the min-fill order share most, then the next on what
// is left, until the order's largest table fits. Conditioning trades memory
// for time, since each branch costs about what the order on the rest does:
// a cutset whose branches would make more entries in all than `maxWork` is
// not tried, and the caller answers otherwise.
//
// Branches are independent and run on threads, each with its own copy of
// the network; their sums are added in the branches' order, so that the
// answer is the same whatever the threads do.
#pragma once

#include <string>
#include <vector>

#include "StopRequest.h"
#include "model/Problem.h"
#include "model/ScaledProduct.h"

struct ConditionedSum {
  bool answered = false;
  ScaledProduct total;                        // the partition function, the problem's constant factor included
  std::vector<int> cutset;                    // variable ids, as chosen
  long long branches = 0;                     // assignments of the cutset
  long long ruledOut = 0;                     // branches in which some variable had no value left: they add 0
  long long largestPlanned = 0;               // entries of the largest table the order on what the cutset leaves makes
  double plannedEntries = 0;                  // of the products of every branch, as the order on the scopes foresees
  std::string whyNot;                         // when not answered
  std::vector<std::vector<double>> marginal;  // marginals: per variable id, empty for one not asked about
};

struct ConditioningLimits {
  long long maxEntries = 0;    // of any table a branch makes
  long long budgetBytes = -1;  // of the tables a branch holds at once, split between the threads; -1: none
  double maxWork = 0;          // entries of all the branches' products
  int threads = 1;
};

// Sums `problem` (conditioned on its evidence, its cubes its entries) out by
// conditioning on a cutset; not answered, with the reason, when no cutset
// within the limits makes the tables fit or a branch does not sum out.
ConditionedSum sumByConditioning(const Problem& problem, const ConditioningLimits& limits, StopFlag stop = nullptr);

// The same with the posterior marginals of the variables flagged in `asked`
// (none of them observed), each the branches' marginals weighed by their
// probabilities of the evidence; a variable of the cutset, or left with
// one value in a branch, takes that value there. Every branch makes its
// tables within `maxEntries`.
ConditionedSum marginalsByConditioning(const Problem& problem, const std::vector<char>& asked,
                                       const ConditioningLimits& limits, StopFlag stop = nullptr);
