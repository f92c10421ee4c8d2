#include "query/ConditionedElimination.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "query/EliminationMarginals.h"
#include "query/WideElimination.h"
#include "Workers.h"
#include "transform/Conditioning.h"
#include "transform/Elimination.h"
#include "transform/EliminationOrder.h"
#include "transform/PossibleValues.h"

namespace {

// Beyond these the branches could not be run in any budget a caller waits for.
constexpr size_t largestCutset = 24;
constexpr long long mostBranches = 1LL << 20;
// The graph's steps that choosing a cutset may take, all orders together:
// about a quarter of a second here. The SAT-derived networks of the 2014
// competition, whose dense graphs no cutset of 24 variables would tame,
// are given up on within it, and their counter runs.
constexpr long long cutsetWork = restartWork / 4;

// The min-fill order on the scopes that the cutset leaves: its largest
// table, its products' entries, and how much each variable takes part in
// the tables near or over the bound (log2 of their entries, summed).
struct OrderWithout {
  long long largest = 0;
  double productEntries = 0;
  long long work = 0;
  bool stopped = false;  // its work passed the bound before it ended
  std::vector<double> share;
};

// Stops once the order's work passes `maxWork`: on a dense graph one order
// can take minutes.
OrderWithout orderWithout(const Problem& problem, const std::vector<char>& cut, long long tableBound,
                          long long maxWork) {
  std::vector<int> sizes;
  std::vector<char> candidates;
  for (const Variable& variable : problem.variables) {
    sizes.push_back(variable.domainSize);
    candidates.push_back(!variable.pruned && !cut[static_cast<size_t>(variable.id)]);
  }
  std::vector<std::vector<int>> scopes;
  for (const Cpt& cpt : problem.cpts) {
    std::vector<int>& scope = scopes.emplace_back();
    for (const Variable* variable : cpt.variables)
      if (!cut[static_cast<size_t>(variable->id)]) scope.push_back(variable->id);
  }
  OrderWithout run;
  run.share.assign(problem.variables.size(), 0.0);
  EliminationOrder order(sizes, scopes, candidates, std::numeric_limits<long long>::max());
  for (int variable = order.next(); variable >= 0; variable = order.next()) {
    const long long created = order.createdEntries(variable);
    run.largest = std::max(run.largest, created);
    run.productEntries += static_cast<double>(order.productEntries(variable));
    if (created > tableBound / 16) {
      const double weight = std::log2(static_cast<double>(created));
      run.share[static_cast<size_t>(variable)] += weight;
      for (int neighbour : order.neighbours(variable)) run.share[static_cast<size_t>(neighbour)] += weight;
    }
    order.eliminate(variable);
    if (order.work() > maxWork) {
      run.stopped = true;
      break;
    }
  }
  run.work = order.work();
  return run;
}

// Chooses the cutset into `sum`; false, saying why, when none fits the limits.
bool chooseCutset(const Problem& problem, const ConditioningLimits& limits, long long tableBound, ConditionedSum& sum,
                  StopFlag stop) {
  std::vector<char> cut(problem.variables.size(), 0);
  long long branches = 1, work = 0;
  for (;;) {
    stopIfAsked(stop);
    const OrderWithout order = orderWithout(problem, cut, tableBound, cutsetWork - work);
    work += order.work;
    if (order.stopped) {
      sum.whyNot = "the orders that choose a cutset take more than " + std::to_string(cutsetWork) +
                   " steps of the graph on this network";
      return false;
    }
    if (order.largest <= tableBound) {
      sum.branches = branches;
      sum.largestPlanned = order.largest;
      sum.plannedEntries = order.productEntries * static_cast<double>(branches);
      if (sum.plannedEntries <= limits.maxWork) return true;
      sum.whyNot = "conditioning on " + std::to_string(sum.cutset.size()) + " variables would make " +
                   std::to_string(branches) + " branches whose products have " +
                   std::to_string(static_cast<long long>(order.productEntries)) + " entries each, " +
                   std::to_string(static_cast<long long>(sum.plannedEntries)) + " in all, more than the " +
                   std::to_string(static_cast<long long>(limits.maxWork)) + " worth trying";
      return false;
    }
    int best = -1;
    for (const Variable& variable : problem.variables) {
      const size_t id = static_cast<size_t>(variable.id);
      if (!variable.pruned && !cut[id] && order.share[id] > 0.0 && (best < 0 || order.share[id] > order.share[best]))
        best = variable.id;
    }
    const long long values = best < 0 ? 0 : problem.variables[static_cast<size_t>(best)].domainSize;
    if (best < 0 || sum.cutset.size() == largestCutset || branches * values > mostBranches) {
      sum.whyNot = "no cutset of at most " + std::to_string(largestCutset) + " variables and " +
                   std::to_string(mostBranches) + " branches leaves tables of at most " + std::to_string(tableBound) +
                   " entries";
      return false;
    }
    cut[static_cast<size_t>(best)] = 1;
    sum.cutset.push_back(best);
    branches *= values;
  }
}

// Each of `terms` relative to the largest (mantissa times a power of two,
// in long double): 0 for a term beyond its range below it, and all 0 when
// every term is. `top` gets the largest's power of two.
std::vector<long double> relativeToTheLargest(const std::vector<ScaledProduct>& terms, long long& top) {
  top = std::numeric_limits<long long>::min();
  for (const ScaledProduct& term : terms)
    if (!term.isZero()) top = std::max(top, term.exponent());
  std::vector<long double> relative;
  for (const ScaledProduct& term : terms)
    relative.push_back(
        term.isZero() || term.exponent() - top < -16000
            ? 0.0L
            : std::ldexp(static_cast<long double>(term.mantissa()), static_cast<int>(term.exponent() - top)));
  return relative;
}

// The sum of `terms`, in their order.
ScaledProduct sumInOrder(const std::vector<ScaledProduct>& terms) {
  long long top = 0;
  long double sum = 0.0L;
  for (long double term : relativeToTheLargest(terms, top)) sum += term;
  ScaledProduct total;
  if (sum == 0.0L) {
    total.multiply(0.0);
    return total;
  }
  const int shift = std::ilogb(sum) + 1;
  total.multiply(static_cast<double>(std::ldexp(sum, -shift)));
  total.multiplyByPowerOfTwo(top + shift);
  return total;
}

// The values of the variables of `cutset` in branch number `branch`, the
// last variable changing fastest.
std::vector<int> assignmentOf(const Problem& problem, const std::vector<int>& cutset, long long branch) {
  std::vector<int> values(cutset.size());
  for (size_t k = cutset.size(); k-- > 0;) {
    const long long size = problem.variables[static_cast<size_t>(cutset[k])].domainSize;
    values[k] = static_cast<int>(branch % size);
    branch /= size;
  }
  return values;
}

// The branches of a cutset, each a copy of the network conditioned on its
// assignment, handed to `answer` on one of up to `threads` threads.
class Branches {
 public:
  // What a branch is asked: "" once it is answered, else why it cannot be.
  using Answer = std::function<std::string(long long branch, Problem& conditioned, int threads)>;

  Branches(const Problem& problem, const ConditionedSum& plan, int threads, StopFlag stop)
      : problem(problem),
        plan(plan),
        threads(static_cast<int>(std::min<long long>(std::max(threads, 1), plan.branches))),
        stop(stop) {}

  // "" when every branch was answered, else why the first that was not.
  std::string run(const Answer& answer) {
    std::vector<std::thread> workers =
        startWorkers(static_cast<size_t>(threads), [&](size_t) { work(answer); });
    work(answer);
    for (std::thread& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);
    return whyNot;
  }

 private:
  const Problem& problem;
  const ConditionedSum& plan;
  const int threads;
  const StopFlag stop;
  std::atomic<long long> next{0};
  std::atomic<bool> failed{false};
  std::mutex failing;
  std::exception_ptr failure;  // the first thrown, rethrown by run
  std::string whyNot;          // the first branch that was not answered

  void work(const Answer& answer) {
    try {
      for (long long branch = next++; branch < plan.branches && !failed; branch = next++) {
        stopIfAsked(stop);
        Problem conditioned = problem.copy();
        const std::vector<int> values = assignmentOf(problem, plan.cutset, branch);
        for (size_t k = 0; k < plan.cutset.size(); ++k) conditioned.evidence.push_back({plan.cutset[k], values[k]});
        takeEvidenceIntoTables(conditioned);
        const std::string why = answer(branch, conditioned, threads);
        if (why.empty()) continue;
        std::lock_guard<std::mutex> lock(failing);
        if (whyNot.empty())
          whyNot = "branch " + std::to_string(branch + 1) + " of " + std::to_string(plan.branches) + " " + why;
        failed = true;
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(failing);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  }
};

// The limit on a branch's tables, and on those of the order that chooses the cutset.
long long tableBoundOf(const ConditioningLimits& limits) {
  const long long threads = std::max(limits.threads, 1);
  // A quarter of a thread's share, leaving room for the tables alive beside the largest.
  return limits.budgetBytes < 0
             ? limits.maxEntries
             : std::min(limits.maxEntries, limits.budgetBytes / threads / static_cast<long long>(sizeof(double)) / 4);
}

}  // namespace

ConditionedSum sumByConditioning(const Problem& problem, const ConditioningLimits& limits, StopFlag stop) {
  ConditionedSum sum;
  if (!chooseCutset(problem, limits, tableBoundOf(limits), sum, stop)) return sum;
  std::vector<ScaledProduct> sums(static_cast<size_t>(sum.branches));
  std::atomic<long long> ruledOut{0};
  sum.whyNot =
      Branches(problem, sum, limits.threads, stop).run([&](long long branch, Problem& conditioned, int threads) {
        ScaledProduct& into = sums[static_cast<size_t>(branch)];
        if (restrictToPossibleValues(conditioned).impossible) {
          ++ruledOut;
          into.multiply(0.0);
          return std::string();
        }
        const EliminationReport done =
            limits.budgetBytes >= 0 ? eliminateVariablesWithinMemory(conditioned, limits.budgetBytes / threads, stop)
                                    : eliminateVariables(conditioned, limits.maxEntries, stop);
        if (done.zero || conditioned.cpts.empty()) {
          into = conditioned.constantFactor;
          return std::string();
        }
        if (!done.wholeNetwork) return std::string("does not sum out within its share of the memory");
        // Tables too far apart in magnitude for doubles: long double, as for the whole network.
        const WideAnswer wide = answerWide(conditioned, std::vector<char>(), limits.maxEntries, stop);
        if (!wide.answered) return "cannot be summed out: " + wide.whyNot;
        into = wide.partition;
        return std::string();
      });
  if (!sum.whyNot.empty()) return sum;
  sum.ruledOut = ruledOut;
  sum.total = sumInOrder(sums);
  sum.answered = true;
  return sum;
}

ConditionedSum marginalsByConditioning(const Problem& problem, const std::vector<char>& asked,
                                       const ConditioningLimits& limits, StopFlag stop) {
  ConditionedSum sum;
  if (!chooseCutset(problem, limits, tableBoundOf(limits), sum, stop)) return sum;
  const size_t branches = static_cast<size_t>(sum.branches), variables = problem.variables.size();
  std::vector<ScaledProduct> partitions(branches);
  // Per branch and variable asked: its marginal given the branch, over the values of `problem`.
  std::vector<std::vector<std::vector<double>>> given(branches);
  std::atomic<long long> ruledOut{0};
  sum.whyNot = Branches(problem, sum, limits.threads, stop).run([&](long long branch, Problem& conditioned, int) {
    ScaledProduct& partition = partitions[static_cast<size_t>(branch)];
    const ValueRestriction restriction = restrictToPossibleValues(conditioned);
    if (restriction.impossible) {
      ++ruledOut;
      partition.multiply(0.0);
      return std::string();
    }
    // A variable left with one value is as good as observed, as for the query.
    std::vector<int> single(variables, -1);
    conditionOnSingleValues(conditioned, restriction, single);
    std::vector<char> askedHere = asked;
    for (const Variable& variable : conditioned.variables)
      if (variable.pruned) askedHere[static_cast<size_t>(variable.id)] = 0;
    const EliminationMarginals found =
        marginalsByElimination(conditioned, askedHere, limits.maxEntries, std::numeric_limits<long long>::max(), stop);
    // Where the numbers rather than the size turn it away, the slower
    // elimination in long double answers, as for the whole network.
    const WideAnswer wide = found.numbers ? answerWide(conditioned, askedHere, limits.maxEntries, stop) : WideAnswer();
    if (!found.answered && !wide.answered)
      return "cannot be summed out: " + (found.numbers ? wide.whyNot : found.whyNot);
    partition = found.answered ? found.partition : wide.partition;
    const std::vector<std::vector<double>>& marginalGiven = found.answered ? found.marginal : wide.marginal;
    std::vector<std::vector<double>>& marginals = given[static_cast<size_t>(branch)];
    const std::vector<int> cutsetValues = assignmentOf(problem, sum.cutset, branch);
    marginals.resize(variables);
    for (size_t variable = 0; variable < variables && !partition.isZero(); ++variable) {
      if (!asked[variable]) continue;
      const auto inCutset = std::find(sum.cutset.begin(), sum.cutset.end(), static_cast<int>(variable));
      const int value = single[variable] >= 0 ? single[variable]
                        : inCutset != sum.cutset.end()
                            ? cutsetValues[static_cast<size_t>(inCutset - sum.cutset.begin())]
                            : -1;
      if (value >= 0) {
        marginals[variable].assign(static_cast<size_t>(problem.variables[variable].domainSize), 0.0);
        marginals[variable][static_cast<size_t>(value)] = 1.0;
      } else {
        marginals[variable] = marginalAsRead(restriction, static_cast<int>(variable), marginalGiven[variable]);
      }
    }
    return std::string();
  });
  if (!sum.whyNot.empty()) return sum;
  sum.ruledOut = ruledOut;
  sum.total = sumInOrder(partitions);
  // P(X = x | e) is the branches' P(X = x | e, c) weighed by their P(e, c).
  long long top = 0;
  const std::vector<long double> weights = relativeToTheLargest(partitions, top);
  long double total = 0.0L;
  for (long double weight : weights) total += weight;
  sum.marginal.resize(variables);
  for (size_t variable = 0; variable < variables && total > 0.0L; ++variable) {
    if (!asked[variable]) continue;
    std::vector<long double> mixed(static_cast<size_t>(problem.variables[variable].domainSize), 0.0L);
    for (size_t branch = 0; branch < branches; ++branch)
      if (weights[branch] > 0.0L)
        for (size_t value = 0; value < mixed.size(); ++value)
          mixed[value] += weights[branch] * given[branch][variable][value];
    for (long double p : mixed) sum.marginal[variable].push_back(static_cast<double>(p / total));
  }
  sum.answered = true;
  return sum;
}
