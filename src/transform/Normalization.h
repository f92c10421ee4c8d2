// Normalization (-normalize): published Bayesian networks sometimes hold raw
// counts where probabilities belong, and their answers are then off by the
// counts' product. Dividing each row of each conditional table (the entries
// that share the values of all but the last scope variable, the child) by
// its sum makes the table a distribution again. A row of zeros has no sum to
// divide by: it stays as it is, and is counted for the report.
#pragma once

#include <string>

#include "model/Problem.h"

struct NormalizedTables {
  long long rowsDivided = 0;  // rows whose sum was not 1 already
  long long zeroRows = 0;     // rows of zeros, left as they were
  std::string firstZeroRow;   // "table T, row R" of the first of those, for the message
};

// Divides every row of `problem`'s tables by its sum; nothing for a Markov
// network, whose tables are no conditionals. Comes before any other stage:
// the tables still hold their entries.
NormalizedTables normalizeConditionalTables(Problem& problem);
