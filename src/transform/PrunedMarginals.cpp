#include "transform/PrunedMarginals.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Tables summed on the way to a collapsed one stay below this many entries.
constexpr size_t mostEntriesOnTheWay = size_t{1} << 20;

// The entries of the product of `tables` with `summed` (-1 for none)
// summed out, counted before it is made.
double entriesOf(const std::vector<const DenseTable*>& tables, int summed) {
  std::vector<int> scope;
  double entries = 1.0;
  for (const DenseTable* table : tables)
    for (size_t k = 0; k < table->scope.size(); ++k) {
      const int variable = table->scope[k];
      if (variable == summed || std::find(scope.begin(), scope.end(), variable) != scope.end()) continue;
      scope.push_back(variable);
      entries *= static_cast<double>(table->sizes[k]);
    }
  return entries;
}

class Ancestries {
 public:
  Ancestries(const Problem& problem, const std::vector<PrunedTable>& pruned)
      : pruned(pruned), recordOf(problem.variables.size(), -1) {
    for (size_t record = 0; record < pruned.size(); ++record)
      recordOf[static_cast<size_t>(pruned[record].variable)] = static_cast<long>(record);
  }

  // The records of the pruned variables `record`'s table leads to, and so
  // on, `record` first.
  std::vector<size_t> of(size_t record) const {
    std::vector<char> seen(pruned.size(), 0);
    std::vector<size_t> found{record};
    seen[record] = 1;
    for (size_t next = 0; next < found.size(); ++next) {
      const PrunedTable& table = pruned[found[next]];
      for (int variable : table.conditional.scope) {
        const long other = recordOf[static_cast<size_t>(variable)];
        if (variable == table.variable || other < 0 || seen[static_cast<size_t>(other)]) continue;
        seen[static_cast<size_t>(other)] = 1;
        found.push_back(static_cast<size_t>(other));
      }
    }
    return found;
  }

  // The product of `ancestry`, of(record), over `record`'s variable and the
  // ancestry's variables still in the network, the variable last; nothing
  // where it passes the largest of the ancestry's tables.
  std::optional<DenseTable> collapsed(size_t record, std::vector<size_t> ancestry) const {
    std::vector<DenseTable> tables;
    size_t largest = 0;
    for (size_t member : ancestry) {
      tables.push_back(pruned[member].conditional);
      largest = std::max(largest, tables.back().values.size());
    }
    // The last pruned were roots of what pruning took: summed first, each
    // leaves a table over its children's other variables.
    std::sort(ancestry.begin() + 1, ancestry.end(), std::greater<size_t>());
    for (size_t member = 1; member < ancestry.size(); ++member) {
      const PrunedTable& summed = pruned[ancestry[member]];
      std::vector<const DenseTable*> listing;
      std::vector<DenseTable> others;
      for (DenseTable& table : tables) {
        if (std::find(table.scope.begin(), table.scope.end(), summed.variable) != table.scope.end())
          listing.push_back(&table);
        else
          others.push_back(std::move(table));
      }
      if (entriesOf(listing, summed.variable) > static_cast<double>(mostEntriesOnTheWay)) return std::nullopt;
      others.push_back(sumOutOfProduct(listing, summed.variable, summed.conditional.sizes.back()));
      tables = std::move(others);
    }
    std::vector<const DenseTable*> factors;
    for (const DenseTable& table : tables) factors.push_back(&table);
    if (entriesOf(factors, -1) > static_cast<double>(largest)) return std::nullopt;
    const DenseTable product = sumOutOfProduct(factors, -1, 1);
    const int variable = pruned[record].variable;
    std::vector<int> scope;
    for (int other : product.scope)
      if (other != variable) scope.push_back(other);
    scope.push_back(variable);
    return reordered(product, scope);
  }

 private:
  const std::vector<PrunedTable>& pruned;
  std::vector<long> recordOf;  // per variable id, its record, or -1
};

void addTable(Problem& problem, const DenseTable& table) {
  std::vector<Variable*> scope;
  for (int id : table.scope) scope.push_back(&problem.variables[static_cast<size_t>(id)]);
  problem.cpts.emplace_back(scope);
  problem.cpts.back().assignDistrib(table.values);
}

}  // namespace

PrunedMarginalsReport restorePrunedAsked(Problem& problem, const std::vector<PrunedTable>& pruned,
                                         const std::vector<char>& asked) {
  const Ancestries ancestries(problem, pruned);
  std::vector<std::optional<DenseTable>> collapsed(pruned.size());
  std::vector<char> restored(pruned.size(), 0);
  for (size_t record = 0; record < pruned.size(); ++record) {
    if (!asked[static_cast<size_t>(pruned[record].variable)]) continue;
    const std::vector<size_t> ancestry = ancestries.of(record);
    collapsed[record] = ancestries.collapsed(record, ancestry);
    if (!collapsed[record])
      for (size_t member : ancestry) restored[member] = 1;
  }
  // A restored variable's own table gives its marginal; a collapsed table
  // beside it would count the variable twice.
  PrunedMarginalsReport report;
  for (size_t record = 0; record < pruned.size(); ++record) {
    if (!restored[record] && !collapsed[record]) continue;
    addTable(problem, restored[record] ? pruned[record].conditional : *collapsed[record]);
    problem.variables[static_cast<size_t>(pruned[record].variable)].pruned = false;
    ++(restored[record] ? report.restored : report.collapsed);
  }
  return report;
}

void pruneForQuestion(Problem& problem, ReportSink& report, const std::vector<char>* kept,
                      const std::vector<char>* asked) {
  std::vector<PrunedTable> pruned;
  PruningChoices pruning;
  pruning.exact = true;
  pruning.kept = kept;
  if (asked != nullptr) pruning.pruned = &pruned;
  pruneForEvidence(problem, report, pruning);
  if (asked == nullptr) return;
  const PrunedMarginalsReport done = restorePrunedAsked(problem, pruned, *asked);
  report.line("===================  Pruned variables asked about  ======================");
  report.line("Back with one table over what their ancestry leaves in the network: %lld", done.collapsed);
  report.line("Back with their own tables, their ancestry's not collapsing: %lld", done.restored);
  report.blank();
}
