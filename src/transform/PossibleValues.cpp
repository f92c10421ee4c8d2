/*
 * Narrows the variables' domains by a work queue of tables: revising a table clears the flags of
 * values it no longer supports, and each loss queues the other tables of that variable. The flags
 * left at the end become a ValueRestriction, from which a smaller problem is built in place of the
 * given one. The functions after that read the same restriction to translate new value numbers
 * into old ones, so it has to outlive the solving. Conditioning on single values comes after the
 * rebuilding, because it looks at the narrowed domain sizes.
 */
#include "transform/PossibleValues.h"

#include <cassert>
#include <deque>
#include <utility>

#include "transform/StrideWalk.h"

namespace {

// The entries all revisions may visit together: a few seconds at most,
// beyond which propagation stops where it is (what it removed stays removed).
constexpr long long revisionWork = 1LL << 28;

// Only reads the problem: removals are recorded in `possible`, while domain sizes and table
// entries stay as read during the whole propagation. An object serves one run, which uses up its
// queue.
class Propagation {
 public:
  // Flags are appended in list order but looked up by id, so a variable's id must be its position
  // in `problem.variables`.
  explicit Propagation(const Problem& problem) : problem(problem), tablesOf(problem.variables.size()) {
    for (const Variable& variable : problem.variables)
      possible.emplace_back(variable.pruned ? 0 : static_cast<size_t>(variable.domainSize), 1);
    for (size_t t = 0; t < problem.cpts.size(); ++t) {
      const Cpt& cpt = problem.cpts[t];
      const EntryGroups groups = cpt.entryGroups();
      bool hasZero = false;
      for (size_t entry = 0; entry < groups.size() && !hasZero; ++entry)
        hasZero = groups[entry] == groups.dropped() || cpt.weight(groups[entry]) == 0.0;
      // A table without a zero rules out no value while every variable has one.
      if (!hasZero) continue;
      // A scope that lists a variable twice enters the table twice here; `inQueue` keeps that from
      // queueing it twice.
      for (const Variable* variable : cpt.variables) tablesOf[static_cast<size_t>(variable->id)].push_back(t);
      queued.push_back(t);
    }
    inQueue.assign(problem.cpts.size(), 0);
    for (size_t t : queued) inQueue[t] = 1;
  }

  ValueRestriction run() {
    ValueRestriction found;
    for (const Variable& variable : problem.variables)
      if (!variable.pruned) {
        found.values += variable.domainSize;
        // A domain that is empty from the start settles the matter before any table is revised.
        found.impossible = found.impossible || variable.domainSize == 0;
      }
    while (!queued.empty() && !found.impossible) {
      // Tested between revisions only, and a revision adds its whole table to `work`, so the last
      // one can carry the total past the bound.
      if (work > revisionWork) {
        found.stoppedEarly = true;
        break;
      }
      const size_t t = queued.front();
      queued.pop_front();
      // Cleared as the table leaves the queue, so that a loss in a later revision can bring it
      // back.
      inQueue[t] = 0;
      ++found.tablesRevised;
      found.impossible = !revise(t);
    }
    found.kept.resize(problem.variables.size());
    for (const Variable& variable : problem.variables) {
      found.sizesAsRead.push_back(variable.domainSize);
      const std::vector<char>& left = possible[static_cast<size_t>(variable.id)];
      std::vector<int> kept;
      for (size_t value = 0; value < left.size(); ++value)
        if (left[value]) kept.push_back(static_cast<int>(value));
      // An untouched variable keeps its empty list, which the readers of `kept` take to mean that
      // all its values are left.
      if (variable.pruned || kept.size() == left.size()) continue;
      found.valuesRemoved += static_cast<long long>(left.size() - kept.size());
      ++found.variablesNarrowed;
      found.kept[static_cast<size_t>(variable.id)] = std::move(kept);
    }
    return found;
  }

 private:
  const Problem& problem;
  // Flags only go from 1 to 0, and a table is queued again only after such a change, so
  // propagation ends even without the bound.
  std::vector<std::vector<char>> possible;    // per variable id, per value
  std::vector<std::vector<size_t>> tablesOf;  // per variable id, its tables with a zero
  std::deque<size_t> queued;
  std::vector<char> inQueue;
  long long work = 0;

  // One pass over table `t`: each value of each of its variables that no
  // allowed entry holds goes, and the tables of a variable that lost one
  // are queued again. False when a variable is left without a value.
  bool revise(size_t t) {
    const Cpt& cpt = problem.cpts[t];
    const EntryGroups groups = cpt.entryGroups();
    const size_t positions = cpt.variables.size();
    // held[p][v] becomes 1 once an allowed entry has value v at position p; values still at 0
    // after the pass have no support in this table.
    std::vector<std::vector<char>> held(positions);
    std::vector<size_t> sizes(positions);
    for (size_t p = 0; p < positions; ++p) {
      sizes[p] = static_cast<size_t>(cpt.variables[p]->domainSize);
      held[p].assign(sizes[p], 0);
    }
    std::vector<size_t> tuple(positions, 0);
    work += static_cast<long long>(groups.size());
    for (size_t entry = 0; entry < groups.size(); ++entry) {
      if (entry > 0)  // the row-major successor of the tuple
        for (size_t p = positions; p-- > 0;) {
          // With sizes 2 and 3, (0, 2) overflows in its last digit and becomes (1, 0).
          if (++tuple[p] < sizes[p]) break;
          tuple[p] = 0;
        }
      const uint32_t group = groups[entry];
      if (group == groups.dropped() || cpt.weight(group) == 0.0) continue;
      bool allowed = true;
      for (size_t p = 0; p < positions && allowed; ++p) {
        const int id = cpt.variables[p]->id;
        allowed = possible[static_cast<size_t>(id)][tuple[p]] != 0;
        // A variable listed twice: only the entries where its places agree mean anything.
        for (size_t q = 0; q < p && allowed; ++q)
          if (cpt.variables[q]->id == id) allowed = tuple[q] == tuple[p];
      }
      if (!allowed) continue;
      // Say a table over X and Y has weights 1, 0, 0, 1 and Y = 1 is already gone. Only entry (0,
      // 0) is allowed, so X = 1 is not held and goes below.
      for (size_t p = 0; p < positions; ++p) held[p][tuple[p]] = 1;
    }
    for (size_t p = 0; p < positions; ++p) {
      const size_t id = static_cast<size_t>(cpt.variables[p]->id);
      bool lost = false, anyLeft = false;
      for (size_t value = 0; value < sizes[p]; ++value) {
        if (possible[id][value] && !held[p][value]) {
          possible[id][value] = 0;
          lost = true;
        }
        anyLeft = anyLeft || possible[id][value];
      }
      // Later positions stay unrevised, which changes nothing: run() stops here and the caller
      // clears the lists of an impossible problem.
      if (!anyLeft) return false;
      if (!lost) continue;
      // Table `t` itself needs no second pass: a value removed here was in none of its allowed
      // entries, so the same entries stay allowed without it.
      for (size_t other : tablesOf[id])
        if (!inQueue[other] && other != t) {
          inQueue[other] = 1;
          queued.push_back(other);
        }
    }
    return true;
  }
};

// The values left of `variable` in `restriction`, as numbered when read.
std::vector<int> valuesLeft(const ValueRestriction& restriction, const Variable& variable) {
  const std::vector<int>& kept = restriction.kept[static_cast<size_t>(variable.id)];
  if (!kept.empty()) return kept;
  std::vector<int> every(static_cast<size_t>(variable.domainSize));
  for (size_t value = 0; value < every.size(); ++value) every[value] = static_cast<int>(value);
  return every;
}

// `problem` over the values `restriction` keeps: each table the slice of
// its entries where every variable takes a value left.
Problem rebuilt(Problem& problem, const ValueRestriction& restriction) {
  Problem narrowed;
  narrowed.bayesian = problem.bayesian;
  std::vector<std::vector<int>> left;
  // Pruned variables are added too, in the same order, since the scopes below reuse the old ids.
  for (const Variable& variable : problem.variables) {
    left.push_back(valuesLeft(restriction, variable));
    narrowed.addVariable(static_cast<int>(left.back().size()));
    narrowed.variables.back().pruned = variable.pruned;
  }
  std::vector<int> scope;
  std::vector<double> entries;
  for (const Cpt& cpt : problem.cpts) {
    assert(cpt.cubesAreEntries());
    const std::vector<size_t> strides = entryStrides(cpt);
    const EntryGroups groups = cpt.entryGroups();
    scope.clear();
    // Starts at 1 so that a table without variables keeps its single entry.
    size_t count = 1;
    for (const Variable* variable : cpt.variables) {
      scope.push_back(variable->id);
      count *= left[static_cast<size_t>(variable->id)].size();
    }
    entries.assign(count, 0.0);
    std::vector<size_t> digit(scope.size(), 0);
    for (size_t entry = 0; entry < count; ++entry) {
      if (entry > 0)
        for (size_t p = scope.size(); p-- > 0;) {
          if (++digit[p] < left[static_cast<size_t>(scope[p])].size()) break;
          digit[p] = 0;
        }
      // The index in the old table, from the values as read. If X has 2 values, and Y keeps 0 and
      // 2 of its 3, the strides are 3 and 1, and new digits (1, 1) stand for values (1, 2): 3 + 2
      // = entry 5.
      size_t original = 0;
      for (size_t p = 0; p < scope.size(); ++p)
        original += strides[p] * static_cast<size_t>(left[static_cast<size_t>(scope[p])][digit[p]]);
      const uint32_t group = groups[original];
      entries[entry] = group == groups.dropped() ? 0.0 : cpt.weight(group);
    }
    narrowed.addNewCpt(scope);
    narrowed.cpts.back().assignDistrib(entries);
  }
  // Moving these out leaves `problem` spent, so the caller has to replace it with the result.
  narrowed.names = std::move(problem.names);
  narrowed.evidence = std::move(problem.evidence);
  narrowed.constantFactor = problem.constantFactor;
  narrowed.warnings = std::move(problem.warnings);
  return narrowed;
}

}  // namespace

ValueRestriction restrictToPossibleValues(Problem& problem) {
  ValueRestriction restriction = Propagation(problem).run();
  // A variable that lost all its values has an empty list, which would read as nothing removed,
  // and the other lists would not fit a problem that is not rebuilt. Clearing them all makes the
  // later mappings leave values as they are.
  if (restriction.impossible) restriction.kept.assign(problem.variables.size(), {});
  if (restriction.valuesRemoved > 0 && !restriction.impossible) problem = rebuilt(problem, restriction);
  return restriction;
}

ValueRestriction restrictToPossibleValues(Problem& problem, ReportSink& report) {
  const ValueRestriction done = restrictToPossibleValues(problem);
  report.line("===================  Values the tables' zeros rule out  ======================");
  if (done.impossible) {
    report.line("A variable has no value left: the evidence has probability 0");
  } else {
    report.line("Values ruled out: %lld of %lld, of %lld variables", done.valuesRemoved, done.values,
                done.variablesNarrowed);
  }
  report.line("Tables revised: %lld%s", done.tablesRevised,
              done.stoppedEarly ? " (stopped at its bound on work; what went stays out)" : "");
  report.blank();
  return done;
}

ConditioningReport conditionOnSingleValues(Problem& problem, const ValueRestriction& restriction,
                                           std::vector<int>& certain) {
  for (const Variable& variable : problem.variables)
    if (!variable.pruned && variable.domainSize == 1) {
      // Value 0 is the only one left after renumbering, while `certain` gets the number as read:
      // with kept = {2} the evidence says 0 and `certain` 2. An empty list means the variable had
      // a single value from the start.
      problem.evidence.push_back({variable.id, 0});
      const std::vector<int>& kept = restriction.kept[static_cast<size_t>(variable.id)];
      certain[static_cast<size_t>(variable.id)] = kept.empty() ? 0 : kept[0];
    }
  return takeEvidenceIntoTables(problem);
}

// Works in place, so it must run once per assignment: with kept = {1, 3}, value 1 becomes 3, and a
// second call would index past the list.
void mapValuesBack(const ValueRestriction& restriction, std::vector<int>& values) {
  for (size_t variable = 0; variable < values.size() && variable < restriction.kept.size(); ++variable)
    if (!restriction.kept[variable].empty())
      values[variable] = restriction.kept[variable][static_cast<size_t>(values[variable])];
}

std::vector<double> marginalAsRead(const ValueRestriction& restriction, int variable,
                                   const std::vector<double>& marginal) {
  if (static_cast<size_t>(variable) >= restriction.kept.size()) return marginal;
  const std::vector<int>& kept = restriction.kept[static_cast<size_t>(variable)];
  if (kept.empty()) return marginal;
  // Starting from zeros leaves the removed values at 0: with kept = {0, 2} of 3 values, the
  // marginal (0.4, 0.6) becomes (0.4, 0, 0.6).
  std::vector<double> asRead(static_cast<size_t>(restriction.sizesAsRead[static_cast<size_t>(variable)]), 0.0);
  for (size_t value = 0; value < kept.size(); ++value) asRead[static_cast<size_t>(kept[value])] = marginal[value];
  return asRead;
}
