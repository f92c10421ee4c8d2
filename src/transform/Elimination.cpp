#include "transform/Elimination.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>
#include <vector>

#include "transform/DenseTable.h"

namespace {

struct Factor {
  std::vector<int> scope;  // each variable once
  int span = 0;            // of its non-zero magnitudes, in binary orders
  long long table = -1;    // its table in the problem, until it is made dense (-1 for a table created)
  DenseTable dense;
  bool alive = true;
};

// The span of a table's weights, from its distinct weights.
int weightSpan(const Cpt& cpt) {
  double largest = 0.0, smallest = 0.0;
  for (size_t group = 0; group < cpt.groupCount(); ++group) {
    const double magnitude = std::fabs(cpt.weight(group));
    if (magnitude == 0.0) continue;
    largest = std::max(largest, magnitude);
    smallest = smallest == 0.0 ? magnitude : std::min(smallest, magnitude);
  }
  return exponentSpan(largest, smallest);
}

class Eliminator {
 public:
  Eliminator(Problem& problem, long long maxEntries)
      : problem(problem), factorsOf(problem.variables.size()), order(makeOrder(maxEntries)) {}

  EliminationReport run() {
    for (int variable = order.next(); variable >= 0 && !report.zero; variable = order.next()) {
      std::vector<Factor*> tables = factorsWith(variable);
      std::vector<int> spans;
      for (const Factor* factor : tables) spans.push_back(factor->span);
      if (!productStaysNormal(problem.variables[variable].domainSize, spans)) {
        order.block(variable);
        continue;
      }
      eliminate(variable, tables);
    }
    for (size_t variable = 0; variable < problem.variables.size(); ++variable)
      report.variablesTooWide += order.isBlocked(static_cast<int>(variable));
    rebuildTables();
    return report;
  }

 private:
  Problem& problem;
  std::vector<Factor> factors;
  std::vector<std::vector<size_t>> factorsOf;  // by variable id; some may have gone since
  EliminationReport report;                    // before the order, whose making sets the limit in it
  EliminationOrder order;

  EliminationOrder makeOrder(long long maxEntries) {
    std::vector<std::vector<int>> scopes;
    for (size_t t = 0; t < problem.cpts.size(); ++t) {
      Factor factor;
      for (const Variable* variable : problem.cpts[t].variables)
        if (std::find(factor.scope.begin(), factor.scope.end(), variable->id) == factor.scope.end())
          factor.scope.push_back(variable->id);
      factor.span = weightSpan(problem.cpts[t]);
      factor.table = static_cast<long long>(t);
      for (int id : factor.scope) factorsOf[id].push_back(factors.size());
      scopes.push_back(factor.scope);
      factors.push_back(std::move(factor));
    }
    std::vector<int> domainSizes;
    std::vector<char> candidates;
    for (const Variable& variable : problem.variables) {
      domainSizes.push_back(variable.domainSize);
      candidates.push_back(!variable.pruned);
    }
    report.wholeNetwork = sumsOutEveryCandidate(domainSizes, scopes, candidates, maxEntries);
    // No table has 0 entries: nothing qualifies.
    return EliminationOrder(domainSizes, scopes, candidates, report.wholeNetwork ? maxEntries : 0);
  }

  // Whether the order, which looks at scopes and not at values, sums out
  // every candidate within `maxEntries`.
  static bool sumsOutEveryCandidate(const std::vector<int>& domainSizes, const std::vector<std::vector<int>>& scopes,
                                    const std::vector<char>& candidates, long long maxEntries) {
    EliminationOrder plan(domainSizes, scopes, candidates, maxEntries);
    long long left = std::count(candidates.begin(), candidates.end(), 1);
    for (int variable = plan.next(); variable >= 0; variable = plan.next(), --left) plan.eliminate(variable);
    return left == 0;
  }

  std::vector<Factor*> factorsWith(int variable) {
    std::vector<size_t>& list = factorsOf[variable];
    list.erase(std::remove_if(list.begin(), list.end(), [&](size_t f) { return !factors[f].alive; }), list.end());
    std::vector<Factor*> result;
    for (size_t f : list) result.push_back(&factors[f]);
    return result;
  }

  // Brings the values of `table` to the unit scale, the scale going into the
  // constant factor, and notes a table of zeros.
  UnitScale scale(DenseTable& table) {
    const UnitScale unit = scaleToUnit(table.values);
    if (unit.allZero)
      report.zero = true;
    else
      problem.constantFactor.multiplyByPowerOfTwo(unit.exponent);
    return unit;
  }

  void eliminate(int variable, const std::vector<Factor*>& tables) {
    std::vector<const DenseTable*> dense;
    for (Factor* factor : tables) {
      if (factor->table >= 0) {
        Cpt& cpt = problem.cpts[factor->table];
        factor->dense = toDenseTable(cpt);
        cpt = Cpt(std::vector<Variable*>{});  // its memory goes now, the table itself when the tables are rebuilt
        factor->table = -1;
        ++report.tablesMultiplied;
        if (scale(factor->dense).allZero) return;
      }
      dense.push_back(&factor->dense);
    }
    Factor created;
    created.dense = sumOutOfProduct(dense, variable, problem.variables[variable].domainSize);
    created.scope = created.dense.scope;
    assert(created.scope.size() == order.neighbours(variable).size());
    for (Factor* factor : tables) {
      factor->alive = false;
      DenseTable().values.swap(factor->dense.values);
    }
    const long long entries = static_cast<long long>(created.dense.values.size());
    ++report.tablesCreated;
    report.entriesCreated += entries;
    report.largestCreated = std::max(report.largestCreated, entries);
    const UnitScale unit = scale(created.dense);
    if (unit.allZero) return;
    created.span = unit.span;

    order.eliminate(variable);
    problem.variables[variable].pruned = true;
    ++report.variablesEliminated;
    if (created.scope.empty()) {
      problem.constantFactor.multiplyExactly(created.dense.values[0]);
      return;
    }
    for (int id : created.scope) factorsOf[id].push_back(factors.size());
    factors.push_back(std::move(created));
  }

  // The tables left: those of the network that took no part, in their order,
  // then the tables created that were not multiplied in turn. A partition
  // function of 0 needs none.
  void rebuildTables() {
    std::deque<Cpt> tables;
    if (report.zero) {
      problem.constantFactor.multiply(0.0);
    } else {
      for (Factor& factor : factors) {
        if (!factor.alive) continue;
        if (factor.table >= 0) {
          tables.push_back(std::move(problem.cpts[factor.table]));
          continue;
        }
        std::vector<Variable*> scope;
        for (int id : factor.scope) scope.push_back(&problem.variables[id]);
        tables.emplace_back(scope);
        tables.back().assignDistrib(factor.dense.values);
        DenseTable().values.swap(factor.dense.values);
      }
    }
    problem.cpts = std::move(tables);
  }
};

}  // namespace

EliminationReport eliminateVariables(Problem& problem, long long maxEntries) {
  return Eliminator(problem, maxEntries).run();
}

void eliminateWithinLimit(Problem& problem, ReportSink& report, long long maxEntries) {
  const EliminationReport done = eliminateVariables(problem, maxEntries);
  long long variablesLeft = 0;
  for (const Variable& variable : problem.variables) variablesLeft += !variable.pruned;
  report.line("===================  Variable elimination (probability of evidence)  ======================");
  report.line("Largest table allowed: %lld entries", maxEntries);
  report.line("Network summed out entirely within it: %s", done.wholeNetwork ? "yes" : "no, so left as it is");
  report.line("Number of variables eliminated: %lld", done.variablesEliminated);
  report.line("Number of tables of the network multiplied: %lld", done.tablesMultiplied);
  report.line("Number of tables created: %lld", done.tablesCreated);
  report.line("Largest table created: %lld entries", done.largestCreated);
  report.line("Number of entries in all tables created: %lld", done.entriesCreated);
  if (done.zero) report.line("A table came out all zeros: the partition function is 0");
  report.line("Number of variables kept as their tables span too wide a range of magnitudes: %lld",
              done.variablesTooWide);
  report.line("Number of variables left: %lld", variablesLeft);
  report.line("Number of tables left: %zu", problem.cpts.size());
  report.line("Number of tuples in the remaining CPTs: %lld", problem.getSizeCpts());
  report.line("log10 of the constant factor: %.9f", problem.constantFactor.log10());
  report.blank();
}
