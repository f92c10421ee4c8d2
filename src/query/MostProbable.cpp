#include "query/MostProbable.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "transform/DenseTable.h"
#include "transform/EliminationOrder.h"

namespace {

// The entry of `table` at the values of `values` (per variable id), those of
// its scope all chosen.
double entryAt(const DenseTable& table, const std::vector<int>& values) {
  size_t entry = 0;
  for (size_t k = 0; k < table.scope.size(); ++k)
    entry = entry * table.sizes[k] + static_cast<size_t>(values[static_cast<size_t>(table.scope[k])]);
  return table.values[entry];
}

class Explainer {
 public:
  Explainer(const Problem& problem, const std::vector<Problem::Observation>& evidence,
            const std::vector<char>& maximised, long long maxEntries, StopFlag stop)
      : problem(problem), evidence(evidence), maximised(maximised), maxEntries(maxEntries), stop(stop) {}

  MostProbableExplanation run() {
    if (!readTables()) return std::move(found);
    found.value = problem.constantFactor;
    std::vector<char> observed(problem.variables.size(), 0);
    for (const Problem::Observation& observation : evidence) observed[static_cast<size_t>(observation.variable)] = 1;
    // Every variable not maximised is summed out first, so that each max is
    // taken over the sums of the rest.
    std::vector<char> summed, maximisedLeft;
    for (const Variable& variable : problem.variables) {
      const bool free = !variable.pruned && !observed[static_cast<size_t>(variable.id)];
      const bool max = maximised.empty() || maximised[static_cast<size_t>(variable.id)];
      summed.push_back(free && !max);
      maximisedLeft.push_back(free && max);
    }
    if (!eliminate(summed, false) || !eliminate(maximisedLeft, true)) return std::move(found);
    if (found.impossible) {
      found.answered = true;
      return std::move(found);
    }
    for (size_t t = 0; t < tables.size(); ++t)
      if (alive[t]) found.value.multiplyExactly(tables[t].values[0]);
    found.value.multiplyByPowerOfTwo(exponent);
    chooseValues();
    found.answered = true;
    return std::move(found);
  }

 private:
  struct Bucket {
    int variable;
    std::vector<const DenseTable*> tables;
  };

  const Problem& problem;
  const std::vector<Problem::Observation>& evidence;
  const std::vector<char>& maximised;
  const long long maxEntries;
  const StopFlag stop;
  std::deque<DenseTable> tables;  // the network's, then the messages; kept whole for the way back
  std::vector<int> spanOf;        // of each table's magnitudes, in binary orders
  std::vector<char> alive;        // not yet multiplied into a bucket
  long long exponent = 0;         // the tables' powers of two, taken out to bring them to the unit scale
  std::vector<Bucket> buckets;    // of the variables maximised, in the order of elimination
  MostProbableExplanation found;

  // Sums (or maximises) every variable of `candidates` out of the tables
  // alive, in min-fill order; false (saying why) when one cannot go.
  bool eliminate(const std::vector<char>& candidates, bool maximise) {
    std::vector<int> sizes;
    for (const Variable& variable : problem.variables) sizes.push_back(variable.domainSize);
    std::vector<std::vector<int>> scopes;
    for (size_t t = 0; t < tables.size(); ++t)
      if (alive[t]) scopes.push_back(tables[t].scope);
    EliminationOrder order(sizes, scopes, candidates, maxEntries);
    for (int variable = order.next(); variable >= 0 && !found.impossible; variable = order.next()) {
      stopIfAsked(stop);
      Bucket bucket{variable, {}};
      std::vector<int> spans;
      for (size_t t = 0; t < tables.size(); ++t)
        if (alive[t] && std::find(tables[t].scope.begin(), tables[t].scope.end(), variable) != tables[t].scope.end()) {
          alive[t] = 0;
          bucket.tables.push_back(&tables[t]);
          spans.push_back(spanOf[t]);
        }
      const size_t values = static_cast<size_t>(sizes[variable]);
      if (!productStaysNormal(maximise ? 1 : static_cast<long long>(values), spans)) {
        found.whyNot = "the tables of variable " + problem.variableName(variable) +
                       " span magnitudes too far apart to multiply in doubles";
        return false;
      }
      DenseTable message = maximise ? maxOutOfProduct(bucket.tables, variable, values)
                                    : sumOutOfProduct(bucket.tables, variable, values);
      order.eliminate(variable);
      if (maximise) buckets.push_back(std::move(bucket));
      if (!addTable(std::move(message))) found.impossible = true;
    }
    for (const Variable& variable : problem.variables)
      if (!found.impossible && candidates[static_cast<size_t>(variable.id)] && order.isCandidate(variable.id)) {
        found.overLimit = true;
        found.whyNot = std::string("it cannot ") + (maximise ? "maximise" : "sum") +
                       " the network out within tables of " + std::to_string(maxEntries) + " entries";
        return false;
      }
    return true;
  }

  // The network's tables, dense and at the unit scale; false (saying why,
  // or that the evidence is impossible) when they cannot be maximised.
  bool readTables() {
    for (const Cpt& cpt : problem.cpts) {
      DenseTable table = toDenseTable(cpt);
      if (std::any_of(table.values.begin(), table.values.end(), [](double value) { return value < 0.0; })) {
        found.whyNot = "a table has a negative weight: no probability to maximise";
        return false;
      }
      if (!addTable(std::move(table))) {
        found.impossible = true;
        found.answered = true;
        return false;
      }
    }
    return true;
  }

  // Adds `table` at the unit scale; false when all its entries are 0, so
  // that every assignment has probability 0.
  bool addTable(DenseTable table) {
    const UnitScale unit = scaleToUnit(table.values);
    if (unit.allZero) return false;
    exponent += unit.exponent;
    tables.push_back(std::move(table));
    spanOf.push_back(unit.span);
    alive.push_back(1);
    return true;
  }

  // Back down the order: each variable its value that maximises its
  // bucket, the lowest on a tie; the observed their values; a variable in
  // no table its first.
  void chooseValues() {
    found.values.assign(problem.variables.size(), 0);
    for (const Problem::Observation& observation : evidence)
      found.values[static_cast<size_t>(observation.variable)] = observation.value;
    for (size_t b = buckets.size(); b-- > 0;) {
      const Bucket& bucket = buckets[b];
      const size_t variable = static_cast<size_t>(bucket.variable);
      int chosen = 0;
      double best = -1.0;
      for (int value = 0; value < problem.variables[variable].domainSize; ++value) {
        found.values[variable] = value;
        double product = 1.0;
        for (const DenseTable* table : bucket.tables) product *= entryAt(*table, found.values);
        if (product > best) {
          best = product;
          chosen = value;
        }
      }
      found.values[variable] = chosen;
    }
  }
};

}  // namespace

MostProbableExplanation explainByElimination(const Problem& problem, const std::vector<Problem::Observation>& evidence,
                                             const std::vector<char>& maximised, long long maxEntries, StopFlag stop) {
  return Explainer(problem, evidence, maximised, maxEntries, stop).run();
}

long long plannedExplanationEntries(const Problem& problem, long long maxEntries) {
  std::vector<int> sizes;
  std::vector<char> candidates;
  for (const Variable& variable : problem.variables) {
    sizes.push_back(variable.domainSize);
    candidates.push_back(!variable.pruned);
  }
  std::vector<std::vector<int>> scopes;
  for (const Cpt& cpt : problem.cpts) {
    std::vector<int> scope;
    for (const Variable* variable : cpt.variables)
      if (std::find(scope.begin(), scope.end(), variable->id) == scope.end()) scope.push_back(variable->id);
    scopes.push_back(std::move(scope));
  }
  EliminationOrder order(sizes, scopes, candidates, maxEntries);
  long long entries = 0;
  for (int variable = order.next(); variable >= 0; variable = order.next()) {
    entries = addEntries(entries, order.productEntries(variable));
    order.eliminate(variable);
  }
  for (const Variable& variable : problem.variables)
    if (order.isCandidate(variable.id)) return -1;
  return entries;
}

namespace {

// The entry of `cpt` at the assignment `values`: row-major over the scope, a
// variable listed twice taking its value at each place.
double weightAt(const Cpt& cpt, const EntryGroups& groups, const std::vector<int>& values) {
  size_t entry = 0;
  for (const Variable* variable : cpt.variables)
    entry = entry * static_cast<size_t>(variable->domainSize) + static_cast<size_t>(values[variable->id]);
  const uint32_t group = groups[entry];
  return group == groups.dropped() ? 0.0 : cpt.weight(group);
}

}  // namespace

ScaledProduct probabilityAt(const Problem& network, const std::vector<int>& values) {
  ScaledProduct product = network.constantFactor;
  for (const Cpt& cpt : network.cpts) {
    product.multiplyExactly(weightAt(cpt, cpt.entryGroups(), values));
    if (product.isZero()) break;
  }
  return product;
}

SingleChange bestSingleChange(const Problem& network, const std::vector<int>& values, const std::vector<char>& fixed,
                              double tolerance) {
  std::vector<std::vector<size_t>> tablesOf(network.variables.size());
  for (size_t t = 0; t < network.cpts.size(); ++t)
    for (const Variable* variable : network.cpts[t].variables)
      if (tablesOf[static_cast<size_t>(variable->id)].empty() ||
          tablesOf[static_cast<size_t>(variable->id)].back() != t)
        tablesOf[static_cast<size_t>(variable->id)].push_back(t);
  // In logarithms, where a product of many entries neither underflows nor rounds to 0.
  const auto log10Of = [&](const std::vector<size_t>& tables, const std::vector<int>& at) {
    long double sum = 0.0L;
    for (size_t t : tables) sum += std::log10(static_cast<long double>(
                                weightAt(network.cpts[t], network.cpts[t].entryGroups(), at)));
    return sum;
  };
  SingleChange best;
  std::vector<int> changed = values;
  for (size_t variable = 0; variable < network.variables.size(); ++variable) {
    if (fixed[variable] || tablesOf[variable].empty()) continue;
    const long double now = log10Of(tablesOf[variable], values);
    const double allowed = tolerance * static_cast<double>(tablesOf[variable].size());
    for (int value = 0; value < network.variables[variable].domainSize; ++value) {
      changed[variable] = value;
      const long double gain = log10Of(tablesOf[variable], changed) - now;
      if (gain > allowed && gain > best.log10Gain) best = {static_cast<int>(variable), value, static_cast<double>(gain)};
    }
    changed[variable] = values[variable];
  }
  return best;
}
