#include "query/SparseElimination.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "transform/EliminationOrder.h"
#include "transform/SparseTable.h"

namespace {

// The order may make tables of any size: the keys' bits bound them instead.
constexpr long long anyTable = 1LL << 61;

// An entry held: its key and its weight.
constexpr long long bytesPerEntry = sizeof(uint64_t) + sizeof(double);
// An entry of the product on the way, sorted and joined: its key, weight
// and shared values, as many again to sort into, and the entry it makes.
constexpr long long bytesPerProductEntry = 4 * bytesPerEntry;

// The order's work, in the graph's steps, beyond which sparse elimination
// is not tried: on the dense graphs of circuits turned into networks one
// order can take minutes, where this many steps take a few tenths of a second.
constexpr long long planWork = 25000000;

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
  unsigned seed = 0;
  long long work = 0;  // the order's, in the graph's steps
};

Plan planSparse(const Network& network, unsigned seed) {
  Plan plan;
  plan.seed = seed;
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
    plan.keysFit = plan.keysFit && keyBits(sizes) <= largestKeyBits;
    for (int id : order.neighbours(variable)) tablesOf[id].push_back(densities.size());
    densities.push_back(summedDensity(density, std::max(order.domainSize(variable), 1LL)));
    alive.push_back(1);
    order.eliminate(variable);
    --left;
    if (order.work() > planWork) {
      plan.stopped = true;
      break;
    }
  }
  plan.whole = left == 0;
  plan.work = order.work();
  return plan;
}

bool better(const Plan& plan, const Plan& best) {
  const auto fits = [](const Plan& p) { return p.whole && p.keysFit; };
  if (fits(plan) != fits(best)) return fits(plan);
  return plan.expectedEntries < best.expectedEntries;
}

struct Factor {
  SparseTable table;
  int span = 0;  // of its magnitudes, in binary orders
  bool alive = true;
};

class SparseEliminator {
 public:
  SparseEliminator(const Problem& problem, const SparseLimits& limits, StopFlag stop)
      : problem(problem), limits(limits), stop(stop), factorsOf(problem.variables.size()) {}

  SparseSum run() {
    sum.total = problem.constantFactor;
    Network network;
    double entries = 0, nonZero = 0;
    for (const Cpt& cpt : problem.cpts) {
      const DenseTable dense = toDenseTable(cpt);
      entries += static_cast<double>(dense.values.size());
      if (!take(toSparseTable(dense))) return sum;
      nonZero += static_cast<double>(factors.back().table.keys.size());
      network.scopes.push_back(factors.back().table.scope);
      network.densities.push_back(static_cast<double>(factors.back().table.keys.size()) /
                                  static_cast<double>(std::max<size_t>(dense.values.size(), 1)));
    }
    sum.zeroShare = entries > 0 ? 1.0 - nonZero / entries : 0.0;
    if (sum.total.isZero()) {
      sum.answered = true;
      return sum;
    }
    for (const Variable& variable : problem.variables) {
      network.domainSizes.push_back(variable.domainSize);
      network.candidates.push_back(!variable.pruned);
    }
    const Plan first = planSparse(network, 0);
    const Plan plan =
        first.stopped
            ? first
            : bestOfRestarts([&](unsigned seed) { return seed == 0 ? first : planSparse(network, seed); }, better);
    sum.expectedEntries = plan.expectedEntries;
    sum.largestDense = plan.largestDense;
    if (plan.stopped)
      return notAnswered("its order takes more than " + std::to_string(planWork) +
                         " steps of the graph on this network");
    if (!plan.whole || !plan.keysFit)
      return notAnswered("a table along the order has more values than a key of 64 bits holds");
    sum.overWork = plan.expectedEntries > limits.maxWork;
    if (sum.overWork)
      return notAnswered("its products are expected to hold " +
                         std::to_string(static_cast<long long>(plan.expectedEntries)) + " entries, more than the " +
                         std::to_string(static_cast<long long>(limits.maxWork)) + " worth trying");
    EliminationOrder order(network.domainSizes, network.scopes, network.candidates, anyTable, plan.seed);
    long long left = std::count(network.candidates.begin(), network.candidates.end(), 1);
    for (int variable = order.next(); variable >= 0 && !sum.total.isZero(); variable = order.next()) {
      stopIfAsked(stop);
      if (!eliminate(variable, order.domainSize(variable))) return sum;
      order.eliminate(variable);
      --left;
    }
    // The run follows the plan's order, which sums every variable out.
    if (left > 0 && !sum.total.isZero()) return notAnswered("the order left variables that it had planned to sum out");
    sum.answered = true;
    return sum;
  }

 private:
  const Problem& problem;
  const SparseLimits& limits;
  const StopFlag stop;
  std::vector<Factor> factors;
  std::vector<std::vector<size_t>> factorsOf;  // by variable id; some may have gone since
  long long heldBytes = 0;                     // of the tables alive
  SparseSum sum;

  SparseSum notAnswered(const std::string& why) {
    sum.whyNot = why;
    return sum;
  }

  // Brings `table` to the unit scale, the scale going into the answer, and
  // keeps it; a table over no variable goes into the answer alone. False
  // when its key is too wide.
  bool take(SparseTable table) {
    if (keyBits(table.sizes) > largestKeyBits) {
      notAnswered("a table of the network has more values than a key of 64 bits holds");
      return false;
    }
    const UnitScale unit = scaleToUnit(table.values);
    if (unit.allZero) {
      sum.total.multiply(0.0);
    } else {
      sum.total.multiplyByPowerOfTwo(unit.exponent);
    }
    sum.largestTable = std::max(sum.largestTable, static_cast<long long>(table.keys.size()));
    if (table.scope.empty()) {
      if (!unit.allZero) sum.total.multiplyExactly(table.values[0]);
      factors.emplace_back();
      factors.back().alive = false;
      return true;
    }
    heldBytes += static_cast<long long>(table.keys.size()) * bytesPerEntry;
    for (int id : table.scope) factorsOf[id].push_back(factors.size());
    factors.push_back(Factor{std::move(table), unit.span, true});
    return true;
  }

  bool eliminate(int variable, long long domainSize) {
    std::vector<const SparseTable*> tables;
    std::vector<int> spans;
    std::vector<size_t>& list = factorsOf[variable];
    list.erase(std::remove_if(list.begin(), list.end(), [&](size_t f) { return !factors[f].alive; }), list.end());
    if (list.empty()) {
      sum.total.multiply(static_cast<double>(domainSize));
      return true;
    }
    long long bucketBytes = 0;
    for (size_t f : list) {
      tables.push_back(&factors[f].table);
      spans.push_back(factors[f].span);
      bucketBytes += static_cast<long long>(factors[f].table.keys.size()) * bytesPerEntry;
    }
    if (!productStaysNormal(std::max(domainSize, 1LL), spans)) {
      notAnswered("the tables' magnitudes span too far apart to multiply in doubles");
      return false;
    }
    long long room = std::max(0LL, limits.budgetBytes - heldBytes) / bytesPerProductEntry;
    if (limits.maxEntries >= 0) room = std::min(room, limits.maxEntries);
    SparseProduct made = sumOutOfSparseProduct(tables, {variable}, room);
    sum.largestProduct = std::max(sum.largestProduct, made.largest);
    sum.entriesJoined += made.joined;
    if (!made.made) {
      notAnswered("a product would hold more than the " + std::to_string(room) + " entries allowed");
      return false;
    }
    for (size_t f : list) {
      factors[f].alive = false;
      SparseTable().keys.swap(factors[f].table.keys);
      SparseTable().values.swap(factors[f].table.values);
    }
    heldBytes -= bucketBytes;
    return take(std::move(made.table));
  }
};

}  // namespace

SparseSum sumBySparseElimination(const Problem& problem, const SparseLimits& limits, StopFlag stop) {
  return SparseEliminator(problem, limits, stop).run();
}
