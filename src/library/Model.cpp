// The library's answers: a network prepared for one question (see
// PreparedModel), the evidence of each call checked against it, and answers
// given one at a time or for many evidence sets on several threads, each
// thread with working memory of its own and the answers in the sets' order;
// or one question asked once, through the command line's single query.
#include <atomic>
#include <cmath>
#include <exception>
#include <string>
#include <thread>

#include "StopRequest.h"
#include "encode/BooleanVariableEncoder.h"
#include "library/Access.h"
#include "library/Failures.h"
#include "model/Likelihood.h"
#include "query/Answer.h"
#include "query/PreparedModel.h"
#include "query/Query.h"
#include "Workers.h"
#include "transform/Elimination.h"
#include "zorbin/zorbin.h"

namespace zorbin {

namespace {

// Every refusal made here carries the parse error status, whether the fault lies in the evidence,
// a list of variables or the table limit. It throws an Error directly, not a Failure, so callers
// need not wrap it in asLibraryCall.
[[noreturn]] void refuseEvidence(const std::string& why) {
  throw Error(static_cast<int>(ExitStatus::parseError), "zorbin: " + why);
}

QueryEngine engineOf(Engine engine) {
  switch (engine) {
    case Engine::elimination:
      return QueryEngine::elimination;
    case Engine::counter:
      return QueryEngine::counter;
    case Engine::circuit:
      return QueryEngine::circuit;
    case Engine::solver:
      return QueryEngine::solver;
    case Engine::automatic:
      // Leaves the switch for the return below it, which also takes a value that matches no
      // enumerator.
      break;
  }
  return QueryEngine::automatic;
}

// Per variable id, those of `listed`, or every one when it is empty.
std::vector<char> flagged(const std::vector<int>& listed, const Network& network, const char* what) {
  // With four variables, an empty list gives 1 1 1 1 and {3, 1, 3} gives 0 1 0 1: naming a
  // variable twice changes nothing.
  std::vector<char> flags(static_cast<size_t>(network.variableCount()), listed.empty() ? 1 : 0);
  for (int variable : listed) {
    // Must come before the flag is set: a negative id cast to size_t would index far past the end.
    if (variable < 0 || variable >= network.variableCount())
      refuseEvidence(std::string(what) + " lists " + std::to_string(variable) +
                     ", which is no variable (variables are 0.." + std::to_string(network.variableCount() - 1) + ")");
    flags[static_cast<size_t>(variable)] = 1;
  }
  return flags;
}

// Refuses an engine that cannot answer `kind`: the solver answers the MPE
// alone, the counter and the circuit no explanation.
void checkEngine(Engine engine, QueryKind kind) {
  // Engine::automatic and Engine::elimination pass for every kind. The solver is refused for a
  // marginal MAP too, although that is also an explanation.
  const bool explanation = kind == QueryKind::mostProbable || kind == QueryKind::marginalMap;
  if (engine == Engine::solver && kind != QueryKind::mostProbable)
    throw Error(static_cast<int>(ExitStatus::usageError),
                "zorbin: Engine::solver answers the most probable explanation only");
  if (explanation && (engine == Engine::counter || engine == Engine::circuit))
    throw Error(static_cast<int>(ExitStatus::usageError),
                "zorbin: an explanation is answered by elimination or the solver: a count or a circuit gives none");
}

long long tableLimitOf(const Options& options) {
  // Zero and above pass unchanged, and so does -1, which leaves the choice of the default to the
  // engine side.
  if (options.tableLimit < -1)
    refuseEvidence("a table limit of " + std::to_string(options.tableLimit) + " entries is none (-1: the default)");
  return options.tableLimit;
}

Answer answerOf(const QueryAnswer& found) {
  Answer answer;
  const ScaledProduct& probability = found.evidenceProbability;
  // A probability outside the range of double is given as 0.0 here, so 0.0 alone does not mean
  // impossible evidence. The logarithm and the text are taken from the scaled product itself and
  // still tell the two apart.
  answer.probability = probability.fitsDouble() ? probability.toDouble() : 0.0;
  answer.log10Probability = log10Of(probability);
  answer.probabilityText = probabilityText(probability);
  answer.marginals = found.marginals;
  // Marginals given impossible evidence are undefined. The empty list is the sign of it that
  // answerOnce tests for.
  if (probability.isZero()) answer.marginals.clear();
  return answer;
}

}  // namespace

int coresAvailable() { return processorsAvailable(); }

Model::Model(const Network& network, Query query, const Options& options)
    : network(network.problem), stop(options.stop) {
  asLibraryCall([&] {
    PreparedQuestion question;
    question.kind = query == Query::marginals ? QueryKind::marginals : QueryKind::evidenceProbability;
    checkEngine(options.engine, question.kind);
    question.engine = engineOf(options.engine);
    question.counter = options.counter;
    question.compiler = options.compiler;
    question.stop = options.stop;
    question.eliminationLimit = tableLimitOf(options);
    // For a probability, `asked` stays empty: Options::variables is then neither checked nor used,
    // and the loop at the end adds nothing.
    if (query == Query::marginals) question.asked = flagged(options.variables, network, "Options::variables");
    // Kept in the Model as well as in the question, because each later answer checks its evidence
    // against these flags.
    observable = flagged(options.observable, network, "Options::observable");
    question.observable = observable;
    Progress quiet(false, std::chrono::milliseconds(0));
    ReportSink silent(false);
    // In this body `network` is the parameter, while `this->network` is the pointer the Model
    // holds; the prepared model is built on the Model's own.
    prepared = std::make_unique<const PreparedModel>(*this->network, question, quiet, silent);
    for (size_t variable = 0; variable < question.asked.size(); ++variable)
      if (question.asked[variable]) asked.push_back(static_cast<int>(variable));
    return 0;
  });
}

// These are defaulted here, where PreparedModel is a complete type, as destroying one through its
// owning pointer requires. A moved-from Model has given up `prepared`, which the answering methods
// dereference, so it must be assigned to before it is asked again.
Model::~Model() = default;
Model::Model(Model&&) noexcept = default;
Model& Model::operator=(Model&&) noexcept = default;

std::string Model::engine() const { return prepared->engine(); }

unsigned long long Model::passBytes() const { return prepared->passBytes(); }

namespace {

// The likelihoods of `evidence` on `named`'s network, an observed state
// being one weight of 1; refused where a variable is not `observable`, is
// named twice, or a state or weight is none of the variable's.
std::vector<Likelihood> likelihoodsOf(const Evidence& evidence, const Network& named,
                                      const std::vector<char>& observable) {
  const Problem& network = *detail::Access::problem(named);
  std::vector<Likelihood> likelihoods;
  std::vector<char> seen(observable.size(), 0);
  for (const Evidence::Finding& finding : evidence.findings()) {
    // Has to precede the lookups by id below, which index `observable`, `seen` and the network's
    // variables without a check of their own.
    detail::Access::checkVariable(named, finding.variable);
    const size_t variable = static_cast<size_t>(finding.variable);
    // Made only for a message: answers go by the thousand.
    const auto name = [&] { return "'" + named.name(finding.variable) + "'"; };
    if (!observable[variable])
      refuseEvidence("evidence on " + name() + ", which the model was not prepared to observe (Options::observable)");
    if (seen[variable]) refuseEvidence("evidence on " + name() + " twice");
    seen[variable] = 1;
    const size_t states = static_cast<size_t>(network.variables[variable].domainSize);
    // Starts from the finding's own weights. They stand when the state is negative, which marks a
    // likelihood, and are overwritten when a state was observed: state 1 of 3 becomes 0, 1, 0.
    Likelihood likelihood{finding.variable, finding.weights};
    if (finding.state >= 0) {
      if (static_cast<size_t>(finding.state) >= states)
        refuseEvidence("variable " + name() + " has no state " + std::to_string(finding.state) +
                       " (its states are 0.." + std::to_string(states - 1) + ")");
      likelihood.weights.assign(states, 0.0);
      likelihood.weights[static_cast<size_t>(finding.state)] = 1.0;
    } else if (likelihood.weights.size() != states) {
      refuseEvidence("the likelihood of " + name() + " has " + std::to_string(likelihood.weights.size()) +
                     " weights for " + std::to_string(states) + " states");
    }
    // The test is written as !(weight >= 0.0) so that NaN is refused too, since a comparison with
    // NaN is false; weight < 0.0 would let it through. A weight of zero is accepted.
    for (double weight : likelihood.weights)
      if (!(weight >= 0.0) || std::isinf(weight))
        refuseEvidence("the likelihood of " + name() + " weighs a state " + std::to_string(weight) +
                       ": weights are finite and not negative");
    likelihoods.push_back(std::move(likelihood));
  }
  return likelihoods;
}

}  // namespace

Answer Model::answer(const Evidence& evidence) const {
  // The evidence is checked before the prepared model sees it. This stays outside asLibraryCall
  // because its refusals are already Errors.
  const std::vector<Likelihood> likelihoods = likelihoodsOf(evidence, Network(network), observable);
  return asLibraryCall([&] { return answerOf(prepared->answer(likelihoods)); });
}

std::vector<Answer> Model::answer(const std::vector<Evidence>& evidence, int threads) const {
  std::vector<Answer> answers(evidence.size());
  // A thread count of zero or less asks for one worker per available core.
  size_t workers = threads > 0 ? static_cast<size_t>(threads) : static_cast<size_t>(coresAvailable());
  if (!prepared->answersInParallel()) workers = 1;
  // No more workers than sets: 8 threads for 3 sets make 3. An empty list still leaves one worker,
  // which finds nothing to do, and the result is empty.
  workers = std::max<size_t>(1, std::min(workers, evidence.size()));
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> failures(workers);
  // Workers draw the next index from the shared counter, so each set goes to one worker and a slow
  // set does not hold up the rest. `answers` has its full size beforehand and each worker writes
  // distinct elements, so no lock is needed.
  auto work = [&](size_t worker) {
    try {
      for (size_t k = next++; k < evidence.size() && !failed; k = next++) {
        // Polled before each set, so a stop request also takes effect between two sets.
        asLibraryCall([this] { stopIfAsked(stop); });
        answers[k] = answer(evidence[k]);
      }
    } catch (...) {
      // An exception leaving a thread's function would end the process, and one leaving work(0)
      // would skip the joins. Each is therefore kept in its worker's own slot, and `failed` makes
      // the others stop after the set they are on.
      failures[worker] = std::current_exception();
      failed = true;
    }
  };
  std::vector<std::thread> pool = startWorkers(workers, work);
  work(0);
  // All threads must be joined before `failures` and `answers` are read: the join is what makes
  // their writes visible here.
  for (std::thread& thread : pool) thread.join();
  // With several failures, that of the lowest-numbered worker is thrown, which need not belong to
  // the earliest set. Answers already found are discarded.
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  return answers;
}

Answer answerOnce(const Network& network, Query query, const Evidence& evidence, const Options& options) {
  checkEngine(options.engine, query == Query::marginals ? QueryKind::marginals : QueryKind::evidenceProbability);
  const std::vector<char> everyVariable(static_cast<size_t>(network.variableCount()), 1);
  // Called for its checks alone, with every variable observable; the result is dropped.
  likelihoodsOf(evidence, network, everyVariable);
  bool observedOnly = true;
  for (const Evidence::Finding& finding : evidence.findings()) observedOnly = observedOnly && finding.state >= 0;
  if (!observedOnly) {
    Options prepared = options;
    // An empty list would mean every variable, so adding to it narrows the model to the variables
    // of this evidence. A list the caller gave is extended, and repeats do no harm in flagged.
    for (const Evidence::Finding& finding : evidence.findings()) prepared.observable.push_back(finding.variable);
    Answer answer = Model(network, query, prepared).answer(evidence);
    if (query == Query::marginals && answer.marginals.empty())
      refuseEvidence("the evidence has probability 0: marginals given it are undefined");
    return answer;
  }
  return asLibraryCall([&] {
    // The network's problem is shared and const, so the evidence is added to a copy.
    Problem problem = detail::Access::problem(network)->copy();
    for (const Evidence::Finding& finding : evidence.findings())
      problem.evidence.push_back({finding.variable, finding.state});
    QueryChoices choices;
    choices.query.kind = query == Query::marginals ? QueryKind::marginals : QueryKind::evidenceProbability;
    choices.query.engine = engineOf(options.engine);
    // These pointers borrow the strings of `options`, which outlives the query; null stands for no
    // program named.
    choices.query.counter = options.counter.empty() ? nullptr : options.counter.c_str();
    choices.query.compiler = options.compiler.empty() ? nullptr : options.compiler.c_str();
    choices.query.stop = options.stop;
    choices.eliminationLimit = tableLimitOf(options);
    if (query == Query::marginals) choices.asked = flagged(options.variables, network, "Options::variables");
    BooleanVariableDirectEncoder domains;
    Progress quiet(false, std::chrono::milliseconds(0));
    ReportSink silent(false);
    return answerOf(answerQuery(choices, problem, domains, quiet, silent));
  });
}

Explanation explain(const Network& network, const Evidence& evidence, const Options& options) {
  for (const Evidence::Finding& finding : evidence.findings())
    if (finding.state < 0)
      refuseEvidence("a likelihood on '" + network.name(finding.variable) +
                     "': an explanation takes observed states only");
  const std::vector<char> everyVariable(static_cast<size_t>(network.variableCount()), 1);
  likelihoodsOf(evidence, network, everyVariable);
  // Listing variables turns the question from the most probable explanation into a marginal MAP
  // over them, which checkEngine then refuses to the solver.
  const QueryKind kind = options.variables.empty() ? QueryKind::mostProbable : QueryKind::marginalMap;
  checkEngine(options.engine, kind);
  // Only the range check matters here; the flags are dropped, since the query takes a list.
  flagged(options.variables, network, "Options::variables");
  return asLibraryCall([&] {
    Problem problem = detail::Access::problem(network)->copy();
    for (const Evidence::Finding& finding : evidence.findings())
      problem.evidence.push_back({finding.variable, finding.state});
    QueryChoices choices;
    choices.query.kind = kind;
    choices.query.engine = engineOf(options.engine);
    choices.query.solver = options.solver.empty() ? nullptr : options.solver.c_str();
    choices.query.stop = options.stop;
    choices.eliminationLimit = tableLimitOf(options);
    // Keeps the first mention of each variable, in the caller's order: {4, 2, 4} becomes {4, 2}.
    for (int variable : options.variables)
      if (std::find(choices.explained.begin(), choices.explained.end(), variable) == choices.explained.end())
        choices.explained.push_back(variable);
    BooleanVariableDirectEncoder domains;
    Progress quiet(false, std::chrono::milliseconds(0));
    ReportSink silent(false);
    const QueryAnswer found = answerQuery(choices, problem, domains, quiet, silent);
    Explanation explanation;
    if (kind == QueryKind::marginalMap) {
      explanation.variables = found.variables;
    } else {
      for (int variable = 0; variable < network.variableCount(); ++variable) explanation.variables.push_back(variable);
    }
    // `found.explanation` is indexed by variable id, whereas `states` runs parallel to
    // `variables`: states[i] is the state of variables[i].
    for (int variable : explanation.variables)
      explanation.states.push_back(found.explanation[static_cast<size_t>(variable)]);
    const ScaledProduct& probability = found.evidenceProbability;
    explanation.probability = probability.fitsDouble() ? probability.toDouble() : 0.0;
    explanation.log10Probability = log10Of(probability);
    explanation.probabilityText = probabilityText(probability);
    explanation.engine = found.engine;
    return explanation;
  });
}

}  // namespace zorbin
