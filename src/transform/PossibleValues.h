// PossibleValues: the values that the evidence and the tables' zeros rule
// out, gone before elimination makes any table. A value x of a variable X is
// impossible when some table is 0 at every entry where X = x and its other
// variables take values still possible: no assignment of non-zero weight
// gives X that value. Taking x away can make values of X's neighbours
// impossible in turn, so the tables with zeros are revised until none
// changes (as constraint solvers propagate table constraints, an entry
// allowed where its weight is not 0). Every answer stays what it was: an
// impossible value adds nothing to any sum, its marginal is 0 and no
// explanation of non-zero probability takes it. On pedigree networks an
// observed genotype rules out most of its relatives' values, and the tables
// over them shrink by the product of what each of their variables lost.
//
// The network is then rebuilt over the values left, each variable's values
// renumbered in their order; the states' names stay those of the values as
// read (the answers are mapped back to them through `kept` before anything
// names a state).
#pragma once

#include <vector>

#include "model/Problem.h"
#include "transform/Conditioning.h"
#include "write/Report.h"

struct ValueRestriction {
  // Per variable id, the values left, as numbered when read; empty where every value is left.
  std::vector<std::vector<int>> kept;
  std::vector<int> sizesAsRead;  // per variable id, its number of values as read
  long long values = 0;          // of the variables not pruned, before
  long long valuesRemoved = 0;
  long long variablesNarrowed = 0;
  long long tablesRevised = 0;  // revisions, each one pass over a table's entries
  bool impossible = false;      // a variable has no value left: every assignment has weight 0
  bool stoppedEarly = false;    // the revisions' work ran out; what was removed is still impossible
};

// Finds the impossible values of the variables of `problem` (conditioned, its
// cubes its entries), within a bound on the entries visited, and rebuilds
// `problem` without them. Pruned variables keep their values. A problem with
// a variable left without values is left as it is, `impossible` said.
ValueRestriction restrictToPossibleValues(Problem& problem);

// The step: restrictToPossibleValues and its report.
ValueRestriction restrictToPossibleValues(Problem& problem, ReportSink& report);

// Conditions `problem`, rebuilt by `restriction`, on every variable left
// with one value, as if observed: conditioning takes it out of its tables,
// where eliminating it would join its neighbours into one. Sets
// `certain[id]` (sized for every variable) to that value as numbered when read.
ConditioningReport conditionOnSingleValues(Problem& problem, const ValueRestriction& restriction,
                                           std::vector<int>& certain);

// `values` (per variable id, numbered over the values left) as numbered when read.
void mapValuesBack(const ValueRestriction& restriction, std::vector<int>& values);

// `marginal` of variable `variable` (over the values left) over the values as
// read: 0 at every value removed.
std::vector<double> marginalAsRead(const ValueRestriction& restriction, int variable,
                                   const std::vector<double>& marginal);
