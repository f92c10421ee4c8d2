#include "transform/Elimination.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "transform/DenseTable.h"

namespace {

constexpr long long bytesPerEntry = sizeof(double);
// A table left in the network counts its entries in 31 bits.
constexpr long long largestTable = 2147483647;

// The kernel sums a bucket's variables out per assignment of them, with a
// few values kept per assignment: a bucket sums at most this many at once.
constexpr long long summedAssignmentsAtMost = 256;

// The neighbours of `variable` that go with it, summed out of its bucket's
// product in the same pass: those whose every live table (of `tablesOf`,
// by `live`) lists `variable` too, in the order of the graph's lists, while
// the assignments summed stay within summedAssignmentsAtMost. Each would
// otherwise be summed out later, alone, of the table the variable made,
// which in a pedigree's chains of such variables is a table of 2^29 entries
// reduced to 2^23 in six passes. In one, that table is never made. Lists in
// `tablesOf` are ascending.
template <class Live>
std::vector<int> summedAlong(int variable, const EliminationOrder& order,
                             const std::vector<std::vector<size_t>>& tablesOf, Live live) {
  const std::vector<size_t>& bucket = tablesOf[variable];
  const auto values = [&](int id) { return std::max(order.domainSize(id), 1LL); };
  long long assignments = values(variable);
  std::vector<int> along;
  for (int other : order.neighbours(variable))
    if (order.isCandidate(other) && assignments * values(other) <= summedAssignmentsAtMost &&
        std::all_of(tablesOf[other].begin(), tablesOf[other].end(),
                    [&](size_t t) { return !live(t) || std::binary_search(bucket.begin(), bucket.end(), t); })) {
      along.push_back(other);
      assignments *= values(other);
    }
  return along;
}

// What the order, run on the scopes alone, foresees.
struct Plan {
  bool whole = false;            // every candidate goes within the entries allowed
  long long peakBytes = 0;       // of tables alive at once, over the variables that go
  long long productEntries = 0;  // of every bucket's product, summed out as it is made
  long long largest = 0;         // entries of the largest table created
  unsigned seed = 0;             // of the order's ties
  long long work = 0;            // the order's, in the graph's steps
};

// Whether `plan` is better than `best`: whole within the budget (none when
// negative) before anything else, then fewer entries made.
bool better(const Plan& plan, const Plan& best, long long budgetBytes) {
  const auto fits = [budgetBytes](const Plan& p) { return p.whole && (budgetBytes < 0 || p.peakBytes <= budgetBytes); };
  if (fits(plan) != fits(best)) return fits(plan);
  return plan.productEntries < best.productEntries;
}

// Runs the order on the scopes as Eliminator::run does on the tables, and
// follows the bytes that live at once. A table of the network holds
// `tableBytes` until its variable's turn: it is made dense, one double per
// entry, before its own block is freed, one table of the bucket after the
// other. The table created is then filled beside the whole bucket (the
// product is never made: each entry's sum is taken as its terms are
// multiplied), and the bucket is freed. A table created lives until the
// turn of its first variable to go; one over no variable goes into the
// constant factor at once. The plan sees scopes, not values: a variable that
// waits for the span of its tables' magnitudes (rare) turns the run from it.
Plan planElimination(const std::vector<int>& domainSizes, const std::vector<std::vector<int>>& scopes,
                     const std::vector<long long>& tableBytes, const std::vector<char>& candidates,
                     long long maxEntries, unsigned seed) {
  std::vector<long long> denseBytes;  // per table, the network's then those created
  std::vector<char> alive(scopes.size(), 1);
  std::vector<std::vector<size_t>> tablesOf(domainSizes.size());  // in the order of Eliminator::factorsOf
  long long live = 0;
  for (size_t t = 0; t < scopes.size(); ++t) {
    long long entries = 1;
    for (int id : scopes[t]) {
      entries *= domainSizes[id];
      tablesOf[id].push_back(t);
    }
    denseBytes.push_back(entries * bytesPerEntry);
    live += tableBytes[t];
  }
  Plan plan;
  plan.peakBytes = live;
  plan.seed = seed;
  EliminationOrder order(domainSizes, scopes, candidates, maxEntries, seed);
  long long left = std::count(candidates.begin(), candidates.end(), 1);
  for (int variable = order.next(); variable >= 0; variable = order.next()) {
    const std::vector<int> along = summedAlong(variable, order, tablesOf, [&](size_t t) { return alive[t] != 0; });
    long long bucket = 0;
    for (size_t t : tablesOf[variable]) {
      if (!alive[t]) continue;
      if (t < scopes.size()) {
        live += denseBytes[t];
        plan.peakBytes = std::max(plan.peakBytes, live);
        live -= tableBytes[t];
      }
      bucket += denseBytes[t];
      alive[t] = 0;
    }
    plan.productEntries = addEntries(plan.productEntries, order.productEntries(variable));
    std::vector<int> scope;
    long long created = 1;
    for (int id : order.neighbours(variable))
      if (std::find(along.begin(), along.end(), id) == along.end()) {
        scope.push_back(id);
        created *= domainSizes[id];
      }
    plan.largest = std::max(plan.largest, created);
    const long long createdBytes = created * bytesPerEntry;
    live += createdBytes;
    plan.peakBytes = std::max(plan.peakBytes, live);
    live -= bucket;
    order.eliminate(variable);
    for (int id : along) order.eliminate(id);
    left -= 1 + static_cast<long long>(along.size());
    if (scope.empty()) {
      live -= createdBytes;
      continue;
    }
    for (int id : scope) tablesOf[id].push_back(denseBytes.size());
    denseBytes.push_back(createdBytes);
    alive.push_back(1);
  }
  plan.whole = left == 0;
  plan.work = order.work();
  return plan;
}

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
  // Every table made has at most `maxEntries` entries, and, with a budget
  // (0 or more), the tables alive at once take at most `budgetBytes`; with
  // `heldAbove` (0 or more), nothing goes where a table would have more.
  Eliminator(Problem& problem, long long maxEntries, long long budgetBytes, StopFlag stop, long long heldAbove = -1)
      : problem(problem),
        stop(stop),
        factorsOf(problem.variables.size()),
        order(makeOrder(maxEntries, budgetBytes, heldAbove)) {}

  EliminationReport run() {
    for (int variable = order.next(); variable >= 0 && !report.zero; variable = order.next()) {
      stopIfAsked(stop);
      std::vector<Factor*> tables = factorsWith(variable);
      std::vector<int> spans;
      for (const Factor* factor : tables) spans.push_back(factor->span);
      std::vector<int> summed{variable};
      for (int other : summedAlong(variable, order, factorsOf, [&](size_t f) { return factors[f].alive; }))
        summed.push_back(other);
      // More variables summed at once add more terms: alone, the variable may still go.
      if (!productStaysNormal(termsOf(summed), spans)) summed.resize(1);
      if (!productStaysNormal(termsOf(summed), spans)) {
        order.block(variable);
        continue;
      }
      eliminate(summed, tables);
    }
    for (size_t variable = 0; variable < problem.variables.size(); ++variable)
      report.variablesTooWide += order.isBlocked(static_cast<int>(variable));
    rebuildTables();
    return report;
  }

 private:
  Problem& problem;
  const StopFlag stop;
  std::vector<Factor> factors;
  std::vector<std::vector<size_t>> factorsOf;  // by variable id; some may have gone since
  EliminationReport report;                    // before the order, whose making sets the limit in it
  EliminationOrder order;

  EliminationOrder makeOrder(long long maxEntries, long long budgetBytes, long long heldAbove) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::vector<int>> scopes;
    std::vector<long long> tableBytes;
    for (size_t t = 0; t < problem.cpts.size(); ++t) {
      Factor factor;
      for (const Variable* variable : problem.cpts[t].variables)
        if (std::find(factor.scope.begin(), factor.scope.end(), variable->id) == factor.scope.end())
          factor.scope.push_back(variable->id);
      factor.span = weightSpan(problem.cpts[t]);
      factor.table = static_cast<long long>(t);
      for (int id : factor.scope) factorsOf[id].push_back(factors.size());
      scopes.push_back(factor.scope);
      tableBytes.push_back(static_cast<long long>(problem.cpts[t].storageBytes()));
      factors.push_back(std::move(factor));
    }
    std::vector<int> domainSizes;
    std::vector<char> candidates;
    for (const Variable& variable : problem.variables) {
      domainSizes.push_back(variable.domainSize);
      candidates.push_back(!variable.pruned);
    }
    const Plan plan = bestOfRestarts(
        [&](unsigned seed) { return planElimination(domainSizes, scopes, tableBytes, candidates, maxEntries, seed); },
        [budgetBytes](const Plan& a, const Plan& b) { return better(a, b, budgetBytes); });
    report.peakBytes = plan.peakBytes;
    report.budgetBytes = budgetBytes;
    report.orderCompletes = plan.whole;
    report.wholeNetwork = plan.whole && (budgetBytes < 0 || plan.peakBytes <= budgetBytes);
    report.largestPlanned = plan.largest;
    report.plannedEntries = plan.productEntries;
    report.heldBack = report.wholeNetwork && heldAbove >= 0 && plan.largest > heldAbove;
    if (report.heldBack) report.wholeNetwork = false;
    report.planningSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // No table has 0 entries: nothing qualifies.
    return EliminationOrder(domainSizes, scopes, candidates, report.wholeNetwork ? maxEntries : 0, plan.seed);
  }

  // The terms of each sum when the variables of `summed` are summed out: at
  // most the entries of the product, which the order bounds.
  long long termsOf(const std::vector<int>& summed) const {
    long long terms = 1;
    for (int variable : summed) terms *= problem.variables[variable].domainSize;
    return terms;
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

  // Sums the variables of `summed` out of the product of `tables`, the
  // first one's bucket.
  void eliminate(const std::vector<int>& summed, const std::vector<Factor*>& tables) {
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
    std::vector<size_t> summedSizes;
    for (int variable : summed) summedSizes.push_back(problem.variables[variable].domainSize);
    created.dense = sumOutOfProduct(dense, summed, summedSizes);
    created.scope = created.dense.scope;
    assert(created.scope.size() + summed.size() == order.neighbours(summed[0]).size() + 1);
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

    for (int variable : summed) {
      order.eliminate(variable);
      problem.variables[variable].pruned = true;
      ++report.variablesEliminated;
    }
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

EliminationReport eliminateVariables(Problem& problem, long long maxEntries, StopFlag stop) {
  return Eliminator(problem, maxEntries, -1, stop).run();
}

EliminationReport eliminateVariablesWithinMemory(Problem& problem, long long budgetBytes, StopFlag stop,
                                                 long long heldAbove) {
  // A table larger than the budget could never fit: the order looks for
  // another rather than plan it.
  return Eliminator(problem, std::min(budgetBytes / bytesPerEntry, largestTable), budgetBytes, stop, heldAbove).run();
}

long long availableMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  unsigned long long bytes = pages > 0 && pageSize > 0
                                 ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize)
                                 : ULLONG_MAX;
  struct rlimit addressSpace;
  if (getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY)
    bytes = std::min<unsigned long long>(bytes, addressSpace.rlim_cur);
  return static_cast<long long>(std::min<unsigned long long>(bytes, LLONG_MAX));
}

int processorsAvailable() {
  cpu_set_t processors;
  if (sched_getaffinity(0, sizeof processors, &processors) == 0) return std::max(1, CPU_COUNT(&processors));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Half: the plan counts the tables alone, while the rest of the run lives
// beside them (the network's variables and names, the order's graph, the
// allocator's slack and, under an address-space limit, the program's own
// mappings and stacks), and physical memory is shared with whatever else
// runs on the machine. Counting the tables exactly, the other half is ample
// room for all that.
long long eliminationMemoryBudget() { return availableMemory() / 2; }

void reportMemoryPlan(const EliminationReport& done, ReportSink& report) {
  const auto mebibytes = [](long long bytes) { return static_cast<double>(bytes) / (1 << 20); };
  report.line("Peak memory planned for the tables: %lld bytes (%.1f MiB)%s", done.peakBytes, mebibytes(done.peakBytes),
              done.orderCompletes ? "" : ", over the variables the order can sum out");
  if (done.budgetBytes < 0) return;
  report.line("Memory budget: %lld bytes (%.1f MiB)", done.budgetBytes, mebibytes(done.budgetBytes));
  report.line("Peak within the budget: %s", done.wholeNetwork ? "yes"
                                            : done.peakBytes > done.budgetBytes
                                                ? "no"
                                                : "no, as a table would be too large on its own");
}

namespace {

// The report of the -eliminate step, below a line on its bound.
void reportElimination(const EliminationReport& done, const Problem& problem, ReportSink& report) {
  long long variablesLeft = 0;
  for (const Variable& variable : problem.variables) variablesLeft += !variable.pruned;
  reportMemoryPlan(done, report);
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

const char* const eliminationHeading =
    "===================  Variable elimination (probability of evidence)  ======================";

}  // namespace

void eliminateWithinLimit(Problem& problem, ReportSink& report, long long maxEntries) {
  const EliminationReport done = eliminateVariables(problem, maxEntries);
  report.line("%s", eliminationHeading);
  report.line("Largest table allowed: %lld entries", maxEntries);
  reportElimination(done, problem, report);
}

void eliminateWithinMemory(Problem& problem, ReportSink& report, long long budgetBytes) {
  const EliminationReport done = eliminateVariablesWithinMemory(problem, budgetBytes);
  report.line("%s", eliminationHeading);
  reportElimination(done, problem, report);
}
