#include "query/ConditionedElimination.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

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
                   std::to_string(mostBranches) + " branches leaves tables of at most " +
                   std::to_string(tableBound) + " entries";
      return false;
    }
    cut[static_cast<size_t>(best)] = 1;
    sum.cutset.push_back(best);
    branches *= values;
  }
}

// The sum of `terms`, in their order, each a mantissa and a power of two.
ScaledProduct sumInOrder(const std::vector<ScaledProduct>& terms) {
  long long top = std::numeric_limits<long long>::min();
  for (const ScaledProduct& term : terms)
    if (!term.isZero()) top = std::max(top, term.exponent());
  ScaledProduct total;
  if (top == std::numeric_limits<long long>::min()) {
    total.multiply(0.0);
    return total;
  }
  long double sum = 0.0L;
  for (const ScaledProduct& term : terms)
    if (!term.isZero() && term.exponent() - top > -16000)
      sum += std::ldexp(static_cast<long double>(term.mantissa()), static_cast<int>(term.exponent() - top));
  const int shift = sum == 0.0L ? 0 : std::ilogb(sum) + 1;
  total.multiply(static_cast<double>(std::ldexp(sum, -shift)));
  total.multiplyByPowerOfTwo(top + shift);
  return total;
}

// Runs branch after branch on one thread, each one's sum into its place.
class Branches {
 public:
  Branches(const Problem& problem, const ConditioningLimits& limits, ConditionedSum& sum, StopFlag stop)
      : problem(problem), limits(limits), sum(sum), stop(stop), sums(static_cast<size_t>(sum.branches)) {}

  bool run() {
    const int threads = static_cast<int>(std::min<long long>(std::max(limits.threads, 1), sum.branches));
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) workers.emplace_back([this, threads] { work(threads); });
    work(threads);
    for (std::thread& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);
    if (!whyNot.empty()) {
      sum.whyNot = whyNot;
      return false;
    }
    sum.ruledOut = ruledOut;
    sum.total = sumInOrder(sums);
    return true;
  }

 private:
  const Problem& problem;
  const ConditioningLimits& limits;
  ConditionedSum& sum;
  const StopFlag stop;
  std::vector<ScaledProduct> sums;  // per branch
  std::atomic<long long> next{0};
  std::atomic<long long> ruledOut{0};
  std::atomic<bool> failed{false};
  std::mutex failing;
  std::exception_ptr failure;  // the first thrown, rethrown by run
  std::string whyNot;          // the first branch that did not sum out

  void work(int threads) {
    try {
      for (long long branch = next++; branch < sum.branches && !failed; branch = next++) answer(branch, threads);
    } catch (...) {
      std::lock_guard<std::mutex> lock(failing);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  }

  void answer(long long branch, int threads) {
    stopIfAsked(stop);
    Problem conditioned = problem.copy();
    long long rest = branch;
    for (size_t k = sum.cutset.size(); k-- > 0;) {
      const int variable = sum.cutset[k];
      const long long values = problem.variables[static_cast<size_t>(variable)].domainSize;
      conditioned.evidence.push_back({variable, static_cast<int>(rest % values)});
      rest /= values;
    }
    takeEvidenceIntoTables(conditioned);
    ScaledProduct& into = sums[static_cast<size_t>(branch)];
    if (restrictToPossibleValues(conditioned).impossible) {
      ++ruledOut;
      into.multiply(0.0);
      return;
    }
    const EliminationReport done =
        limits.budgetBytes >= 0 ? eliminateVariablesWithinMemory(conditioned, limits.budgetBytes / threads, stop)
                                : eliminateVariables(conditioned, limits.maxEntries, stop);
    if (done.zero || conditioned.cpts.empty()) {
      into = conditioned.constantFactor;
      return;
    }
    std::lock_guard<std::mutex> lock(failing);
    if (whyNot.empty())
      whyNot = "branch " + std::to_string(branch + 1) + " of " + std::to_string(sum.branches) +
               (done.wholeNetwork ? " has tables whose magnitudes span too far apart to multiply in doubles"
                                  : " does not sum out within its share of the memory");
    failed = true;
  }
};

}  // namespace

ConditionedSum sumByConditioning(const Problem& problem, const ConditioningLimits& limits, StopFlag stop) {
  ConditionedSum sum;
  const int threads = std::max(limits.threads, 1);
  long long tableBound = limits.maxEntries;
  // A quarter of a thread's share, leaving room for the tables alive beside the largest.
  if (limits.budgetBytes >= 0)
    tableBound = std::min(tableBound, limits.budgetBytes / threads / static_cast<long long>(sizeof(double)) / 4);
  if (!chooseCutset(problem, limits, tableBound, sum, stop)) return sum;
  sum.answered = Branches(problem, limits, sum, stop).run();
  return sum;
}
