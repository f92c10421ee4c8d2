// Elimination: bounded variable elimination, the -eliminate step. Variables
// are summed out one at a time, in the greedy order of EliminationOrder: the
// tables that list a variable are multiplied and the variable summed out of
// the product, which makes one table over its neighbours. A variable goes
// only when that table has at most the given number of entries; the step
// stops when no variable qualifies. A network eliminated entirely leaves no
// table and no variable, its partition function in the constant factor.
//
// The given limit holds only where it sums the whole network out, which the
// order tells from the scopes before any table is made. Elsewhere the tables
// made stay within the network's largest: a network that is summed out in
// part keeps its hard core for the counter, and large tables made on the way
// there cost time and make the counter's work harder (on the 2014
// competition's networks, a partial elimination within 2^24 entries turned
// instances that counted in seconds into timeouts), while the small
// eliminations still shrink it.
//
// Arithmetic in doubles, kept exact where it can be: every table that takes
// part is scaled by a power of two so that its largest magnitude lies in
// [0.5, 1), the power going into the constant factor, and a variable goes only
// when every product of entries it forms stays a normal double (the tables'
// spans of magnitude, added, fit), so nothing overflows and nothing non-zero
// vanishes. A table that comes out all zeros makes the partition function 0.
#pragma once

#include "model/Problem.h"
#include "transform/EliminationOrder.h"
#include "write/Report.h"

struct EliminationReport {
  bool wholeNetwork = false;  // the order alone sums every variable out within the limit asked for
  long long limit = 0;        // entries of the largest table allowed: the one asked for when wholeNetwork,
                              // else no more than the network's largest table
  long long variablesEliminated = 0;
  long long tablesMultiplied = 0;  // tables of the network that went into a product
  long long tablesCreated = 0;
  long long largestCreated = 0;    // entries
  long long entriesCreated = 0;    // over all tables created
  long long variablesTooWide = 0;  // left because their tables' magnitudes span too far to multiply exactly
  bool zero = false;               // a table came out all zeros
};

// Eliminates what qualifies in `problem`, whose cubes must be its entries,
// none dropped; eliminated variables are marked pruned.
EliminationReport eliminateVariables(Problem& problem, long long maxEntries);

// The -eliminate step: eliminateVariables and its report.
void eliminateWithinLimit(Problem& problem, ReportSink& report, long long maxEntries);
