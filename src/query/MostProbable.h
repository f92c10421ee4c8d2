// MostProbable: the most probable explanation (MPE), the assignment of every
// variable that maximises the product of the tables, the observed variables
// at their values, and that product, P(x, e); and marginal MAP, the most
// probable assignment q of a few variables, every other one summed out,
// and P(q, e), by the same elimination with the sums first. Variable elimination with max
// in place of sum, on the kernels and the order the sums use: each bucket's
// product is maximised over its variable, kept at the unit scale with its
// power of two aside, and passed on; then, back down the order, each
// variable takes the value that maximises its bucket's product given the
// values already chosen for the variables its bucket holds, its lowest such
// value on a tie, so that the same network always gives the same
// explanation. The probability reported is not the elimination's but the
// product of the tables' entries, as read, at the explanation.
#pragma once

#include <string>
#include <vector>

#include "StopRequest.h"
#include "model/Problem.h"
#include "model/ScaledProduct.h"

struct MostProbableExplanation {
  bool answered = false;
  std::string whyNot;       // when not answered
  bool overLimit = false;   // why: the limit on a table's entries
  bool impossible = false;  // the evidence has probability 0: no explanation
  std::vector<int> values;  // per variable id: its value in the explanation (those maximised, and observed)
  ScaledProduct value;      // the elimination's largest product: P(x, e), or for marginal MAP P(q, e)
};

// The explanation of `problem`, conditioned on `evidence` (the observed
// variables out of its tables), of the variables flagged in `maximised` (per
// variable id; empty: every one, the MPE), the others summed out first
// (marginal MAP), within tables of `maxEntries` entries.
MostProbableExplanation explainByElimination(const Problem& problem, const std::vector<Problem::Observation>& evidence,
                                             const std::vector<char>& maximised, long long maxEntries,
                                             StopFlag stop = nullptr);

// The entries of the products that elimination with max makes explaining
// `problem` (conditioned) within tables of `maxEntries` entries, in the
// order it takes; -1 when it cannot within them.
long long plannedExplanationEntries(const Problem& problem, long long maxEntries);

// The product of the tables of `network` (as read, evidence aside) and its
// constant factor at the assignment `values` (per variable id).
ScaledProduct probabilityAt(const Problem& network, const std::vector<int>& values);

// A change of one variable's value that makes an assignment more probable.
struct SingleChange {
  int variable = -1;  // -1: none does
  int value = 0;
  double log10Gain = 0.0;  // of the assignment's probability
};

// The change of one variable not `fixed` (per variable id) that raises the
// probability of `values` in `network` the most, by more than a relative
// `tolerance` per table of the variable; none at an optimum. A claimed
// optimum that fails this is none, at no more cost than a pass over the
// tables per value.
SingleChange bestSingleChange(const Problem& network, const std::vector<int>& values, const std::vector<char>& fixed,
                              double tolerance);
