#include "model/Problem.h"

#include <cstdio>
#include <string>

void Problem::addVariable(int domainSize) {
  variables.emplace_back(static_cast<int>(variables.size()), values, domainSize);
  values += domainSize;
}

void Problem::addNewCpt(const std::vector<int>& scopePositions) {
  std::vector<Variable*> scope;
  scope.reserve(scopePositions.size());
  for (int position : scopePositions) scope.push_back(&variables[position]);
  cpts.emplace_back(scope);
}

std::string Problem::variableName(int variable) const {
  return hasNames() ? names[variable].variable : std::to_string(variable);
}

std::string Problem::stateName(int variable, int state) const {
  return hasNames() ? names[variable].states[state] : std::to_string(state);
}

long long Problem::getSizeCpts() const {
  long long total = 0;
  for (const auto& cpt : cpts) total += cpt.cubeCount();
  return total;
}

long long Problem::dropContradictedTuples() {
  if (evidence.empty()) return 0;
  std::vector<char> contradicted(values, 0);
  for (const Observation& observation : evidence) {
    const Variable& variable = variables[observation.variable];
    for (int value : variable.values) contradicted[value] = 1;
    contradicted[variable.values[observation.value]] = 0;
  }
  long long dropped = 0;
  for (auto& cpt : cpts) dropped += cpt.dropCubesWith(contradicted);
  return dropped;
}

Problem Problem::copy() const {
  Problem copied;
  copied.bayesian = bayesian;
  for (const Variable& variable : variables) {
    copied.addVariable(variable.domainSize);
    copied.variables.back().pruned = variable.pruned;
  }
  copied.names = names;
  std::vector<int> scope;
  std::vector<double> entries;
  for (const Cpt& cpt : cpts) {
    scope.clear();
    for (const Variable* variable : cpt.variables) scope.push_back(variable->id);
    copied.addNewCpt(scope);
    const EntryGroups groups = cpt.entryGroups();
    entries.resize(groups.size());
    for (size_t entry = 0; entry < groups.size(); ++entry) entries[entry] = cpt.weight(groups[entry]);
    copied.cpts.back().assignDistrib(entries);
  }
  copied.evidence = evidence;
  copied.constantFactor = constantFactor;
  return copied;
}

void Problem::print() const {
  std::printf("Variables:\n");
  for (const auto& variable : variables) variable.print();
  std::printf("\nCpts: %zu\n", cpts.size());
  for (const auto& cpt : cpts) cpt.print();
}
