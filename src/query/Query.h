// Query: the stage after the translation that answers instead of writing a
// formula. It composes the stages a translation has: the evidence taken into
// the tables, pruning (exact, keeping what is asked about), then an engine:
// elimination where the network sums out within the limit, else, for the
// probability of the evidence, an exact counter on the translation of what
// is left. The answer is the same whichever engine gives it.
#pragma once

#include <string>
#include <vector>

#include "Choices.h"
#include "Progress.h"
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
  // mpe: per variable id, its value in the explanation; evidenceProbability
  // is then P(x, e), the product of the tables as read at it. map: the same
  // for `variables`, in the order named, and P(q, e).
  std::vector<int> explanation;
};

// The largest table that elimination makes under a query when -eliminate
// gives none: an eighth of the memory the process may use (the smaller of
// physical memory and its address-space limit), in 8-byte entries.
long long defaultTableLimit();

// The entries of elimination's products on `problem` (pruned) beyond which
// the circuit answers marginals first: a bound where the circuit engine may
// be chosen (the compiler there, no engine forced) and the network is one
// whose circuit compiles fast, none otherwise.
long long circuitFirstProductEntries(const Problem& problem, const QuerySettings& query);

// Fails (ExitStatus::engineFailure) saying why elimination gave no answer
// (`whyNot`; `overLimit` when for the limit on a table, `limitGiven` when
// -eliminate set it), what else was tried and why it failed (`alsoTried`,
// from ", and ..."), and, unless it was forced, that no compiler was there.
[[noreturn]] void refuseElimination(const std::string& whyNot, bool overLimit, bool limitGiven, QueryEngine engine,
                                    const std::string& alsoTried = "");

// Per variable id, those that `query` asks about: mar:'s list, or every variable.
std::vector<char> askedVariables(const QuerySettings& query, const Problem& problem);
// The same variables in the order mar: names them (each once), or the network's.
std::vector<int> askedInOrder(const QuerySettings& query, const Problem& problem);

// Answers the query of `settings` on `problem`, as read with its evidence.
// Evidence of probability 0 leaves marginals undefined: a Failure that names
// it. An engine that cannot answer fails with ExitStatus::engineFailure.
QueryAnswer answerQuery(const QueryChoices& settings, Problem& problem, BooleanVariableEncoder& domains,
                        Progress& progress, ReportSink& report);
