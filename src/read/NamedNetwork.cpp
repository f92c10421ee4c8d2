/*
 * Checks a network's variables, states and tables as they are given and stores them in the
 * Problem. A variable's index is its place in the order of declaration, and names, domains, tables
 * and the flags in `given` are all looked up by it. A table can be set once its child and parents
 * are declared; one that comes ahead of an earlier variable's table waits until the gap is filled.
 * finish() comes last, because the search for a cycle needs the complete set of tables.
 */
#include "read/NamedNetwork.h"

#include <climits>

#include "Error.h"
#include "read/EntryCheck.h"

namespace {

// Domains this large get an index of their state names instead of a scan.
constexpr size_t indexedDomain = 16;

}  // namespace

std::string trimmedName(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  // A text of blanks alone gives an empty name; going on with npos would make substr throw.
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

std::string quotedNames(const std::vector<std::string>& states) {
  std::string text;
  for (const std::string& state : states) text += (text.empty() ? "'" : ", '") + state + "'";
  return text;
}

NamedNetwork::NamedNetwork(Problem& problem) : problem(problem) {}

int NamedNetwork::addVariable(const std::string& name, std::vector<std::string> states, long long offset) {
  if (find(name) >= 0) failAt(offset, "PARSE ERROR! Variable '%s' is declared twice", name.c_str());
  if (states.empty()) failAt(offset, "PARSE ERROR! Variable '%s' has no state", name.c_str());
  // The sum is taken in long long so that the comparison with INT_MAX is made before anything is
  // narrowed to int.
  if (static_cast<long long>(problem.valueCount()) + static_cast<long long>(states.size()) > INT_MAX)
    failAt(offset, "PARSE ERROR! The domain sizes add up to more than %d values", INT_MAX);
  const int index = variableCount();
  NameIndex statePositions;
  const auto stateName = [&states](int k) -> const std::string& { return states[k]; };
  for (size_t k = 0; k < states.size(); ++k) {
    bool repeated = false;
    if (states.size() > indexedDomain) {
      // Looked up before it is added, or each name would be found as its own repeat.
      repeated = statePositions.find(states[k], stateName) >= 0;
      statePositions.add(states[k], static_cast<int>(k));
    } else {
      for (size_t j = 0; j < k && !repeated; ++j) repeated = states[j] == states[k];
    }
    if (repeated)
      failAt(offset, "PARSE ERROR! Variable '%s' names the state '%s' twice", name.c_str(), states[k].c_str());
  }
  if (states.size() > indexedDomain) stateIndex.emplace(index, std::move(statePositions));
  problem.addVariable(static_cast<int>(states.size()));
  problem.names.push_back({name, std::move(states)});
  variableIndex.add(problem.names.back().variable, index);
  given.push_back(0);
  return index;
}

int NamedNetwork::find(const std::string& name) const {
  return variableIndex.find(name, [this](int k) -> const std::string& { return problem.names[k].variable; });
}

int NamedNetwork::variable(const std::string& name, long long offset) const {
  const int index = find(name);
  if (index < 0) failAt(offset, "PARSE ERROR! Unknown variable '%s'", name.c_str());
  return index;
}

int NamedNetwork::state(int variable, const std::string& state, long long offset) const {
  const std::vector<std::string>& names = states(variable);
  if (const auto indexed = stateIndex.find(variable); indexed != stateIndex.end()) {
    const int found = indexed->second.find(state, [&names](int k) -> const std::string& { return names[k]; });
    if (found >= 0) return found;
  } else {
    for (size_t k = 0; k < names.size(); ++k)
      if (names[k] == state) return static_cast<int>(k);
  }
  failAt(offset, "PARSE ERROR! Variable '%s' has no state '%s' (its states are %s)", name(variable).c_str(),
         state.c_str(), quotedNames(names).c_str());
}

const std::string& NamedNetwork::name(int variable) const { return problem.names[variable].variable; }

const std::vector<std::string>& NamedNetwork::states(int variable) const { return problem.names[variable].states; }

int NamedNetwork::variableCount() const { return static_cast<int>(problem.names.size()); }

bool NamedNetwork::hasTable(int child) const { return given[child] != 0; }

long long NamedNetwork::tableSize(int child, const std::vector<int>& parents, long long offset) const {
  long long size = problem.variables[child].domainSize;
  for (int parent : parents) {
    // Both factors are within the int range, so the product fits a long long, and testing after
    // each step stops it from growing further. A child of 3 states with parents of 2 and 4 gives
    // 3, 6, then 24.
    size *= problem.variables[parent].domainSize;
    if (size > INT_MAX)
      failAt(offset, "PARSE ERROR! The table of '%s' has more than %d entries", name(child).c_str(), INT_MAX);
  }
  return size;
}

void NamedNetwork::setTable(int child, std::vector<int> parents, std::vector<double> entries, long long offset,
                            const std::vector<long long>& entryOffsets) {
  const char* childName = name(child).c_str();
  if (hasTable(child)) failAt(offset, "PARSE ERROR! A second table for '%s'", childName);
  for (size_t k = 0; k < parents.size(); ++k) {
    if (parents[k] == child) failAt(offset, "PARSE ERROR! '%s' is listed among its own parents", childName);
    for (size_t j = 0; j < k; ++j)
      if (parents[j] == parents[k])
        failAt(offset, "PARSE ERROR! The table of '%s' lists the parent '%s' twice", childName,
               name(parents[k]).c_str());
  }
  const long long expected = tableSize(child, parents, offset);
  if (static_cast<long long>(entries.size()) != expected)
    failAt(offset, "PARSE ERROR! The table of '%s' needs %lld entries, %zu given", childName, expected, entries.size());

  std::vector<Variable*> scope;
  for (int parent : parents) scope.push_back(&problem.variables[parent]);
  scope.push_back(&problem.variables[child]);
  Cpt table(scope);
  EntryCheck check(problem.warnings, "the table of '" + name(child) + "'", problem.variables[child].domainSize, true);
  // A non-empty `entryOffsets` must have a place for each entry, since it is read at the same
  // position.
  for (size_t entry = 0; entry < entries.size(); ++entry)
    check.add(entry, entries[entry], entryOffsets.empty() ? offset : entryOffsets[entry]);
  check.finish();
  table.assignDistrib(entries);
  given[child] = 1;
  // problem.cpts[k] must be the table of variable k, so a table is appended only when its child is
  // next in line.
  if (child != static_cast<int>(problem.cpts.size())) {
    waiting.emplace(child, std::move(table));
    return;
  }
  problem.cpts.push_back(std::move(table));
  // The table just added may release those waiting behind it. With tables given for 2, 0 and 1,
  // the first waits, 0 goes in directly, and 1 goes in and takes 2 with it; the search for 3 then
  // finds nothing and ends the loop.
  for (auto next = waiting.find(child + 1); next != waiting.end(); next = waiting.find(++child + 1)) {
    problem.cpts.push_back(std::move(next->second));
    waiting.erase(next);
  }
}

// A depth-first walk along the parents (the scope of each table but its
// last variable), without recursion: a network may be a chain of a million
// variables.
void NamedNetwork::checkAcyclic(long long endOffset) const {
  enum Mark : char { unseen, onPath, done };
  std::vector<Mark> mark(variableCount(), unseen);
  std::vector<std::pair<int, size_t>> path;  // a variable and how many of its parents were walked
  for (int root = 0; root < variableCount(); ++root) {
    if (mark[root] != unseen) continue;
    mark[root] = onPath;
    path.push_back({root, 0});
    while (!path.empty()) {
      // These are references into `path`, so they must not be used after the push_back below,
      // which may move its elements.
      auto& [variable, walked] = path.back();
      const auto& scope = problem.cpts[variable].variables;
      // The last variable of the scope is the child itself, so a scope of n variables has n - 1
      // parents to walk; a variable without parents is done at once.
      if (walked + 1 == scope.size()) {
        mark[variable] = done;
        path.pop_back();
        continue;
      }
      const int parent = scope[walked++]->id;
      // A parent still on the path closes a cycle. One marked done is skipped, as when two
      // children share a parent, so no variable is walked twice.
      if (mark[parent] == onPath)
        failAt(endOffset, "PARSE ERROR! The network has a cycle through '%s'", name(parent).c_str());
      if (mark[parent] == unseen) {
        mark[parent] = onPath;
        path.push_back({parent, 0});
      }
    }
  }
}

void NamedNetwork::finish(long long endOffset) {
  // Its count would be 1, an answer for a network that is not there.
  if (variableCount() == 0) failAt(endOffset, "PARSE ERROR! The file declares no variable");
  // checkAcyclic() reads problem.cpts by variable, which is valid only when no table is absent;
  // once all are given, none is left waiting either.
  for (int variable = 0; variable < variableCount(); ++variable)
    if (!hasTable(variable)) failAt(endOffset, "PARSE ERROR! Variable '%s' has no table", name(variable).c_str());
  checkAcyclic(endOffset);
  problem.bayesian = true;
}
