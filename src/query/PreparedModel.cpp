/*
 * The constructor prunes a copy of the network and settles which of four ways later calls to
 * answer take: an elimination plan, a compiled circuit, elimination in long double, or the
 * counter. At most one of byCounter, byCircuit and byWideElimination ends up set; with none set,
 * the plan answers. answer only reads this state and hands the evidence to the way chosen. The
 * plan can still fail on the numbers of one evidence set, and that answer alone then goes to long
 * double. Results other than the counter's pass through answerFrom, which gives them one shape.
 */
#include "query/PreparedModel.h"

#include <chrono>
#include <limits>

#include "Error.h"
#include "encode/BooleanVariableEncoder.h"
#include "query/WideElimination.h"
#include "transform/PrunedMarginals.h"

namespace {

[[noreturn]] void cannotAnswerUnder(const std::string& whyNot) {
  fail(ExitStatus::engineFailure, "zorbin: elimination cannot answer under this evidence: %s", whyNot.c_str());
}

}  // namespace

PreparedModel::PreparedModel(const Problem& network, const PreparedQuestion& asked, Progress& progress,
                             ReportSink& report)
    : question(asked),
      problem(network.copy()),
      limit(asked.eliminationLimit >= 0 ? asked.eliminationLimit : defaultTableLimit()) {
  problem.evidence.clear();
  const size_t variables = problem.variables.size();
  // For marginals an empty list means every variable; for other kinds the list is emptied, so that
  // answerFrom's loop adds no marginals.
  if (question.kind == QueryKind::marginals && question.asked.empty()) question.asked.assign(variables, 1);
  if (question.kind != QueryKind::marginals) question.asked.clear();
  // Flags the caller left out count as not observable, so an empty list lets evidence name no
  // variable.
  question.observable.resize(variables, 0);
  // What may be observed stays; what is asked is pruned too, then brought back with what its marginal needs.
  pruneForQuestion(problem, report, &question.observable,
                   question.kind == QueryKind::marginals ? &question.asked : nullptr);

  const QueryEngine engine = question.engine;
  if (engine == QueryEngine::counter) {
    byCounter = true;
    engineName = "counter";
    return;
  }
  if (engine == QueryEngine::circuit) {
    prepareCircuit(progress, report);
    return;
  }
  const bool marginals = question.kind == QueryKind::marginals;
  // The circuit is an alternative for marginals alone, so the other kinds pass the maximum, which
  // sets no bound on the products' entries.
  plan = planElimination(
      problem, limit,
      marginals ? circuitFirstProductEntries(problem, querySettings()) : std::numeric_limits<long long>::max(),
      question.stop);
  if (plan.whyNot.empty()) {
    recordPassWithoutEvidence(problem, plan, limit, question.stop);
    engineName = "elimination";
    return;
  }
  if (plan.numbers && engine != QueryEngine::circuit) {
    // Negative weights: each answer by the elimination that divides by nothing.
    plan = EliminationPlan();
    byWideElimination = true;
    engineName = "elimination";
    return;
  }
  // refuseElimination ends in fail and does not come back, so what follows runs only when another
  // engine takes over: the circuit for marginals, else the counter.
  if (engine == QueryEngine::elimination || (marginals && !compilerFound(querySettings())))
    refuseElimination(plan.whyNot, plan.overLimit, question.eliminationLimit >= 0, engine);
  plan = EliminationPlan();
  if (marginals) {
    prepareCircuit(progress, report);
    return;
  }
  byCounter = true;
  engineName = "counter";
}

QuerySettings PreparedModel::querySettings() const {
  QuerySettings settings;
  settings.engine = question.engine;
  // The pointers lead into this model's own strings, so the settings must not outlive it. The kind
  // is not set here; answerByCounter adds it.
  settings.counter = question.counter.empty() ? nullptr : question.counter.c_str();
  settings.compiler = question.compiler.empty() ? nullptr : question.compiler.c_str();
  settings.stop = question.stop;
  return settings;
}

void PreparedModel::prepareCircuit(Progress& progress, ReportSink& report) {
  circuit = compileCircuit(problem, question.simplification, question.implicit, querySettings(), progress, report);
  byCircuit = true;
  engineName = "circuit";
}

// For example, a circuit of 1000 edges and 500 nodes gives 2 * (4000 + 8000) = 24000 bytes, and a
// plan of 1000 entries gives 16000 for marginals, 8000 otherwise.
unsigned long long PreparedModel::passBytes() const {
  if (byCounter) return 0;
  if (byCircuit)
    return circuit.circuit != nullptr ? 2 * (4 * circuit.circuit->edgeCount() + 16ULL * circuit.circuit->nodeCount())
                                      : 0;
  const unsigned long long passes = question.kind == QueryKind::marginals ? 2 : 1;
  return passes * 8 * static_cast<unsigned long long>(plan.plannedProductEntries);
}

QueryAnswer PreparedModel::answer(const std::vector<Likelihood>& evidence) const {
  if (byCounter) return answerByCounter(evidence);
  if (byCircuit) {
    const CircuitAnswer found = evaluateCircuit(circuit, problem, question.asked, evidence);
    return answerFrom(found.total, found.marginal);
  }
  if (byWideElimination) return answerByWideElimination(evidence);
  const EliminationMarginals found = marginalsOnPlan(problem, plan, limit, question.asked, evidence, question.stop);
  if (found.answered) return answerFrom(found.partition, found.marginal);
  if (found.numbers) return answerByWideElimination(evidence);
  cannotAnswerUnder(found.whyNot);
}

// A copy of the pruned network with the evidence's likelihoods as tables,
// summed in long double (see WideElimination), for numbers the plan's
// doubles cannot hold.
QueryAnswer PreparedModel::answerByWideElimination(const std::vector<Likelihood>& evidence) const {
  Problem weighed = problem.copy();
  for (const Likelihood& likelihood : evidence) {
    weighed.addNewCpt({likelihood.variable});
    weighed.cpts.back().assignDistrib(likelihood.weights);
  }
  const WideAnswer found = answerWide(weighed, question.asked, limit, question.stop);
  if (!found.answered) cannotAnswerUnder(found.whyNot);
  return answerFrom(found.partition, found.marginal);
}

// A copy of the pruned network with the evidence in it, asked as a single
// query is: hard evidence as observations, which conditioning then takes
// into the tables, soft evidence as tables over one variable.
QueryAnswer PreparedModel::answerByCounter(const std::vector<Likelihood>& evidence) const {
  Problem asked = problem.copy();
  for (const Likelihood& likelihood : evidence) {
    // Weights {0, 0.4, 0} leave nonZero at 1 and state at 1: value 1 is observed and 0.4 goes into
    // the constant factor, without which the probability would lose that weight. With {0.5, 0.5,
    // 0}, or with all zeros, no single value is certain, so the weights become a table.
    int nonZero = 0, state = -1;
    for (size_t k = 0; k < likelihood.weights.size(); ++k)
      if (likelihood.weights[k] != 0.0) {
        ++nonZero;
        state = static_cast<int>(k);
      }
    if (nonZero == 1) {
      asked.evidence.push_back({likelihood.variable, state});
      asked.constantFactor.multiply(likelihood.weights[state]);
    } else {
      asked.addNewCpt({likelihood.variable});
      asked.cpts.back().assignDistrib(likelihood.weights);
    }
  }
  QueryChoices settings;
  // The engine stays as asked, so under automatic the single query may still answer by elimination
  // once the evidence is in, and the answer then names that engine rather than engineName.
  settings.query = querySettings();
  settings.query.kind = question.kind;
  settings.eliminationLimit = question.eliminationLimit;
  settings.simplification = question.simplification;
  settings.implicit = question.implicit;
  BooleanVariableDirectEncoder domains;
  Progress quiet(false, std::chrono::milliseconds(0));
  ReportSink silent(false);
  return answerQuery(settings, asked, domains, quiet, silent);
}

QueryAnswer PreparedModel::answerFrom(const ScaledProduct& partition,
                                      const std::vector<std::vector<double>>& marginal) const {
  QueryAnswer answered;
  answered.kind = question.kind;
  answered.engine = engineName;
  answered.evidenceProbability = partition;
  // variables and marginals grow together, so equal positions belong to the same variable; when
  // the partition is zero each asked variable gets an empty vector, and marginal is not read.
  for (size_t variable = 0; variable < question.asked.size(); ++variable) {
    if (!question.asked[variable]) continue;
    answered.variables.push_back(static_cast<int>(variable));
    answered.marginals.push_back(partition.isZero() ? std::vector<double>() : marginal[variable]);
  }
  return answered;
}
