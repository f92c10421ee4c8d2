// CounterRun: the probability of the evidence from an exact weighted model
// counter, for the networks that elimination cannot sum out. The network is
// translated into the model counting competition's single-file format in a
// private temporary folder, the counter runs on it as its own documentation
// says (from its folder, where its tree decomposer sits), and its exact
// decimal count is combined with the constant factor, which stays out of the
// file so that neither side rounds a number beyond the range of double.
#pragma once

#include <string>

#include "Choices.h"
#include "Progress.h"
#include "encode/BooleanVariableEncoder.h"
#include "encode/ProblemEncoder.h"
#include "model/Problem.h"
#include "model/ScaledProduct.h"
#include "query/ExternalProgram.h"
#include "write/Report.h"

// Writes `problem`, whose domains `domains` has encoded, to `path` with
// `choices` in the mcc format, but for the constant factor, which it returns.
ScaledProduct writeFormulaWithoutFactor(const std::string& path, const Problem& problem,
                                        const BooleanVariableEncoder& domains, const EncodingChoices& choices,
                                        Progress& progress, ReportSink& report);

// The report's line on a run of the counter or the compiler (`tool`) that
// its tree decomposer's abort made run again; none when the first got through.
void reportRuns(ReportSink& report, const char* tool, const DecomposedRun& run);

struct CounterAnswer {
  ScaledProduct value;   // the counter's weighted count times the problem's constant factor
  double seconds = 0.0;  // the counter's run, wall-clock
};

// Encodes `problem`, whose domains `domains` has encoded, with `choices`
// (whatever their format), runs the counter on it and returns the answer.
// The counter is the one -counter names, else $ZORBIN_COUNTER, else
// counter/sharpSAT beside the zorbin binary; the report gives its path, run
// time and count. A counter that cannot be found, that crashes or aborts, or
// that prints no count is a Failure with ExitStatus::engineFailure. However
// the run ends, returned, failed, interrupted or out of its time, the
// temporary folder goes with everything in it, and so does the counter with
// its process group. With two `threads` or more, two runs side by side
// that weigh the tree decomposition differently, the first count taken.
CounterAnswer countWithCounter(const Problem& problem, const BooleanVariableEncoder& domains,
                               const EncodingChoices& choices, const QuerySettings& query, Progress& progress,
                               ReportSink& report, int threads = 1);
