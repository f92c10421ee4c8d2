/*
 * Turns evidence written as text into observations of the problem, by variable and state index. A
 * NameScanner cuts the text into names, NetworkNames resolves them, and Observations records the
 * result or fails on a contradiction. When the problem has no names, variables and states are
 * spelled as decimal indexes instead. Evidence already in the problem takes part in the check, so
 * the command line can repeat what is there but not contradict it.
 */
#include "read/Observations.h"

#include <algorithm>

#include "Error.h"
#include "read/NameSuggestion.h"
#include "read/NamedNetwork.h"

namespace {

// The index that `text` spells in decimal, if below `limit`; else -1.
int indexIn(const std::string& text, size_t limit) {
  // Ten digits are enough for a 32-bit int and cannot overflow `value`. With a limit of 12, "11"
  // gives 11, while "12", "-1" and "1x" give -1.
  if (text.empty() || text.size() > 10) return -1;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value < static_cast<long long>(limit) ? static_cast<int>(value) : -1;
}

}  // namespace

NameScanner::NameScanner(std::string_view text, long long offset, const char* where)
    : text(text), offset(offset), where(where) {}

void NameScanner::skipBlanks() {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
}

long long NameScanner::offsetOf(size_t position) const {
  // A negative offset means the text has no place in an input, and then no position in it has one
  // either.
  return offset < 0 ? -1 : offset + static_cast<long long>(position);
}

char NameScanner::peek() {
  skipBlanks();
  return at < text.size() ? text[at] : '\0';
}

// Reads a name up to one of `ends` and leaves the cursor on that character for take(). A bare name
// loses the blanks around it; a quoted one keeps its own and may contain characters of `ends`.
std::string NameScanner::name(std::string_view ends, long long& nameOffset) {
  skipBlanks();
  nameOffset = offsetOf(at);
  if (at == text.size() || text[at] != '"') {
    const size_t end = std::min(text.find_first_of(ends, at), text.size());
    const std::string bare = trimmedName(text.substr(at, end - at));
    at = end;
    return bare;
  }
  std::string quoted;
  for (++at; at < text.size() && text[at] != '"'; ++at) {
    // A backslash makes the next character literal, so an escaped quote does not close the name.
    if (text[at] == '\\' && at + 1 < text.size()) ++at;
    quoted.push_back(text[at]);
  }
  if (at == text.size()) failAt(nameOffset, "PARSE ERROR! Unterminated quoted name%s", where);
  ++at;
  skipBlanks();
  if (at < text.size() && ends.find(text[at]) == std::string_view::npos)
    failAt(offsetOf(at), "PARSE ERROR! Text after the quoted name \"%s\"%s", quoted.c_str(), where);
  return quoted;
}

char NameScanner::take() { return at < text.size() ? text[at++] : '\0'; }

NetworkNames::NetworkNames(const Problem& problem) : problem(problem) {
  for (size_t k = 0; k < problem.names.size(); ++k) variableIndex.add(problem.names[k].variable, static_cast<int>(k));
}

int NetworkNames::variable(const std::string& name, long long offset, const char* where) const {
  const int variable = findVariable(name);
  if (variable >= 0) return variable;
  if (problem.hasNames())
    failAt(offset, "PARSE ERROR! Evidence on '%s', which names no variable%s%s", name.c_str(),
           suggestVariable(name).c_str(), where);
  failAt(offset, "PARSE ERROR! Evidence on '%s', which names no variable (variables are 0..%d)%s", name.c_str(),
         static_cast<int>(problem.variables.size()) - 1, where);
}

int NetworkNames::state(int variable, const std::string& name, long long offset, const char* where) const {
  const int state = findState(variable, name);
  if (state >= 0) return state;
  // A variable of 3 states without names lists them as 0..2.
  const std::string valid = problem.hasNames() ? quotedNames(problem.names[variable].states)
                                               : "0.." + std::to_string(problem.variables[variable].domainSize - 1);
  const std::string suggestion = problem.hasNames() ? didYouMean(name, problem.names[variable].states) : std::string();
  failAt(offset, "PARSE ERROR! Variable '%s' has no state '%s' (its states are %s%s%s)%s",
         problem.variableName(variable).c_str(), name.c_str(), valid.c_str(), suggestion.empty() ? "" : ": ",
         suggestion.c_str(), where);
}

Observations::Observations(Problem& problem, bool fromCommandLine)
    : problem(problem),
      fromCommandLine(fromCommandLine),
      where(fromCommandLine ? " in -observe" : ""),
      names(problem),
      stateOf(problem.variables.size(), -1) {
  // Without this, evidence already there would be recorded a second time and a contradiction with
  // it would go unnoticed.
  for (const Problem::Observation& observation : problem.evidence) stateOf[observation.variable] = observation.value;
}

std::string NetworkNames::suggestVariable(const std::string& name) const {
  if (!problem.hasNames()) return "";
  std::vector<std::string> variables;
  variables.reserve(problem.names.size());
  for (const Problem::Names& names : problem.names) variables.push_back(names.variable);
  const std::string suggestion = didYouMean(name, variables);
  // The leading blank and the brackets come with the suggestion, so that callers can append the
  // result as it is, empty or not.
  return suggestion.empty() ? suggestion : " (" + suggestion + ")";
}

int NetworkNames::findVariable(const std::string& name) const {
  if (!problem.hasNames()) return indexIn(name, problem.variables.size());
  return variableIndex.find(name, [this](int k) -> const std::string& { return problem.names[k].variable; });
}

int NetworkNames::findState(int variable, const std::string& name) const {
  if (!problem.hasNames()) return indexIn(name, problem.variables[variable].domainSize);
  const std::vector<std::string>& states = problem.names[variable].states;
  for (size_t k = 0; k < states.size(); ++k)
    if (states[k] == name) return static_cast<int>(k);
  return -1;
}

void Observations::observe(const std::string& variableName, long long variableOffset, const std::string& stateName,
                           long long stateOffset) {
  const int variable = names.variable(variableName, variableOffset, where);
  const int state = names.state(variable, stateName, stateOffset, where);
  // The same state given again is accepted; only a different one fails.
  if (stateOf[variable] >= 0 && stateOf[variable] != state) {
    const std::string earlier = problem.stateName(variable, stateOf[variable]);
    bool earlierFromCommandLine = fromCommandLine;
    // The earlier evidence may have come from the other source, and then the message has to name
    // both.
    for (const Problem::Observation& observation : problem.evidence)
      if (observation.variable == variable) earlierFromCommandLine = observation.fromCommandLine;
    if (earlierFromCommandLine == fromCommandLine)
      failAt(variableOffset, "PARSE ERROR! Evidence gives variable '%s' both the states '%s' and '%s'%s",
             variableName.c_str(), earlier.c_str(), stateName.c_str(), where);
    failAt(variableOffset, "PARSE ERROR! Evidence gives variable '%s' both the state '%s' (in %s) and '%s' (in %s)",
           variableName.c_str(), earlier.c_str(), origin(earlierFromCommandLine), stateName.c_str(),
           origin(fromCommandLine));
  }
  // A variable enters the evidence once, so a repeat leaves no duplicate.
  if (stateOf[variable] < 0) problem.evidence.push_back({variable, state, fromCommandLine});
  stateOf[variable] = state;
}

// For "rain=yes,wet=no" the scanner stops at '=', then at ','; take() consumes each, and the null
// character it returns at the end of the text stops the loop. A trailing comma starts another
// round, which fails for want of '='. Pairs before a failing one are already recorded by then.
void observeFromCommandLine(const char* text, Problem& problem) {
  Observations observations(problem, true);
  NameScanner scanner(text, -1, " in -observe");
  do {
    long long unplaced = -1;
    const std::string variable = scanner.name(",=", unplaced);
    if (scanner.take() != '=')
      fail(ExitStatus::parseError, "PARSE ERROR! '%s' is no NAME=STATE in -observe", variable.c_str());
    // Only a comma ends a state here, so a bare state may contain '='; one with a comma in it
    // needs quotes.
    const std::string state = scanner.name(",", unplaced);
    observations.observe(variable, -1, state, -1);
  } while (scanner.take() == ',');
}
