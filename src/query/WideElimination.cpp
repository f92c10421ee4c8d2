#include "query/WideElimination.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "transform/DenseTable.h"
#include "transform/EliminationOrder.h"

namespace {

// A table in long double: its values times 2^exponent, the largest
// magnitude in [0.5, 1) (or every value 0). The last variable of the scope
// changes fastest.
struct WideTable {
  std::vector<int> scope;
  std::vector<long double> values;
  long long exponent = 0;
  int span = 0;  // binary orders from the largest magnitude to the smallest non-zero one
};

// Brings the largest magnitude of `table` into [0.5, 1); false when every value is 0.
bool scaleToUnit(WideTable& table) {
  long double largest = 0.0L, smallest = 0.0L;
  for (long double value : table.values) {
    const long double magnitude = std::fabs(value);
    if (magnitude == 0.0L) continue;
    largest = std::max(largest, magnitude);
    smallest = smallest == 0.0L ? magnitude : std::min(smallest, magnitude);
  }
  if (largest == 0.0L) return false;
  int top = 0, bottom = 0;
  std::frexp(largest, &top);
  std::frexp(smallest, &bottom);
  table.span = top - bottom;
  for (long double& value : table.values) value = std::ldexp(value, -top);
  table.exponent += top;
  return true;
}

// Long double keeps every product of entries exact to its precision while
// the spans of the tables multiplied, and the bits of the terms summed, stay
// within its normal range below 1.
bool productFits(const std::vector<const WideTable*>& tables) {
  long long orders = 64;  // the bits of up to 2^64 terms
  for (const WideTable* table : tables) orders += table->span + 1;
  return orders < -std::numeric_limits<long double>::min_exponent;
}

class Eliminator {
 public:
  Eliminator(const Problem& problem, long long maxEntries, StopFlag stop)
      : problem(problem), maxEntries(maxEntries), stop(stop) {}

  // Reads the tables; false (saying why) for one this engine cannot take.
  bool read(std::string& whyNot) {
    for (const Cpt& cpt : problem.cpts) {
      if (!cpt.cubesAreEntries()) {
        whyNot = "a table was rewritten into cubes";
        return false;
      }
      // A variable listed twice keeps the entries where its places agree.
      const DenseTable dense = toDenseTable(cpt);
      WideTable table;
      table.scope = dense.scope;
      table.values.assign(dense.values.begin(), dense.values.end());
      if (!scaleToUnit(table)) zero = true;
      tables.push_back(std::move(table));
    }
    return true;
  }

  bool isZero() const { return zero; }

  // Sums every variable but `kept` (-1: every one) out of the tables: the
  // table over `kept` (over nothing for -1), or none, saying why, when a
  // table would exceed the limit, a product long double, or the work its bound.
  bool sumAllBut(int kept, WideTable& result, std::string& whyNot) {
    std::vector<WideTable> left = tables;
    std::vector<int> sizes;
    std::vector<char> candidates;
    for (const Variable& variable : problem.variables) {
      sizes.push_back(variable.domainSize);
      candidates.push_back(!variable.pruned && variable.id != kept);
    }
    std::vector<std::vector<int>> scopes;
    for (const WideTable& table : left) scopes.push_back(table.scope);
    EliminationOrder order(sizes, scopes, candidates, maxEntries);
    for (int variable = order.next(); variable >= 0; variable = order.next()) {
      stopIfAsked(stop);
      std::vector<const WideTable*> bucket;
      std::vector<WideTable> rest;
      std::vector<WideTable> inBucket;
      for (WideTable& table : left)
        (std::find(table.scope.begin(), table.scope.end(), variable) != table.scope.end() ? inBucket : rest)
            .push_back(std::move(table));
      for (const WideTable& table : inBucket) bucket.push_back(&table);
      if (!productFits(bucket)) {
        whyNot = "the tables of variable " + problem.variableName(variable) +
                 " span magnitudes too far apart to multiply in long double";
        return false;
      }
      WideTable sum = productSummedOver(bucket, variable, order.neighbours(variable));
      work += static_cast<long long>(sum.values.size()) * sizes[variable];
      if (work > wideWorkLimit) {
        whyNot = "its answers would take more than " + std::to_string(wideWorkLimit) + " entries' work";
        return false;
      }
      order.eliminate(variable);
      left = std::move(rest);
      if (!scaleToUnit(sum)) {  // the partition function is 0
        result = WideTable{};
        if (kept >= 0) result.scope = {kept};
        result.values.assign(kept >= 0 ? static_cast<size_t>(sizes[kept]) : 1, 0.0L);
        return true;
      }
      left.push_back(std::move(sum));
    }
    for (const Variable& variable : problem.variables)
      if (candidates[variable.id] && order.isCandidate(variable.id)) {
        whyNot = "it cannot sum the network out within tables of " + std::to_string(maxEntries) + " entries";
        return false;
      }
    std::vector<const WideTable*> all;
    for (const WideTable& table : left) all.push_back(&table);
    if (!productFits(all)) {
      whyNot = "the tables span magnitudes too far apart to multiply in long double";
      return false;
    }
    result = productSummedOver(all, -1, kept >= 0 ? std::vector<int>{kept} : std::vector<int>{});
    return true;
  }

 private:
  const Problem& problem;
  const long long maxEntries;
  const StopFlag stop;
  std::vector<WideTable> tables;
  bool zero = false;
  long long work = 0;

  // The product of `bucket` summed over `variable` (-1: nothing), as a table
  // over `scope`, each table's power of two added up.
  WideTable productSummedOver(const std::vector<const WideTable*>& bucket, int variable,
                              const std::vector<int>& scope) const {
    std::vector<int> walked = scope;
    if (variable >= 0) walked.push_back(variable);  // fastest, so that one sum's terms come together
    for (const WideTable* table : bucket)
      for (int id : table->scope)
        if (std::find(walked.begin(), walked.end(), id) == walked.end()) walked.push_back(id);
    // Per table, the stride of each walked variable in its values.
    std::vector<std::vector<long long>> strides(bucket.size(), std::vector<long long>(walked.size(), 0));
    WideTable sum;
    sum.scope = scope;
    long long created = 1;
    for (int id : scope) created *= problem.variables[id].domainSize;
    sum.values.assign(static_cast<size_t>(created), 0.0L);
    for (size_t t = 0; t < bucket.size(); ++t) {
      sum.exponent += bucket[t]->exponent;
      long long stride = 1;
      for (size_t k = bucket[t]->scope.size(); k-- > 0;) {
        const int id = bucket[t]->scope[k];
        strides[t][std::find(walked.begin(), walked.end(), id) - walked.begin()] = stride;
        stride *= problem.variables[id].domainSize;
      }
    }
    // Walks every assignment of the walked variables, the last one fastest;
    // those beyond the scope are summed into the scope's entry.
    std::vector<int> value(walked.size(), 0);
    std::vector<long long> at(bucket.size(), 0);
    long long entry = 0;
    for (;;) {
      long double product = 1.0L;
      for (size_t t = 0; t < bucket.size(); ++t) product *= bucket[t]->values[static_cast<size_t>(at[t])];
      sum.values[static_cast<size_t>(entry)] += product;
      size_t k = walked.size();
      for (; k-- > 0;) {
        const int size = problem.variables[walked[k]].domainSize;
        for (size_t t = 0; t < bucket.size(); ++t) at[t] += strides[t][k];
        if (++value[k] < size) break;
        for (size_t t = 0; t < bucket.size(); ++t) at[t] -= strides[t][k] * size;
        value[k] = 0;
      }
      if (k == static_cast<size_t>(-1)) break;
      if (k < scope.size()) {
        entry = 0;
        for (size_t j = 0; j < scope.size(); ++j) entry = entry * problem.variables[scope[j]].domainSize + value[j];
      }
    }
    return sum;
  }
};

ScaledProduct scaledOf(long double value, long long exponent) {
  int top = 0;
  const long double mantissa = std::frexp(value, &top);
  ScaledProduct product;
  product.multiply(static_cast<double>(mantissa));
  product.multiplyByPowerOfTwo(exponent + top);
  return product;
}

}  // namespace

WideAnswer answerWide(const Problem& problem, const std::vector<char>& asked, long long maxEntries, StopFlag stop) {
  WideAnswer answer;
  Eliminator eliminator(problem, maxEntries, stop);
  if (!eliminator.read(answer.whyNot)) return answer;
  answer.partition = problem.constantFactor;
  if (eliminator.isZero()) {
    answer.partition.multiply(0.0);
    answer.answered = true;
    return answer;
  }
  WideTable total;
  if (!eliminator.sumAllBut(-1, total, answer.whyNot)) return answer;
  const ScaledProduct sum = scaledOf(total.values[0], total.exponent);
  answer.partition.multiply(sum.mantissa());
  answer.partition.multiplyByPowerOfTwo(sum.exponent());
  answer.answered = true;
  if (answer.partition.isZero()) return answer;
  answer.marginal.assign(problem.variables.size(), {});
  for (size_t variable = 0; variable < asked.size(); ++variable) {
    if (!asked[variable]) continue;
    WideTable table;
    if (!eliminator.sumAllBut(static_cast<int>(variable), table, answer.whyNot)) {
      answer.answered = false;
      return answer;
    }
    long double whole = 0.0L;
    for (long double value : table.values) whole += value;
    for (long double value : table.values) answer.marginal[variable].push_back(static_cast<double>(value / whole));
  }
  return answer;
}
