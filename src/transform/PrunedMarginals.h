// PrunedMarginals: the marginals of variables that pruning took out, brought
// back into the network exactly, each through one table where that is small.
//
// A pruned variable X depends on the evidence only through the variables
// left in its ancestry: the tables recorded for X and, in turn, for each
// pruned variable they list. Their product summed over the pruned variables
// in it but X is a table over X and the ancestry's variables N still in the
// network, summing to 1 over X, and P(X | e) is its sum with P(N | e) over N.
// Added as X's only table, it changes no other answer and leaves X's
// marginal to the engines like any other. Keeping X from pruning instead
// would keep its whole ancestry, whose pruned variables (a chain of
// selectors through a pedigree's loci, say) tie together parts of the
// network that the probability of the evidence sums apart.
//
// Where that table would be larger than the largest of the ancestry's own
// (N spread over several of them), those tables come back instead, with
// their variables, as keeping X would have left them.
#pragma once

#include <vector>

#include "model/Problem.h"
#include "transform/Pruning.h"
#include "write/Report.h"

struct PrunedMarginalsReport {
  long long collapsed = 0;  // asked variables back with one table over their ancestry's remaining variables
  long long restored = 0;   // pruned variables back with their own table, for an ancestry that does not collapse
};

// Brings the variables flagged in `asked` (per variable id) that `pruned`
// records back into `problem`, pruned by the pruning that recorded them.
PrunedMarginalsReport restorePrunedAsked(Problem& problem, const std::vector<PrunedTable>& pruned,
                                         const std::vector<char>& asked);

// A query's pruning, exact, and its report: the variables flagged in `kept`
// (nullptr: none) never pruned, and where `asked` is given (for marginals)
// those it flags that pruning took brought back by restorePrunedAsked.
void pruneForQuestion(Problem& problem, ReportSink& report, const std::vector<char>* kept,
                      const std::vector<char>* asked);
