// Query: the stage after the translation that answers instead of writing a
// formula. It composes the stages a translation has: the evidence taken into
// the tables, pruning (exact, keeping what is asked about), then an engine:
// elimination where the network sums out within the limit, else, for the
// probability of the evidence, an exact counter on the translation of what
// is left. The answer is the same whichever engine gives it.
#pragma once

#include <string>
#include <vector>

#include "Progress.h"
#include "Settings.h"
#include "encode/BooleanVariableEncoder.h"
#include "model/Problem.h"
#include "model/ScaledProduct.h"
#include "write/Report.h"

struct QueryAnswer {
  QueryKind kind = QueryKind::evidenceProbability;
  const char* engine = "";                     // the one that answered
  ScaledProduct evidenceProbability;           // a Markov network's partition function restricted to the evidence
  std::vector<int> variables;                  // asked about, in the network's order
  std::vector<std::vector<double>> marginals;  // of each, given the evidence
};

// The largest table that elimination makes under a query when -eliminate
// gives none: an eighth of the memory the process may use (the smaller of
// physical memory and its address-space limit), in 8-byte entries.
long long defaultTableLimit();

// Answers the query of `settings` on `problem`, as read with its evidence.
// Evidence of probability 0 leaves marginals undefined: a Failure that names
// it. An engine that cannot answer fails with ExitStatus::engineFailure.
QueryAnswer answerQuery(const Settings& settings, Problem& problem, BooleanVariableEncoder& domains, Progress& progress,
                        ReportSink& report);
