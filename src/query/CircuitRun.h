// CircuitRun: posterior marginals, and the probability of the evidence, from
// a circuit compiled once, for the networks that elimination cannot sum out.
// The network is translated with one indicator variable per value (the
// direct encoding) into the mcc format, whose weights are then replaced by
// labels, each literal standing for itself, since the compiler keeps labels
// as leaves and would read numbers as labels. The compiler runs as the
// counter does (ExternalProgram), and its circuit is read, checked and
// evaluated under the translation's own weights (Circuit): the derivative at
// the indicator of a value gives the joint probability of that value and the
// evidence, and all of them come from one pass down.
#pragma once

#include <memory>
#include <vector>

#include "Progress.h"
#include "Choices.h"
#include "encode/BooleanVariableEncoder.h"
#include "encode/ProblemEncoder.h"
#include "model/Likelihood.h"
#include "model/Problem.h"
#include "model/ScaledProduct.h"
#include "query/Circuit.h"
#include "write/Report.h"

struct CircuitAnswer {
  ScaledProduct total;  // the weighted count times the constant factor
  // Per variable id, for those asked: each value's probability given the
  // evidence; empty when `total` is 0.
  std::vector<std::vector<double>> marginal;
};

// Whether the compiler that answerWithCircuit would run is there.
bool compilerFound(const QuerySettings& query);

// A network compiled once, without evidence: the circuit (none when the
// formula is unsatisfiable), the weight of each of its literals and the
// indicator literal of each value, through which an evidence set is only a
// change of weights. Read, never changed, by every answer on it.
struct CompiledCircuit {
  ScaledProduct factor;  // the translation's constant factor
  int variables = 0;     // of the formula
  std::vector<double> positive, negative;  // per formula variable, from 1 on
  std::vector<int> indicator;              // per global value index: the formula variable that says it holds
  std::unique_ptr<const Circuit> circuit;
};

// Translates `problem` with one indicator per value (the direct encoding,
// whatever -e says), its tables readied and simplified as
// `simplification` says (each weight classical, or with `implicit`), and
// compiles it, reporting the compile time and the circuit's size. The
// compiler is the one -compiler names, else $ZORBIN_COMPILER, else
// counter/sharpSAT-ddnnf beside the zorbin binary; a circuit may take half
// the memory available. A compiler that cannot be found or fails, and a
// circuit that is refused, are Failures with ExitStatus::engineFailure; the
// temporary folder and the compiler's process group go however the run
// ends.
CompiledCircuit compileCircuit(Problem& problem, Simplification simplification, bool implicit,
                               const QuerySettings& query, Progress& progress, ReportSink& report);

// The answer of `compiled` (a circuit of `problem`) for the variables
// flagged in `asked`, with each likelihood of `evidence` weighing the
// indicators of its variable's values.
CircuitAnswer evaluateCircuit(const CompiledCircuit& compiled, const Problem& problem, const std::vector<char>& asked,
                              const std::vector<Likelihood>& evidence);

// Compiles `problem` as compileCircuit does and answers for the variables
// flagged in `asked` (per variable id, none pruned), reporting the passes'
// time.
CircuitAnswer answerWithCircuit(Problem& problem, Simplification simplification, bool implicit,
                                const std::vector<char>& asked, const QuerySettings& query, Progress& progress,
                                ReportSink& report);
