// Pruning: the part of the network that the probability of the evidence does
// not depend on, summed out before anything is encoded (after conditioning,
// the second step of -prune).
//
// A variable that appears in exactly one table, once, sums out with that
// table to a factor 1 when the table sums to 1 over it for every assignment of
// its other variables (within Cpt::rowSumTolerance): in a Bayesian network,
// a child that is neither observed nor an ancestor of an observed variable,
// whatever the header says and wherever the child stands in the scope. Both
// go; the table's other variables then appear in one table fewer, and the
// rule is applied again until nothing changes. A variable left in no table
// at all sums out to a factor of its number of values, which goes into the
// constant factor. The count of what remains is still the partition function
// restricted to the evidence, to within the tolerance of the sums; queries on
// other variables are not answered by it. Pruned variables get no Boolean
// variable and no literal in the map.
//
// A query wants the answer exact for the tables as read: there a table goes
// with its variable only after the constant its rows sum to has gone into
// the constant factor, and rows that sum to different numbers leave a table
// of their sums over the other variables, as elimination would. A query can
// also keep variables it asks about, which are then never pruned, or have
// each pruned table recorded as the conditional it is, for marginals of the
// pruned variables (see PrunedMarginals).
#pragma once

#include <vector>

#include "model/Problem.h"
#include "transform/DenseTable.h"
#include "write/Report.h"

struct PruningReport {
  long long variablesSummedOut = 0;  // each with the one table that sums to 1 over it
  long long tablesSummedOut = 0;
  long long tablesOfSums = 0;        // replaced by their sums over the variable, which differ
  long long variablesInNoTable = 0;  // summed out as their number of values
};

// A pruned variable's table as it stood when the variable went, each row
// divided by its sum: the variable's distribution given the table's other
// variables. A variable in no table gets the uniform one over itself.
struct PrunedTable {
  int variable = -1;
  DenseTable conditional;
};

struct PruningChoices {
  bool exact = false;                     // take the sums as they are, not as 1
  const std::vector<char>* kept = nullptr;  // per variable id, those never pruned; nullptr: none
  std::vector<PrunedTable>* pruned = nullptr;  // where each pruned table goes, in the order pruned; nullptr: nowhere
};

// Prunes `problem`, whose cubes must be its entries, none dropped.
PruningReport pruneWhatSumsToOne(Problem& problem, const PruningChoices& choices = {});

// The step: pruneWhatSumsToOne and its report.
void pruneForEvidence(Problem& problem, ReportSink& report, const PruningChoices& choices = {});
