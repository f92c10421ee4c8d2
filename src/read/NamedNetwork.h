// NamedNetwork: what a reader of a format that names its variables and states
// (BIF, Hugin NET, XMLBIF, DSL, XDSL) fills, in whatever order the format gives
// things. It checks the structure as it goes (names, states, table sizes) and,
// at finish(), the whole (a table per variable, no cycle), then writes a
// Bayesian network into the Problem as the UAI reader would have: the readers
// of named formats thus share every check and every later stage.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/Problem.h"
#include "read/NameIndex.h"

// The names of `states`, quoted and separated by commas, for messages: "'a', 'b'".
std::string quotedNames(const std::vector<std::string>& states);

// A name as written, without blanks at either end.
std::string trimmedName(std::string_view text);

class NamedNetwork {
 public:
  explicit NamedNetwork(Problem& problem);  // problem is empty; finish() sets problem.bayesian = true

  // Declares a variable with its states, in declaration order (the variable's index). `offset` is
  // the byte offset of its declaration in the uncompressed input, for messages. Fails (failAt,
  // status 3) on a name declared twice, a state named twice, or no state.
  int addVariable(const std::string& name, std::vector<std::string> states, long long offset);

  // The index of a declared variable, or -1.
  int find(const std::string& name) const;
  // The same, failing at `offset` with a message naming the unknown variable.
  int variable(const std::string& name, long long offset) const;
  // The index of `state` among the variable's states, failing at `offset` naming the valid ones.
  int state(int variable, const std::string& state, long long offset) const;
  const std::string& name(int variable) const;
  const std::vector<std::string>& states(int variable) const;
  int variableCount() const;

  // The table of `child` given `parents` (indexes, in the order the file lists them). `entries`
  // in row-major order of (parents..., child): the child's state changes fastest, then the last
  // listed parent, and so on. Fails at `offset` on a second table for the child, a parent listed
  // twice, the child among its parents, or a wrong number of entries (saying how many were
  // expected and how many were given). Warnings about entries point at `entryOffsets`, the place
  // of each entry, where the reader knows them, else at `offset`.
  void setTable(int child, std::vector<int> parents, std::vector<double> entries, long long offset,
                const std::vector<long long>& entryOffsets = {});
  // Whether `child` has its table already.
  bool hasTable(int child) const;

  // Fails at `endOffset` on a network without a variable, a variable without a table (naming it)
  // or a cycle (naming a variable on it); then fills the problem: variables in declaration order
  // with their names and state names, one table per variable in declaration order (scope: parents
  // in listed order, then the child), the row-sum check and negative-weight warnings exactly as
  // for a UAI Bayesian network.
  void finish(long long endOffset);

  // The entries of a table over `parents` and `child`: the product of their domain sizes. Fails
  // at `offset` beyond the int range, as the UAI reader does.
  long long tableSize(int child, const std::vector<int>& parents, long long offset) const;

 private:
  void checkAcyclic(long long endOffset) const;

  Problem& problem;
  NameIndex variableIndex;
  // Per variable of many states, the index of its state names; a few states are scanned.
  std::unordered_map<int, NameIndex> stateIndex;
  // Tables go into the problem as soon as all those of the variables before
  // theirs are there, as most files give them; the others wait here.
  std::unordered_map<int, Cpt> waiting;
  std::vector<char> given;  // per variable, whether its table was given
};
