#include "transform/Pruning.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>
#include <vector>

#include "transform/StrideWalk.h"

namespace {

// The sums of `cpt` over the variable at `position`, one per assignment of
// its other positions in row-major order (one sum, when there are none).
std::vector<double> rowSums(const Cpt& cpt, size_t position) {
  const std::vector<size_t> positionStrides = entryStrides(cpt);
  std::vector<size_t> sizes, strides;  // the others, then `position` last
  for (size_t p = 0; p < cpt.variables.size(); ++p)
    if (p != position) {
      sizes.push_back(cpt.variables[p]->domainSize);
      strides.push_back(positionStrides[p]);
    }
  sizes.push_back(cpt.variables[position]->domainSize);
  strides.push_back(positionStrides[position]);
  const EntryGroups groups = cpt.entryGroups();
  const RowWalk walk(sizes, {strides});
  std::vector<double> sums;
  walk.forEachRow([&](const size_t* offsets) {
    double sum = 0.0;
    for (size_t x = 0, at = offsets[0]; x < walk.lastSize(); ++x, at += walk.lastStride(0))
      sum += cpt.weight(groups[at]);
    sums.push_back(sum);
  });
  return sums;
}

// Whether every sum is 1 within the tolerance. A table over a variable
// without values sums to 0.
bool allNearOne(const std::vector<double>& sums) {
  if (sums.empty()) return false;
  for (double sum : sums)
    if (!(std::fabs(sum - 1.0) <= Cpt::rowSumTolerance)) return false;
  return true;
}

// `cpt` without the variable at `position`: its sums over it.
Cpt summedOut(const Cpt& cpt, size_t position, const std::vector<double>& sums) {
  std::vector<Variable*> scope;
  for (size_t p = 0; p < cpt.variables.size(); ++p)
    if (p != position) scope.push_back(cpt.variables[p]);
  Cpt result(scope);
  result.assignDistrib(sums);
  return result;
}

// `cpt` over the variable at `position` given its other variables: the
// variable last in the scope, each run of its values divided by its sum.
PrunedTable conditionalOf(const Cpt& cpt, size_t position) {
  const DenseTable dense = toDenseTable(cpt);
  const int variable = cpt.variables[position]->id;
  std::vector<int> scope;
  for (int id : dense.scope)
    if (id != variable) scope.push_back(id);
  scope.push_back(variable);
  PrunedTable pruned{variable, reordered(dense, scope)};
  std::vector<double>& values = pruned.conditional.values;
  const size_t run = static_cast<size_t>(cpt.variables[position]->domainSize);
  for (size_t start = 0; start < values.size(); start += run) {
    double sum = 0.0;
    for (size_t x = start; x < start + run; ++x) sum += values[x];
    for (size_t x = start; x < start + run; ++x) values[x] /= sum;
  }
  return pruned;
}

PrunedTable uniformOver(const Variable& variable) {
  const size_t size = static_cast<size_t>(variable.domainSize);
  return PrunedTable{variable.id, DenseTable{{variable.id}, {size}, std::vector<double>(size, 1.0 / size)}};
}

}  // namespace

PruningReport pruneWhatSumsToOne(Problem& problem, const PruningChoices& choices) {
  const size_t variableCount = problem.variables.size();
  std::vector<int> occurrences(variableCount, 0);
  std::vector<std::vector<size_t>> tablesOf(variableCount);
  for (size_t t = 0; t < problem.cpts.size(); ++t) {
    assert(problem.cpts[t].cubesAreEntries());
    for (const Variable* variable : problem.cpts[t].variables) {
      ++occurrences[variable->id];
      tablesOf[variable->id].push_back(t);
    }
  }
  std::vector<char> removed(problem.cpts.size(), 0);
  std::vector<int> pending;
  const auto prunable = [&](size_t v) {
    return !problem.variables[v].pruned && (choices.kept == nullptr || !(*choices.kept)[v]);
  };
  for (size_t v = 0; v < variableCount; ++v)
    if (occurrences[v] == 1 && prunable(v)) pending.push_back(static_cast<int>(v));

  PruningReport report;
  while (!pending.empty()) {
    const int v = pending.back();
    pending.pop_back();
    if (occurrences[v] != 1) continue;
    size_t table = 0;
    while (removed[tablesOf[v][table]]) ++table;
    Cpt& cpt = problem.cpts[tablesOf[v][table]];
    size_t position = 0;
    while (cpt.variables[position]->id != v) ++position;
    // A table that does not sum to 1 stays as it is, and so does this verdict.
    const std::vector<double> sums = rowSums(cpt, position);
    if (!allNearOne(sums)) continue;
    if (choices.pruned != nullptr) choices.pruned->push_back(conditionalOf(cpt, position));
    ++report.variablesSummedOut;
    problem.variables[v].pruned = true;
    --occurrences[v];
    if (choices.exact && std::any_of(sums.begin(), sums.end(), [&](double sum) { return sum != sums[0]; })) {
      // Rows that differ stay as a table over the other variables, which keeps them.
      cpt = summedOut(cpt, position, sums);
      ++report.tablesOfSums;
      continue;
    }
    if (choices.exact) problem.constantFactor.multiply(sums[0]);
    removed[tablesOf[v][table]] = 1;
    ++report.tablesSummedOut;
    for (const Variable* variable : cpt.variables)
      if (variable->id != v && --occurrences[variable->id] == 1 && prunable(variable->id))
        pending.push_back(variable->id);
  }
  for (size_t v = 0; v < variableCount; ++v) {
    Variable& variable = problem.variables[v];
    if (occurrences[v] != 0 || !prunable(v)) continue;
    problem.constantFactor.multiply(variable.domainSize);
    if (choices.pruned != nullptr && variable.domainSize > 0) choices.pruned->push_back(uniformOver(variable));
    variable.pruned = true;
    ++report.variablesInNoTable;
  }
  std::deque<Cpt> kept;
  for (size_t t = 0; t < problem.cpts.size(); ++t)
    if (!removed[t]) kept.push_back(std::move(problem.cpts[t]));
  problem.cpts = std::move(kept);
  return report;
}

void pruneForEvidence(Problem& problem, ReportSink& report, const PruningChoices& choices) {
  const PruningReport done = pruneWhatSumsToOne(problem, choices);
  report.line("===================  Pruning (probability of evidence)  ======================");
  report.line("Number of variables summed out with a table that sums to 1 over them: %lld", done.variablesSummedOut);
  report.line("Number of tables summed out: %lld", done.tablesSummedOut);
  if (choices.exact)
    report.line("Number of tables whose rows sum to 1 within 1e-6 but differ, kept as their sums: %lld",
                done.tablesOfSums);
  report.line("Number of variables in no table, summed out as their number of values: %lld", done.variablesInNoTable);
  report.line("Number of tuples in the remaining CPTs: %lld", problem.getSizeCpts());
  report.blank();
}
