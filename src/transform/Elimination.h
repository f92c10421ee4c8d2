// Elimination: bounded variable elimination, the -eliminate step. Variables
// are summed out one at a time, in the greedy order of EliminationOrder: the
// tables that list a variable are multiplied and the variable summed out of
// the product, which makes one table over its neighbours; the neighbours that
// no other table lists are summed out in the same pass, so that the larger
// table over them is never made (linkage_18 of the 2014 competition: a peak
// of 6.3 GB and 57 s before, 167 MB and 3.3 s since). A variable goes
// only when that table has at most the given number of entries; the step
// stops when no variable qualifies. A network eliminated entirely leaves no
// table and no variable, its partition function in the constant factor.
//
// Elimination is all or nothing: the order, run on the scopes before any
// table is made, tells whether every variable goes within the bound; if not,
// no variable goes. A network summed out in part would hand the counter its
// hard core in large dense tables, which cost time to make and hide the
// structure the counter works on: on the 2014 competition's networks,
// partial elimination within 2^24 entries took more than 20 s on 14 of the
// 16 SAT-derived instances and turned 4 Promedus instances that counted in
// seconds into timeouts; and even within the size of the network's largest
// table, it made log-4 count in over 40 s instead of 3.4 s.
//
// The bound is the entries of each table made (-eliminate N) or the bytes of
// the tables that live at once (-eliminate auto), which the same run of the
// order on the scopes foresees: a bound per table lets several large ones
// coexist and exhaust the memory.
//
// Arithmetic in doubles, kept exact where it can be: every table that takes
// part is scaled by a power of two so that its largest magnitude lies in
// [0.5, 1), the power going into the constant factor, and a variable goes only
// when every product of entries it forms stays a normal double (the tables'
// spans of magnitude, added, fit), so nothing overflows and nothing non-zero
// vanishes. A table that comes out all zeros makes the partition function 0.
#pragma once

#include "StopRequest.h"
#include "model/Problem.h"
#include "transform/EliminationOrder.h"
#include "write/Report.h"

struct EliminationReport {
  bool wholeNetwork = false;    // the order sums every variable out within the bound: else nothing is eliminated
  bool orderCompletes = false;  // it does within the entries a table may have, whatever the memory
  long long peakBytes = 0;      // planned: the most bytes of tables alive at once, the network's own included
  long long budgetBytes = -1;   // the bound on peakBytes; -1 when only the entries of each table are bound
  long long variablesEliminated = 0;
  long long tablesMultiplied = 0;  // tables of the network that went into a product
  long long tablesCreated = 0;
  long long largestCreated = 0;    // entries
  long long entriesCreated = 0;    // over all tables created
  long long variablesTooWide = 0;  // left because their tables' magnitudes span too far to multiply exactly
  long long largestPlanned = 0;    // entries of the largest table the plan makes
  long long plannedEntries = 0;    // of all the plan's products
  bool heldBack = false;           // the plan sums the network out, but with a table larger than the caller's bound
  bool zero = false;               // a table came out all zeros
  double planningSeconds = 0.0;    // choosing the order, wall-clock
};

// Eliminates what qualifies in `problem`, whose cubes must be its entries,
// none dropped; eliminated variables are marked pruned. Every table made has
// at most `maxEntries` entries. Setting `stop` ends it between two variables
// (see StopRequest.h).
EliminationReport eliminateVariables(Problem& problem, long long maxEntries, StopFlag stop = nullptr);

// The same, when the tables alive at once, as planned, take at most
// `budgetBytes` bytes. With `heldAbove` (0 or more), nothing is eliminated
// where the plan would make a table of more entries (`heldBack`): a caller
// may rather condition.
EliminationReport eliminateVariablesWithinMemory(Problem& problem, long long budgetBytes, StopFlag stop = nullptr,
                                                 long long heldAbove = -1);

// The memory the process may use: the smaller of physical memory and its
// address-space limit, in bytes.
long long availableMemory();

// The processors the process may run on: those of its affinity mask, else
// those the system has; 1 at the least.
int processorsAvailable();

// The budget of -eliminate auto, a share of availableMemory().
long long eliminationMemoryBudget();

// The -eliminate step, eliminateVariables or eliminateVariablesWithinMemory,
// and its report.
void eliminateWithinLimit(Problem& problem, ReportSink& report, long long maxEntries);
void eliminateWithinMemory(Problem& problem, ReportSink& report, long long budgetBytes);

// The report's lines on the plan: its peak, and the budget and whether the
// peak fits it, when there is one.
void reportMemoryPlan(const EliminationReport& done, ReportSink& report);
