#include "read/Observations.h"

#include <cstring>

#include "Error.h"
#include "read/NamedNetwork.h"

namespace {

// The index that `text` spells in decimal, if below `limit`; else -1.
int indexIn(const std::string& text, size_t limit) {
  if (text.empty() || text.size() > 10) return -1;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value < static_cast<long long>(limit) ? static_cast<int>(value) : -1;
}

}  // namespace

Observations::Observations(Problem& problem) : problem(problem), stateOf(problem.variables.size(), -1) {
  for (size_t k = 0; k < problem.names.size(); ++k) variableIndex.add(problem.names[k].variable, static_cast<int>(k));
  for (const Problem::Observation& observation : problem.evidence) stateOf[observation.variable] = observation.value;
}

int Observations::findVariable(const std::string& name) const {
  if (!problem.hasNames()) return indexIn(name, problem.variables.size());
  return variableIndex.find(name, [this](int k) -> const std::string& { return problem.names[k].variable; });
}

int Observations::findState(int variable, const std::string& name) const {
  if (!problem.hasNames()) return indexIn(name, problem.variables[variable].domainSize);
  const std::vector<std::string>& states = problem.names[variable].states;
  for (size_t k = 0; k < states.size(); ++k)
    if (states[k] == name) return static_cast<int>(k);
  return -1;
}

void Observations::observe(const std::string& variableName, long long variableOffset, const std::string& stateName,
                           long long stateOffset, const char* where) {
  const int variable = findVariable(variableName);
  if (variable < 0) {
    if (problem.hasNames())
      failAt(variableOffset, "PARSE ERROR! Evidence on '%s', which names no variable%s", variableName.c_str(), where);
    failAt(variableOffset, "PARSE ERROR! Evidence on '%s', which names no variable (variables are 0..%d)%s",
           variableName.c_str(), static_cast<int>(problem.variables.size()) - 1, where);
  }
  const int state = findState(variable, stateName);
  if (state < 0) {
    const std::string valid = problem.hasNames() ? quotedNames(problem.names[variable].states)
                                                 : "0.." + std::to_string(problem.variables[variable].domainSize - 1);
    failAt(stateOffset, "PARSE ERROR! Variable '%s' has no state '%s' (its states are %s)%s", variableName.c_str(),
           stateName.c_str(), valid.c_str(), where);
  }
  if (stateOf[variable] >= 0 && stateOf[variable] != state)
    failAt(variableOffset, "PARSE ERROR! Evidence gives variable '%s' both the states '%s' and '%s'%s",
           variableName.c_str(), problem.stateName(variable, stateOf[variable]).c_str(), stateName.c_str(), where);
  if (stateOf[variable] < 0) problem.evidence.push_back({variable, state});
  stateOf[variable] = state;
}

void observeFromCommandLine(const char* text, Problem& problem) {
  Observations observations(problem);
  const std::string all(text);
  for (size_t start = 0; start <= all.size();) {
    size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    const std::string item = all.substr(start, end - start);
    const size_t equals = item.find('=');
    if (equals == std::string::npos)
      fail(ExitStatus::parseError, "PARSE ERROR! '%s' is no NAME=STATE in -observe", item.c_str());
    observations.observe(trimmedName(item.substr(0, equals)), -1, trimmedName(item.substr(equals + 1)), -1,
                         " in -observe");
    start = end + 1;
  }
}
