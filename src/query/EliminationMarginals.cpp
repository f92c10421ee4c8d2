#include "query/EliminationMarginals.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "transform/DenseTable.h"
#include "transform/EliminationOrder.h"

namespace {

// What EliminationOrder says of a table too large to count.
constexpr long long beyondAnyTable = 1LL << 62;

std::vector<int> domainSizes(const Problem& problem) {
  std::vector<int> sizes;
  for (const Variable& variable : problem.variables) sizes.push_back(variable.domainSize);
  return sizes;
}

std::vector<char> candidates(const Problem& problem) {
  std::vector<char> all;
  for (const Variable& variable : problem.variables) all.push_back(!variable.pruned);
  return all;
}

// The variables of `scope` in one order shared by every table: those to go
// first change slowest, so that a bucket's variable comes first in each of
// its tables, and each of its values picks out a table over the others in
// the order of the message it makes, read from start to end.
std::vector<int> sortedForThePlan(std::vector<int> scope, const std::vector<int>& planned) {
  std::sort(scope.begin(), scope.end(), [&](int a, int b) { return planned[a] < planned[b]; });
  return scope;
}

// Brings `table` to the unit scale, keeping its span; the power of two that
// took it there is the caller's, for the partition function or to drop.
UnitScale toUnitScale(ScaledTable& table) {
  const UnitScale unit = scaleToUnit(table.dense.values);
  table.span = unit.span;
  return unit;
}

DenseTable inPlanOrder(const DenseTable& table, const std::vector<int>& planned) {
  const std::vector<int> scope = sortedForThePlan(table.scope, planned);
  return scope == table.scope ? table : reordered(table, scope);
}

// The plan: the network's tables read, the best of the orders tried, the
// tables laid out for it.
class Planner {
 public:
  Planner(const Problem& problem, long long maxEntries, long long maxProductEntries, StopFlag stop)
      : problem(problem), maxEntries(maxEntries), maxProductEntries(maxProductEntries), stop(stop) {
    plan.factor = problem.constantFactor;
  }

  EliminationPlan run() {
    if (hasNegativeWeight()) {
      plan.whyNot = "a table has a negative weight, which makes marginals no probabilities";
      plan.numbers = true;
      return std::move(plan);
    }
    if (!readTables()) {
      plan.zero = true;
      plan.tables.clear();
      return std::move(plan);
    }
    if (!fitsTheLimit()) return std::move(plan);
    for (ScaledTable& table : plan.tables) table.dense = inPlanOrder(table.dense, plan.planned);
    return std::move(plan);
  }

 private:
  const Problem& problem;
  const long long maxEntries;
  const long long maxProductEntries;
  const StopFlag stop;
  EliminationPlan plan;

  bool hasNegativeWeight() const {
    for (const Cpt& cpt : problem.cpts)
      for (size_t group = 0; group < cpt.groupCount(); ++group)
        if (cpt.weight(group) < 0.0) return true;
    return false;
  }

  // The network's tables, dense and scaled; a table without a variable is
  // a number of the partition function. False when one is all zeros.
  bool readTables() {
    for (const Cpt& cpt : problem.cpts) {
      ScaledTable table{toDenseTable(cpt)};
      const UnitScale unit = toUnitScale(table);
      if (unit.allZero) return false;
      plan.factor.multiplyByPowerOfTwo(unit.exponent);
      if (table.dense.scope.empty())
        plan.factor.multiplyExactly(table.dense.values[0]);
      else
        plan.tables.push_back(std::move(table));
    }
    return true;
  }

  std::vector<std::vector<int>> scopes() const {
    std::vector<std::vector<int>> all;
    for (const ScaledTable& table : plan.tables) all.push_back(table.dense.scope);
    return all;
  }

  // The min-fill order run on the scopes alone with the ties of `seed`.
  struct Order {
    unsigned seed = 0;
    long long largest = 0;         // entries of a table made
    long long productEntries = 0;  // of all buckets' products
    long long work = 0;            // the order's, in the graph's steps
    bool stopped = false;          // over the limit, and left there: `largest` is a lower bound
    std::vector<int> place;        // per variable id, its place in the order; -1 for none
  };

  Order runOrder(const std::vector<char>& wanted, unsigned seed) const {
    Order run;
    run.seed = seed;
    run.place.assign(problem.variables.size(), -1);
    EliminationOrder order(domainSizes(problem), scopes(), wanted, std::numeric_limits<long long>::max(), seed);
    int place = 0;
    for (int variable = order.next(); variable >= 0; variable = order.next()) {
      stopIfAsked(stop);
      const long long created = order.createdEntries(variable);
      run.largest = std::max(run.largest, created);
      run.productEntries = addEntries(run.productEntries, order.productEntries(variable));
      order.eliminate(variable);
      run.place[variable] = place++;
      // An order over the limit is refused whatever follows: on a dense
      // graph, finishing it only to say how far over would take minutes.
      if (run.largest > maxEntries && order.work() > restartWork) {
        run.stopped = true;
        break;
      }
    }
    run.work = order.work();
    return run;
  }

  // Whether the best of the orders tried (within the limit first, then
  // fewest entries made) sums every variable out within the limit; if not,
  // what it would need.
  bool fitsTheLimit() {
    const std::vector<char> wanted = candidates(problem);
    Order best = bestOfRestarts([&](unsigned seed) { return runOrder(wanted, seed); },
                                [this](const Order& order, const Order& than) {
                                  if ((order.largest <= maxEntries) != (than.largest <= maxEntries))
                                    return order.largest <= maxEntries;
                                  return order.productEntries < than.productEntries;
                                });
    plan.orderSeed = best.seed;
    plan.planned = std::move(best.place);
    plan.plannedProductEntries = best.productEntries;
    plan.largestPlanned = best.largest;
    if (best.largest > maxEntries) {
      plan.overLimit = true;
      plan.whyNot = "summing the network out needs a table of " +
                    (best.largest >= beyondAnyTable
                         ? std::string("2^62 entries or more")
                         : std::to_string(best.largest) + (best.stopped ? " entries or more" : " entries")) +
                    ", more than the limit of " + std::to_string(maxEntries);
      return false;
    }
    if (plan.plannedProductEntries <= maxProductEntries) return true;
    plan.whyNot = "its buckets' products would have " + std::to_string(plan.plannedProductEntries) +
                  " entries in all, more than the " + std::to_string(maxProductEntries) +
                  " beyond which a circuit is expected to answer sooner";
    return false;
  }
};

// The passes up and down for one evidence set, on a plan they share with
// other evidence sets: the plan's tables are read where they lie, and only
// the evidence's tables and the buckets' messages belong to the passes.
class BucketTree {
 public:
  BucketTree(const Problem& problem, const EliminationPlan& plan, long long maxEntries, const std::vector<char>& asked,
             StopFlag stop)
      : problem(problem), plan(plan), asked(asked), maxEntries(maxEntries), stop(stop) {
    result.partition = plan.factor;
    result.marginal.resize(problem.variables.size());
    result.plannedProductEntries = plan.plannedProductEntries;
  }

  // Answers under `evidence`, in the order of the plan's buckets when
  // `alongThePlan`, else in an order of the evidence's own.
  EliminationMarginals run(const std::vector<Likelihood>& evidence, bool alongThePlan) {
    if (plan.zero) return zero();
    if (!plan.whyNot.empty()) {
      result.whyNot = plan.whyNot;
      result.overLimit = plan.overLimit;
      result.numbers = plan.numbers;
      return result;
    }
    for (const ScaledTable& table : plan.tables) addFactor(&table, nullptr, -1);
    std::vector<std::vector<size_t>> evidenceOf(problem.variables.size());
    for (const Likelihood& likelihood : evidence) {
      const size_t values = static_cast<size_t>(problem.variables[likelihood.variable].domainSize);
      ScaledTable table{DenseTable{{likelihood.variable}, {values}, likelihood.weights}};
      if (!scale(table, true)) return zero();
      evidenceOf[static_cast<size_t>(likelihood.variable)].push_back(factors.size());
      addFactor(nullptr, std::make_unique<ScaledTable>(std::move(table)), -1);
    }
    if (alongThePlan) {
      bool tooWide = false;
      if (!passUpAlongThePlan(evidenceOf, tooWide)) {
        ownOrderNeeded = tooWide;
        return tooWide ? result : zero();
      }
    } else if (!passUp()) {
      return result.whyNot.empty() ? zero() : result;
    }
    if (!asked.empty() && !passDown()) return result;
    result.answered = true;
    return result;
  }

  // The buckets of a pass without evidence, for the plan.
  std::vector<PlannedBucket> plannedBuckets() {
    std::vector<PlannedBucket> buckets;
    if (!result.answered || result.partition.isZero()) return buckets;
    for (size_t b = 0; b < order.size(); ++b) {
      PlannedBucket& bucket = buckets.emplace_back();
      bucket.variable = order[b];
      for (size_t f : inputsOf[b]) bucket.inputs.push_back(sentBy[f] >= 0 ? -1 - sentBy[f] : static_cast<long long>(f));
      bucket.exponent = exponentOf[b];
      if (messageOf[b] >= 0)
        bucket.message = std::move(*ownedFactors[static_cast<size_t>(messageOf[b])]);
      else
        bucket.message.dense.values = {numberOf[b]};
    }
    return buckets;
  }

  bool needsItsOwnOrder() const { return ownOrderNeeded; }

 private:
  const Problem& problem;
  const EliminationPlan& plan;
  const std::vector<char>& asked;
  const long long maxEntries;
  const StopFlag stop;
  EliminationMarginals result;

  // The plan's tables with a variable, the evidence's, then the buckets' messages.
  std::vector<const ScaledTable*> factors;
  std::vector<std::unique_ptr<ScaledTable>> ownedFactors;  // per factor: null for one of the plan's
  std::vector<int> sentBy;                                 // per factor: the bucket whose message it is, -1 for a table
  // Per variable id, the factors that list it (some consumed since): for the
  // free order alone, which looks buckets up by variable; empty otherwise.
  std::vector<std::vector<size_t>> factorsOf;
  std::vector<char> consumed;  // per factor

  std::vector<int> order;                     // the variables, as they went: bucket b is order[b]'s
  std::vector<std::vector<size_t>> inputsOf;  // per bucket: the factors it multiplied
  std::vector<long long> messageOf;           // per bucket: the factor it sent, -1 for a number
  std::vector<long long> exponentOf;          // per bucket: the powers of two it put into the partition function
  std::vector<double> numberOf;               // per bucket sending a number: that number
  std::vector<ScaledTable> down;              // per bucket: what its parent sends back
  bool ownOrderNeeded = false;                // the plan's order failed this evidence

  EliminationMarginals zero() {
    result.partition.multiply(0.0);
    result.answered = true;
    for (std::vector<double>& marginal : result.marginal) marginal.clear();
    return result;
  }

  // Brings `table` to the unit scale; false when it is all zeros.
  bool scale(ScaledTable& table, bool intoPartition) {
    const UnitScale unit = toUnitScale(table);
    if (unit.allZero) return false;
    if (intoPartition) result.partition.multiplyByPowerOfTwo(unit.exponent);
    return true;
  }

  void addFactor(const ScaledTable* shared, std::unique_ptr<ScaledTable> owned, int bucket) {
    const ScaledTable* table = owned != nullptr ? owned.get() : shared;
    if (!factorsOf.empty())
      for (int variable : table->dense.scope) factorsOf[variable].push_back(factors.size());
    factors.push_back(table);
    ownedFactors.push_back(std::move(owned));
    sentBy.push_back(bucket);
    consumed.push_back(0);
  }

  std::vector<int> sortedForThePlan(std::vector<int> scope) const {
    return ::sortedForThePlan(std::move(scope), plan.planned);
  }

  std::vector<std::vector<int>> scopes() const {
    std::vector<std::vector<int>> all;
    for (const ScaledTable* table : factors) all.push_back(table->dense.scope);
    return all;
  }

  // The product of `tables` with `variable` summed out, made in the plan's order.
  DenseTable productInPlanOrder(const std::vector<const DenseTable*>& tables, int variable, size_t values) const {
    std::vector<int> scope;
    for (const DenseTable* table : tables)
      for (int id : table->scope)
        if (id != variable && std::find(scope.begin(), scope.end(), id) == scope.end()) scope.push_back(id);
    return sumOutOfProduct(tables, variable, values, sortedForThePlan(scope));
  }

  // What a bucket multiplies, with the partial products made to keep it in range.
  struct Product {
    std::vector<const DenseTable*> tables;
    std::vector<int> spans;
    std::vector<std::unique_ptr<ScaledTable>> partial;  // rarely any: none is allocated until one is made
    long long exponent = 0;  // the partial products' powers of two, for the partition function if it is used
  };

  // Prepares the product of `inputs` summed over `summedValues` values.
  // Where their spans of magnitude add up to more than doubles hold, the
  // first ones are multiplied into a partial product, brought to the unit
  // scale (its power of two kept in the product), until they fit; false when
  // even two cannot be multiplied so, and the product is not made.
  bool prepare(const std::vector<const ScaledTable*>& inputs, size_t summedValues, Product& product) {
    for (const ScaledTable* input : inputs) {
      product.tables.push_back(&input->dense);
      product.spans.push_back(input->span);
    }
    for (;;) {
      if (productStaysNormal(static_cast<long long>(summedValues), product.spans)) return true;
      size_t first = 0;
      while (first < product.spans.size() &&
             productStaysNormal(1, std::vector<int>(product.spans.begin(), product.spans.begin() + first + 1)))
        ++first;
      if (first < 2) return false;
      const std::vector<const DenseTable*> some(product.tables.begin(), product.tables.begin() + first);
      ScaledTable& partial =
          *product.partial.emplace_back(std::make_unique<ScaledTable>(ScaledTable{productInPlanOrder(some, -1, 1)}));
      count(partial.dense);
      const UnitScale unit = toUnitScale(partial);  // span 0 when all zeros, and the product with them
      if (!unit.allZero) product.exponent += unit.exponent;
      product.tables.erase(product.tables.begin(), product.tables.begin() + first);
      product.spans.erase(product.spans.begin(), product.spans.begin() + first);
      product.tables.insert(product.tables.begin(), &partial.dense);
      product.spans.insert(product.spans.begin(), partial.span);
    }
  }

  void count(const DenseTable& table) {
    const long long entries = static_cast<long long>(table.values.size());
    result.entriesCreated += entries;
    result.largestTable = std::max(result.largestTable, entries);
  }

  std::vector<size_t> unconsumedFactorsWith(int variable) {
    std::vector<size_t>& list = factorsOf[variable];
    list.erase(std::remove_if(list.begin(), list.end(), [&](size_t f) { return consumed[f] != 0; }), list.end());
    return list;
  }

  // Sums the variables out in the min-fill order, each bucket's product
  // summed over its variable becoming a factor of the buckets to come. A
  // variable whose product could lose a value waits, as in -eliminate, for
  // its neighbourhood to change. False when the partition function is 0, or
  // when a variable could not go (saying why).
  bool passUp() {
    factorsOf.assign(problem.variables.size(), {});
    for (size_t f = 0; f < factors.size(); ++f)
      for (int variable : factors[f]->dense.scope) factorsOf[variable].push_back(f);
    EliminationOrder going(domainSizes(problem), scopes(), candidates(problem), maxEntries, plan.orderSeed);
    for (int variable = going.next(); variable >= 0; variable = going.next()) {
      stopIfAsked(stop);
      const std::vector<size_t> inputs = unconsumedFactorsWith(variable);
      BucketSum sum;
      if (!sumBucket(variable, inputs, sum)) {
        going.block(variable);
        continue;
      }
      if (sum.allZero) return false;
      going.eliminate(variable);
      for (size_t f : inputs) consumed[f] = 1;
      send(variable, inputs, std::move(sum));
    }
    const std::vector<char> wanted = candidates(problem);
    if (static_cast<long long>(order.size()) == std::count(wanted.begin(), wanted.end(), 1)) return true;
    result.whyNot = "the tables of some variables span magnitudes too far apart to multiply in doubles";
    result.numbers = true;
    return false;
  }

  // A bucket's message: its product summed over its variable, at the unit
  // scale, and the powers of two that go into the partition function.
  struct BucketSum {
    ScaledTable message;
    long long exponent = 0;
    bool allZero = false;
  };

  // Multiplies the factors `inputs` and sums `variable` out of their
  // product; false when their magnitudes span more than doubles hold.
  bool sumBucket(int variable, const std::vector<size_t>& inputs, BucketSum& sum) {
    std::vector<const ScaledTable*> tables;
    for (size_t f : inputs) tables.push_back(factors[f]);
    const size_t values = static_cast<size_t>(problem.variables[variable].domainSize);
    Product product;
    if (!prepare(tables, values, product)) return false;
    sum.message.dense = productInPlanOrder(product.tables, variable, values);
    count(sum.message.dense);
    const UnitScale unit = toUnitScale(sum.message);
    sum.allZero = unit.allZero;
    sum.exponent = product.exponent + unit.exponent;
    return true;
  }

  // Records the bucket of `variable`, which multiplied `inputs` into `sum`,
  // and hands its message on: a number into the partition function, a table
  // to the buckets to come (the plan's own when `shared` holds it).
  void send(int variable, const std::vector<size_t>& inputs, BucketSum sum, const ScaledTable* shared = nullptr) {
    result.partition.multiplyByPowerOfTwo(sum.exponent);
    const ScaledTable& message = shared != nullptr ? *shared : sum.message;
    const int bucket = static_cast<int>(order.size());
    order.push_back(variable);
    inputsOf.push_back(inputs);
    exponentOf.push_back(sum.exponent);
    if (message.dense.scope.empty()) {
      result.partition.multiplyExactly(message.dense.values[0]);
      numberOf.push_back(message.dense.values[0]);
      messageOf.push_back(-1);
      return;
    }
    numberOf.push_back(0.0);
    messageOf.push_back(static_cast<long long>(factors.size()));
    if (shared != nullptr)
      addFactor(shared, nullptr, bucket);
    else
      addFactor(nullptr, std::make_unique<ScaledTable>(std::move(sum.message)), bucket);
  }

  // The buckets of the plan's pass without evidence, in their order: a
  // bucket none of whose variables below it is observed sends what it sent
  // then, and only the others are summed again, the evidence's tables in
  // the bucket of their variable. False when a bucket's magnitudes span too
  // far (then the order of the pass is for the evidence to make), or when
  // the partition function is 0.
  bool passUpAlongThePlan(const std::vector<std::vector<size_t>>& evidenceOf, bool& tooWide) {
    std::vector<char> changed(plan.buckets.size(), 0);
    for (size_t b = 0; b < plan.buckets.size(); ++b) {
      stopIfAsked(stop);
      const PlannedBucket& planned = plan.buckets[b];
      std::vector<size_t> inputs = evidenceOf[static_cast<size_t>(planned.variable)];
      bool fresh = !inputs.empty();
      for (const long long input : planned.inputs) {
        if (input >= 0) {
          inputs.push_back(static_cast<size_t>(input));
          continue;
        }
        const size_t child = static_cast<size_t>(-1 - input);
        inputs.push_back(static_cast<size_t>(messageOf[child]));
        fresh = fresh || changed[child];
      }
      // In the order of the factors, as the free order takes them: the plan's
      // tables, the evidence's, then the messages.
      std::sort(inputs.begin(), inputs.end());
      changed[b] = fresh;
      if (!fresh) {
        BucketSum same;
        same.exponent = planned.exponent;
        send(planned.variable, inputs, std::move(same), &planned.message);
        continue;
      }
      BucketSum sum;
      if (!sumBucket(planned.variable, inputs, sum)) {
        tooWide = true;
        return false;
      }
      if (sum.allZero) return false;
      send(planned.variable, inputs, std::move(sum));
    }
    return true;
  }

  // Per bucket, whether a marginal asked for is read from it or from a
  // bucket below it: the others need nothing sent down.
  std::vector<char> bucketsNeededDown() const {
    std::vector<char> needed(order.size(), 0);
    for (size_t b = 0; b < order.size(); ++b) {
      needed[b] = asked[order[b]];
      for (size_t f : inputsOf[b])
        if (sentBy[f] >= 0 && needed[static_cast<size_t>(sentBy[f])]) needed[b] = 1;
    }
    return needed;
  }

  // From the last bucket to the first: the bucket's variable's marginal,
  // and what goes back down to each bucket that sent it a message and
  // needs it, all sums of the bucket's joint (its product with what came
  // down to it), made in one pass over it.
  bool passDown() {
    down.resize(order.size());
    const std::vector<char> needed = bucketsNeededDown();
    for (size_t b = order.size(); b-- > 0;) {
      if (!needed[b]) continue;
      stopIfAsked(stop);
      const int variable = order[b];
      std::vector<const ScaledTable*> tables;
      for (size_t f : inputsOf[b]) tables.push_back(factors[f]);
      if (messageOf[b] >= 0) tables.push_back(&down[b]);
      Product joint;
      const bool wide = !prepare(tables, 1, joint);
      if (wide) {
        // Doubles cannot hold the joint; long double, whose exponent spans
        // more, may.
        joint = Product();
        for (const ScaledTable* table : tables) {
          joint.tables.push_back(&table->dense);
          joint.spans.push_back(table->span);
        }
        if (!productStaysNormalWide(1, joint.spans)) {
          result.whyNot = "the tables of variable " + problem.variableName(variable) +
                          " span magnitudes too far apart to multiply in long double";
          result.numbers = true;
          return false;
        }
      }
      std::vector<std::vector<int>> targets;
      std::vector<size_t> sentUp;  // the factors that came up from below, in the order of `targets`
      for (size_t f : inputsOf[b])
        if (sentBy[f] >= 0 && needed[static_cast<size_t>(sentBy[f])]) {
          targets.push_back(factors[f]->dense.scope);
          sentUp.push_back(f);
        }
      if (asked[variable]) targets.push_back({variable});
      std::vector<DenseTable> sums = sumOnto(joint.tables, targets, wide);
      for (size_t k = 0; k < sentUp.size(); ++k)
        sendDown(std::move(sums[k]), *factors[sentUp[k]], down[sentBy[sentUp[k]]], wide);
      if (asked[variable]) readMarginal(variable, sums.back());
      for (size_t f : inputsOf[b]) ownedFactors[f].reset();
      down[b] = ScaledTable();
    }
    return true;
  }

  // The product of `joint` summed onto each of `targets`, whose variables
  // are among its own; a target of a variable in no table counts its values.
  std::vector<DenseTable> sumOnto(const std::vector<const DenseTable*>& joint,
                                  const std::vector<std::vector<int>>& targets, bool wide) const {
    std::vector<int> scope;
    for (const DenseTable* table : joint) scope.insert(scope.end(), table->scope.begin(), table->scope.end());
    for (const std::vector<int>& target : targets) scope.insert(scope.end(), target.begin(), target.end());
    std::sort(scope.begin(), scope.end());
    scope.erase(std::unique(scope.begin(), scope.end()), scope.end());
    scope = sortedForThePlan(scope);
    std::vector<size_t> sizes;
    for (int variable : scope) sizes.push_back(static_cast<size_t>(problem.variables[variable].domainSize));
    std::vector<std::vector<char>> kept;
    for (const std::vector<int>& target : targets) {
      kept.emplace_back();
      for (int variable : scope)
        kept.back().push_back(std::find(target.begin(), target.end(), variable) != target.end());
    }
    return wide ? sumProductOntoWide(joint, scope, sizes, kept) : sumProductOnto(joint, scope, sizes, kept);
  }

  // The joint's sum onto the scope of the message that came up, divided by
  // it: what the bucket below has not seen. A wide joint's sum is at the
  // unit scale, its power of two dropped, and the quotients may pass what
  // doubles hold: they are made in long double and brought back at the
  // unit scale.
  void sendDown(DenseTable sum, const ScaledTable& sent, ScaledTable& message, bool wide) {
    message.dense = std::move(sum);
    const std::vector<double>& up = sent.dense.values;
    std::vector<double>& values = message.dense.values;
    if (wide) {
      std::vector<long double> quotients(up.size());
      for (size_t k = 0; k < up.size(); ++k)
        quotients[k] = up[k] != 0.0 ? values[k] / static_cast<long double>(up[k]) : 0.0L;
      values = atUnitScale(quotients);
    } else {
      // Where the message up is 0, so is the joint's sum: dividing it by 1
      // instead keeps the loop free of branches, which vectorises it.
      for (size_t k = 0; k < up.size(); ++k) values[k] /= up[k] != 0.0 ? up[k] : 1.0;
    }
    count(message.dense);
    scale(message, false);
  }

  void readMarginal(int variable, const DenseTable& sum) {
    std::vector<double>& marginal = result.marginal[variable];
    marginal = sum.values;
    double total = 0.0;
    for (double p : marginal) total += p;
    for (double& p : marginal) p /= total;
  }
};

}  // namespace

EliminationPlan planElimination(const Problem& problem, long long maxEntries, long long maxProductEntries,
                                StopFlag stop) {
  return Planner(problem, maxEntries, maxProductEntries, stop).run();
}

void recordPassWithoutEvidence(const Problem& problem, EliminationPlan& plan, long long maxEntries, StopFlag stop) {
  if (!plan.whyNot.empty() || plan.zero) return;
  const std::vector<char> none;
  BucketTree tree(problem, plan, maxEntries, none, stop);
  tree.run({}, false);
  plan.buckets = tree.plannedBuckets();
}

EliminationMarginals marginalsOnPlan(const Problem& problem, const EliminationPlan& plan, long long maxEntries,
                                     const std::vector<char>& asked, const std::vector<Likelihood>& evidence,
                                     StopFlag stop) {
  BucketTree along(problem, plan, maxEntries, asked, stop);
  EliminationMarginals found = along.run(evidence, !plan.buckets.empty());
  if (!along.needsItsOwnOrder()) return found;
  return BucketTree(problem, plan, maxEntries, asked, stop).run(evidence, false);
}

EliminationMarginals marginalsByElimination(const Problem& problem, const std::vector<char>& asked,
                                            long long maxEntries, long long maxProductEntries, StopFlag stop,
                                            long long heldAbove) {
  const auto start = std::chrono::steady_clock::now();
  const EliminationPlan plan = planElimination(problem, maxEntries, maxProductEntries, stop);
  const double planningSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EliminationMarginals found;
  if (plan.whyNot.empty() && !plan.zero && heldAbove >= 0 && plan.largestPlanned > heldAbove) {
    found.heldBack = true;
    found.whyNot = "its order would make a table of " + std::to_string(plan.largestPlanned) + " entries";
    found.plannedProductEntries = plan.plannedProductEntries;
  } else {
    found = BucketTree(problem, plan, maxEntries, asked, stop).run({}, false);
  }
  found.largestPlanned = plan.largestPlanned;
  found.planningSeconds = planningSeconds;
  return found;
}
