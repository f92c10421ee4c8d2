#include "query/SparseElimination.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <queue>
#include <random>
#include <utility>

#include "Workers.h"
#include "transform/EliminationOrder.h"
#include "transform/SparseTable.h"

namespace {

// The order may make tables of any size: the keys' bits bound them instead.
constexpr long long anyTable = 1LL << 61;

// An entry of the table being made, twice while its vectors grow.
constexpr long long bytesPerMadeEntry = 2 * bytesPerSparseEntry;

// The orders' work, in the graph's steps, beyond which sparse elimination
// is not tried: on the dense graphs of circuits turned into networks one
// order can take minutes, where this many steps take a few tenths of a
// second (a linkage network's order takes 10^6 at most).
constexpr long long planWork = 25000000;

// The terms summed may outrun the entries expected up to a product this
// many times, and by the limits' slack more or a quarter of all those
// expected: beyond, the zeros are not falling apart as the expectation has
// them (on the circuits turned into networks of the 2014 competition, whose
// non-zeros go together, rb's expected 1.5*10^8 passed 4*10^8 terms in
// 18 s, where the counter takes 2 s; on the linkage networks the terms stay
// below the expectation).
constexpr int outrunFactor = 2;
constexpr double outrunShare = 4;

// The greedy order is planned again this many times within planWork, its
// choices blurred: the expectation is rough, and an order near the greedy
// one can expect far fewer entries (on linkage_14, the best of 200 blurred
// orders expects 1.05*10^9 entries and sums 3.6*10^8 terms, the greedy one
// 1.5*10^10 and 2.2*10^9), each in about a millisecond on a linkage network.
constexpr unsigned blurredOrders = 200;

// Then again while the orders' work stays within a step of the graph per
// entriesPerPlanStep entries the best order expects, and mostPlanWork: a
// step costs about what an entry does, so the planning takes a few
// hundredths of the run it plans, and 4*10^8 steps take 2-3 s. The best
// of 2000 orders on linkage_17 of the 2014 competition expects 5.8*10^9
// entries where the best of 200 expects 2.8*10^10; on linkage_20, 1.4*10^9
// where 10^10.
constexpr double entriesPerPlanStep = 16;
constexpr long long mostPlanWork = 400000000;

// Blurred orders planned at once, on as many threads as given: as many
// whatever the threads, so that the order chosen does not depend on them.
constexpr unsigned ordersAtOnce = 8;

// Non-zero entries of a sum over `terms` terms of density `density`.
double summedDensity(double density, long long terms) {
  return 1.0 - std::pow(1.0 - std::min(density, 1.0), static_cast<double>(terms));
}

struct Network {
  std::vector<int> domainSizes;
  std::vector<char> candidates;
  std::vector<std::vector<int>> scopes;
  std::vector<double> densities;
};

// What the order foresees with the tables' densities.
struct Plan {
  bool keysFit = true;         // every table's key within largestKeyBits
  bool whole = false;          // every candidate goes
  bool stopped = false;        // the order took more than planWork steps
  double expectedEntries = 0;  // of all products
  double largestDense = 0;
  long long work = 0;              // the order's, in the graph's steps
  std::vector<int> sequence;       // the variables in the order they go
  std::vector<double> expectedBy;  // per variable of the sequence, the entries expected up to its product
};

// Min-fill's order, with the ties of `seed`, and what it foresees.
Plan planByFill(const Network& network, unsigned seed, long long maxWork) {
  Plan plan;
  std::vector<double> densities = network.densities;
  std::vector<char> alive(densities.size(), 1);
  std::vector<std::vector<size_t>> tablesOf(network.domainSizes.size());
  for (size_t t = 0; t < network.scopes.size(); ++t)
    for (int id : network.scopes[t]) tablesOf[id].push_back(t);
  EliminationOrder order(network.domainSizes, network.scopes, network.candidates, anyTable, seed);
  long long left = std::count(network.candidates.begin(), network.candidates.end(), 1);
  for (int variable = order.next(); variable >= 0; variable = order.next()) {
    double density = 1.0;
    for (size_t t : tablesOf[variable])
      if (alive[t]) {
        density *= densities[t];
        alive[t] = 0;
      }
    plan.expectedEntries += density * static_cast<double>(order.productEntries(variable));
    plan.largestDense = std::max(plan.largestDense, static_cast<double>(order.createdEntries(variable)));
    std::vector<int> sizes;
    for (int id : order.neighbours(variable)) sizes.push_back(network.domainSizes[id]);
    // An order whose table passes a key is not followed: nothing further of it counts.
    plan.keysFit = keyBits(sizes) <= largestKeyBits;
    if (!plan.keysFit) break;
    for (int id : order.neighbours(variable)) tablesOf[id].push_back(densities.size());
    densities.push_back(summedDensity(density, std::max(order.domainSize(variable), 1LL)));
    alive.push_back(1);
    plan.sequence.push_back(variable);
    plan.expectedBy.push_back(plan.expectedEntries);
    order.eliminate(variable);
    --left;
    if (order.work() > maxWork) {
      plan.stopped = true;
      break;
    }
  }
  plan.whole = left == 0;
  plan.work = order.work();
  return plan;
}

// The order that sums out next the variable whose product is expected to
// hold the fewest entries, the tables' densities counted, where min-fill
// counts edges alone: on linkage_23 it expects 2.9*10^8 entries where
// min-fill's best expects 1.6*10^9, on linkage_14 2.6 times more. With a
// `seed`, each expectation compared is blurred, up to twice itself, and
// with an odd seed past blurredOrders up to three times: neither blur finds
// the best orders on every network (of 2000 on linkage_20 of the 2014
// competition, the best expects 3.65*10^9 entries with the one, 1.45*10^9
// with the other), and within blurredOrders the wider blur picks an order
// for linkage_23 that expects 2.1*10^7 and sums more than 5*10^7 terms.
Plan planByDensity(const Network& network, long long maxWork, unsigned seed = 0) {
  Plan plan;
  std::mt19937 blur(seed);
  std::vector<std::vector<int>> scopes = network.scopes;
  std::vector<double> densities = network.densities;
  std::vector<char> alive(scopes.size(), 1);
  std::vector<std::vector<size_t>> tablesOf(network.domainSizes.size());
  for (size_t t = 0; t < scopes.size(); ++t)
    for (int id : scopes[t]) tablesOf[id].push_back(t);
  struct Bucket {
    double density = 1.0, entries = 1.0;  // of its product, dense
    std::vector<int> scope;               // the variables of its tables, each once
  };
  // A variable is counted once per bucket where its mark is the bucket's.
  std::vector<unsigned> markOf(network.domainSizes.size(), 0);
  unsigned mark = 0;
  // The scope is listed only where `listed`: a bucket queued again needs its expectation alone.
  const auto bucketOf = [&](int variable, bool listed) {
    Bucket bucket;
    ++mark;
    std::vector<size_t>& tables = tablesOf[variable];
    tables.erase(std::remove_if(tables.begin(), tables.end(), [&](size_t t) { return !alive[t]; }), tables.end());
    for (size_t t : tables) {
      bucket.density *= densities[t];
      for (int id : scopes[t]) {
        ++plan.work;
        if (markOf[id] == mark) continue;
        markOf[id] = mark;
        bucket.entries *= std::max(network.domainSizes[id], 1);
        if (listed) bucket.scope.push_back(id);
      }
    }
    return bucket;
  };
  // Expected entries of the product, and the variable, the least first; an
  // entry whose expectation is no longer the variable's is passed over.
  using Queued = std::pair<double, int>;
  std::priority_queue<Queued, std::vector<Queued>, std::greater<Queued>> queue;
  std::vector<double> queued(network.domainSizes.size(), -1.0);
  const double reach = seed > blurredOrders && seed % 2 == 1 ? 2.0 : 1.0;
  const auto requeue = [&](int variable) {
    const Bucket bucket = bucketOf(variable, false);
    queued[variable] = bucket.entries * bucket.density;
    if (seed != 0) queued[variable] *= 1.0 + reach * static_cast<double>(blur()) / 4294967296.0;
    queue.push({queued[variable], variable});
  };
  for (size_t id = 0; id < network.domainSizes.size(); ++id)
    if (network.candidates[id]) requeue(static_cast<int>(id));
  while (!queue.empty()) {
    const auto [expectation, variable] = queue.top();
    queue.pop();
    if (expectation != queued[variable]) continue;
    queued[variable] = -1.0;
    Bucket bucket = bucketOf(variable, true);
    plan.expectedEntries += bucket.entries * bucket.density;
    for (size_t t : tablesOf[variable]) alive[t] = 0;
    // A variable in no table goes alone, its bucket empty.
    const auto own = std::find(bucket.scope.begin(), bucket.scope.end(), variable);
    if (own != bucket.scope.end()) bucket.scope.erase(own);
    std::vector<int> sizes;
    for (int id : bucket.scope) sizes.push_back(network.domainSizes[id]);
    plan.keysFit = keyBits(sizes) <= largestKeyBits;
    if (!plan.keysFit) return plan;
    plan.largestDense = std::max(plan.largestDense, bucket.entries / std::max(network.domainSizes[variable], 1));
    plan.sequence.push_back(variable);
    plan.expectedBy.push_back(plan.expectedEntries);
    if (!bucket.scope.empty()) {
      for (int id : bucket.scope) tablesOf[id].push_back(scopes.size());
      scopes.push_back(bucket.scope);
      densities.push_back(summedDensity(bucket.density, std::max(network.domainSizes[variable], 1)));
      alive.push_back(1);
    }
    for (int id : bucket.scope) requeue(id);
    if (plan.work > maxWork) {
      plan.stopped = true;
      return plan;
    }
  }
  plan.whole = true;
  return plan;
}

bool fits(const Plan& plan) { return plan.whole && plan.keysFit; }

bool better(const Plan& plan, const Plan& best) {
  if (fits(plan) != fits(best)) return fits(plan);
  return plan.expectedEntries < best.expectedEntries;
}

class SparseEliminator {
 public:
  SparseEliminator(const Problem& problem, const SparseOrder& order, const SparseLimits& limits, StopFlag stop,
                   SparsePass* kept)
      : problem(problem), order(order), limits(limits), stop(stop), kept(kept), factorsOf(problem.variables.size()) {}

  SparseSum run() {
    sum.total = problem.constantFactor;
    sum.zeroShare = order.zeroShare;
    sum.expectedEntries = order.expectedEntries;
    sum.largestDense = order.largestDense;
    sum.planningSeconds = order.planningSeconds;
    if (!order.whyNot.empty()) return notAnswered(order.whyNot);
    sum.overWork = order.expectedEntries > limits.maxWork;
    if (sum.overWork)
      return notAnswered("its products are expected to hold " +
                         std::to_string(static_cast<long long>(order.expectedEntries)) + " entries, more than the " +
                         std::to_string(static_cast<long long>(limits.maxWork)) + " worth trying");
    // Every table packs its variables in the order they go.
    std::vector<int>& position = pass.position;
    position.assign(problem.variables.size(), static_cast<int>(order.sequence.size()));
    for (size_t k = 0; k < order.sequence.size(); ++k) position[order.sequence[k]] = static_cast<int>(k);
    // Made dense a second time, one table at a time: holding the first
    // pass's dense tables through the planning would hold the whole
    // network dense at once, beside its own tables and outside the budget.
    for (const Cpt& cpt : problem.cpts) take(toSparseTable(toDenseTable(cpt), position));
    for (size_t k = 0; k < order.sequence.size() && !sum.total.isZero(); ++k) {
      stopIfAsked(stop);
      // The expectation only holds as far as the zeros fall apart: where the
      // terms outrun it, the sparse form is not paying.
      const double slack = std::max(static_cast<double>(limits.outrunSlack), order.expectedEntries / outrunShare);
      const double trusted = limits.trustedShare * order.expectedEntries;
      const long long allowed = static_cast<long long>(std::min(
          static_cast<double>(limits.maxTerms), std::max(trusted, outrunFactor * order.expectedBy[k] + slack)));
      const int variable = order.sequence[k];
      if (!eliminate(variable, problem.variables[variable].domainSize, allowed)) return sum;
    }
    sum.answered = true;
    if (kept != nullptr) {
      pass.heldBytes = heldBytes;
      *kept = std::move(pass);
    }
    return sum;
  }

 private:
  const Problem& problem;
  const SparseOrder& order;
  const SparseLimits& limits;
  const StopFlag stop;
  SparsePass* const kept;
  SparsePass pass;  // its tables dropped as they are summed, unless kept
  std::vector<SparseFactor>& factors = pass.factors;
  std::vector<char> alive;                     // per factor: not yet multiplied
  std::vector<std::vector<size_t>> factorsOf;  // by variable id; some may have gone since
  long long heldBytes = 0;                     // of the tables held
  SparseSum sum;

  SparseSum notAnswered(const std::string& why) {
    sum.whyNot = why;
    return sum;
  }

  // Brings `table` to the unit scale, the scale going into the answer, and
  // keeps it; a table over no variable goes into the answer alone.
  void take(SparseTable table, int sentBy = -1) {
    const UnitScale unit = scaleToUnit(table.values);
    if (unit.allZero)
      sum.total.multiply(0.0);
    else
      sum.total.multiplyByPowerOfTwo(unit.exponent);
    sum.largestTable = std::max(sum.largestTable, static_cast<long long>(table.keys.size()));
    if (table.scope.empty()) {
      if (!unit.allZero) sum.total.multiplyExactly(table.values[0]);
      factors.push_back(SparseFactor{SparseTable(), 0, sentBy});
      alive.push_back(0);
      return;
    }
    heldBytes += bytesOf(table);
    for (int id : table.scope) factorsOf[id].push_back(factors.size());
    factors.push_back(SparseFactor{std::move(table), unit.span, sentBy});
    alive.push_back(1);
  }

  // Sums `variable` out, the terms of all products so far within `allowedTerms`.
  bool eliminate(int variable, long long domainSize, long long allowedTerms) {
    std::vector<const SparseTable*> tables;
    std::vector<int> spans;
    std::vector<size_t>& list = factorsOf[variable];
    list.erase(std::remove_if(list.begin(), list.end(), [&](size_t f) { return !alive[f]; }), list.end());
    SparseBucket& bucket = pass.buckets.emplace_back();
    bucket.variable = variable;
    bucket.inputs = list;
    if (list.empty()) {
      sum.total.multiply(static_cast<double>(domainSize));
      return true;
    }
    long long bucketBytes = 0;
    for (size_t f : list) {
      tables.push_back(&factors[f].table);
      spans.push_back(factors[f].span);
      bucketBytes += bytesOf(factors[f].table);
    }
    if (!productStaysNormal(std::max(domainSize, 1LL), spans)) {
      notAnswered("the tables' magnitudes span too far apart to multiply in doubles");
      return false;
    }
    // A table alone, not kept for a pass down, is summed where it lies.
    if (kept == nullptr && list.size() == 1 && factors[list[0]].table.scope[0] == variable)
      return sumInPlace(list[0], allowedTerms);
    long long room = std::max(0LL, limits.budgetBytes - heldBytes) / bytesPerMadeEntry;
    if (limits.maxEntries >= 0) room = std::min(room, limits.maxEntries);
    SparseBounds bounds;
    bounds.maxEntries = room;
    bounds.maxTerms = allowedTerms - sum.termsSummed;
    bounds.threads = limits.threads;
    SparseProduct made = sumOutOfSparseProduct(tables, {variable}, pass.position, bounds);
    sum.termsSummed += made.terms;
    if (made.tooManyTerms) return outrun(allowedTerms);
    if (!made.made) {
      notAnswered("a table would hold more than the " + std::to_string(room) + " entries allowed");
      return false;
    }
    for (size_t f : list) alive[f] = 0;
    if (kept == nullptr) {
      for (size_t f : list) releaseEntries(factors[f].table);
      heldBytes -= bucketBytes;
    }
    if (!made.table.scope.empty()) bucket.message = static_cast<long long>(factors.size());
    take(std::move(made.table), static_cast<int>(pass.buckets.size()) - 1);
    return true;
  }

  // Sums the bucket's one table, factor `f`, over its first variable where
  // it lies: no fresh page written, half the pages of its product read.
  bool sumInPlace(size_t f, long long allowedTerms) {
    SparseTable& table = factors[f].table;
    if (sum.termsSummed + static_cast<long long>(table.keys.size()) > allowedTerms) return outrun(allowedTerms);
    const long long bytes = bytesOf(table);
    sum.termsSummed += sumOutFirstVariableInPlace(table);
    // It takes no memory it did not hold, but -eliminate N bounds every table made.
    if (limits.maxEntries >= 0 && static_cast<long long>(table.keys.size()) > limits.maxEntries) {
      notAnswered("a table would hold more than the " + std::to_string(limits.maxEntries) + " entries allowed");
      return false;
    }
    alive[f] = 0;
    heldBytes -= bytes;
    if (!table.scope.empty()) pass.buckets.back().message = static_cast<long long>(factors.size());
    take(std::move(table), static_cast<int>(pass.buckets.size()) - 1);
    return true;
  }

  // Not answered: the terms passed `allowedTerms`.
  bool outrun(long long allowedTerms) {
    sum.overTerms = true;
    notAnswered(allowedTerms < limits.maxTerms
                    ? "its products held more than " + std::to_string(outrunFactor) +
                          " times the entries expected up to " + std::to_string(allowedTerms) + " terms"
                    : "its products passed the " + std::to_string(limits.maxTerms) + " terms allowed");
    return false;
  }
};

}  // namespace

// What the order foresees, or why there is none: no order sums the
// network out within keys, or its tables cannot be keyed at all.
SparseOrder planSparseElimination(const Problem& problem, int threads) {
  SparseOrder order;
  Network network;
  for (const Variable& variable : problem.variables) {
    network.domainSizes.push_back(variable.domainSize);
    network.candidates.push_back(!variable.pruned);
  }
  double entries = 0, nonZero = 0;
  for (const Cpt& cpt : problem.cpts) {
    const DenseTable dense = toDenseTable(cpt);
    const double held = static_cast<double>(
        std::count_if(dense.values.begin(), dense.values.end(), [](double value) { return value != 0.0; }));
    entries += static_cast<double>(dense.values.size());
    nonZero += held;
    std::vector<int> sizes(dense.sizes.begin(), dense.sizes.end());
    if (keyBits(sizes) > largestKeyBits) {
      order.whyNot =
          "a table of the network has more values than a key of " + std::to_string(largestKeyBits) + " bits holds";
      return order;
    }
    if (std::any_of(dense.scope.begin(), dense.scope.end(), [&](int id) { return !network.candidates[id]; })) {
      order.whyNot = "a table lists a variable that is not to be summed out";
      return order;
    }
    network.scopes.push_back(dense.scope);
    network.densities.push_back(held / std::max(static_cast<double>(dense.values.size()), 1.0));
  }
  order.zeroShare = entries > 0 ? 1.0 - nonZero / entries : 0.0;
  const auto planningStart = std::chrono::steady_clock::now();
  // Every order planned within planWork in all: min-fill's, its restarts
  // while each costs what the first did, then the greedy one on what is
  // left. Restarts and blurs lower the expectation, they do not narrow
  // the tables: where no order so far keeps its keys within a key, there
  // are none (rc's would take a second).
  Plan plan = planByFill(network, 0, planWork);
  long long work = plan.work;
  for (unsigned seed = 1; !plan.stopped && fits(plan) && seed < orderRestarts && work + plan.work <= planWork; ++seed) {
    Plan restart = planByFill(network, seed, planWork - work);
    work += restart.work;
    if (!restart.stopped && better(restart, plan)) plan = std::move(restart);
  }
  // Then the greedy one, and blurred, while each costs what it did: a
  // batch of orders at a time, on the threads given, taken in the order of
  // their seeds whatever the threads do.
  const auto allowedWork = [&](unsigned seed) {
    const long long byExpectation =
        std::min(mostPlanWork, static_cast<long long>(plan.expectedEntries / entriesPerPlanStep));
    return std::max(seed <= blurredOrders ? planWork : 0, byExpectation);
  };
  long long greedyWork = 0;
  std::vector<Plan> batch;
  for (unsigned seed = 0; !plan.stopped && (seed == 0 || fits(plan)) && work + greedyWork <= allowedWork(seed);) {
    const unsigned count = seed == 0 ? 1 : ordersAtOnce;
    const long long maxWork = allowedWork(seed) - work;
    batch.assign(count, Plan());
    runPieces(count, threads,
              [&](size_t k) { batch[k] = planByDensity(network, maxWork, seed + static_cast<unsigned>(k)); });
    for (Plan& byDensity : batch) {
      work += byDensity.work;
      greedyWork = std::max(greedyWork, byDensity.work);
      if (!byDensity.stopped && better(byDensity, plan)) plan = std::move(byDensity);
    }
    seed += count;
  }
  order.planningSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - planningStart).count();
  order.expectedEntries = plan.expectedEntries;
  order.largestDense = plan.largestDense;
  if (plan.stopped)
    order.whyNot = "its order takes more than " + std::to_string(planWork) + " steps of the graph on this network";
  else if (!fits(plan))
    order.whyNot =
        "a table along the order has more values than a key of " + std::to_string(largestKeyBits) + " bits holds";
  order.sequence = std::move(plan.sequence);
  order.expectedBy = std::move(plan.expectedBy);
  return order;
}

SparseSum sumBySparseElimination(const Problem& problem, const SparseLimits& limits, StopFlag stop, SparsePass* kept,
                                 const SparseOrder* planned) {
  if (planned != nullptr) return SparseEliminator(problem, *planned, limits, stop, kept).run();
  const SparseOrder order = planSparseElimination(problem, limits.threads);
  return SparseEliminator(problem, order, limits, stop, kept).run();
}
