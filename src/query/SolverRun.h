// SolverRun: the most probable explanation from a branch-and-bound solver of
// weighted constraint networks (toulbar2), for networks whose elimination
// would need tables beyond memory. What conditioning left, the observed
// variables out of the tables, is written as a Markov network in the UAI
// format the solver reads, over the variables left, renumbered; the solver
// runs on it in a private temporary folder, under the run's stop and
// -timeout, as the counter does. Its assignment counts only when it says it
// proved it optimal; the caller then checks it against the tables as read,
// since the solver's own costs are logarithms rounded to a few digits.
#pragma once

#include <vector>

#include "Choices.h"
#include "Progress.h"
#include "model/Problem.h"
#include "write/Report.h"

struct SolverExplanation {
  bool impossible = false;  // the solver proved that no assignment has a probability above 0
  bool proven = true;       // else `values` is the best it found before it stopped, which is no MPE
  bool outOfTime = false;   // it stopped at the time -timeout left it
  std::vector<int> values;  // per variable id: the solver's value for each variable left, 0 for the others
  double seconds = 0.0;     // the solver's run, wall-clock
};

// Whether the solver that explainWithSolver would run is there.
bool solverFound(const QuerySettings& query);

// The solver's proven most probable assignment of the variables of
// `conditioned` that are not pruned (the observed ones are, after
// conditioning). The solver is the one -solver names, else $ZORBIN_SOLVER,
// else toulbar2 on the PATH. Under -timeout it is told to stop a second
// before the run's time is out, so that its best assignment so far comes
// back, `proven` false, for the caller to say what it was. One that cannot
// be found, crashes, or writes no assignment or a malformed one is a Failure
// with ExitStatus::engineFailure; the temporary folder and the solver's
// process group go however the run ends.
SolverExplanation explainWithSolver(const Problem& conditioned, const QuerySettings& query, Progress& progress,
                                    ReportSink& report);
