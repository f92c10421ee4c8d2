// WideElimination: answers for the networks the fast elimination refuses
// for their numbers rather than their size. The fast kernels keep every
// table at the unit scale in doubles, where a table whose entries span more
// than doubles hold (a subnormal entry beside one near 1e300) loses its
// smallest ones, and send marginals down by dividing by what came up, which
// is unsound where negative entries can cancel. Here every table is held in
// long double, its largest magnitude scaled into [0.5, 1) with the power of
// two kept beside it (long double spans sixteen times the binary orders of
// double), and a marginal is what is left once every other variable is
// summed out: nothing is divided but that table, by its own total. It takes
// one elimination per variable asked about, so it answers only what the fast
// engines refuse, and refuses in turn work beyond a bound.
#pragma once

#include <string>
#include <vector>

#include "StopRequest.h"
#include "model/Problem.h"
#include "model/ScaledProduct.h"

struct WideAnswer {
  bool answered = false;
  std::string whyNot;                         // when not answered
  ScaledProduct partition;                    // the partition function, constant factor included
  std::vector<std::vector<double>> marginal;  // per variable id; empty for one not asked about
};

// The entries, over all eliminations, beyond which answerWide gives up.
constexpr long long wideWorkLimit = 1LL << 28;

// The partition function of `problem` (its evidence already in the tables)
// and the marginals of the variables flagged in `asked` (per variable id;
// empty: none), within tables of `maxEntries` entries. Marginals are left
// out when the partition function is 0.
// Setting `stop` ends it between two variables.
WideAnswer answerWide(const Problem& problem, const std::vector<char>& asked, long long maxEntries,
                      StopFlag stop = nullptr);
