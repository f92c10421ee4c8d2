#include "transform/DenseTable.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

DenseTable toDenseTable(const Cpt& cpt) {
  assert(cpt.cubesAreEntries());
  const std::vector<size_t> positionStrides = entryStrides(cpt);
  DenseTable dense;
  std::vector<size_t> strides;  // a variable listed twice moves along the diagonal
  size_t entries = 1;
  for (size_t p = 0; p < cpt.variables.size(); ++p) {
    const int id = cpt.variables[p]->id;
    const auto known = std::find(dense.scope.begin(), dense.scope.end(), id);
    if (known != dense.scope.end()) {
      strides[known - dense.scope.begin()] += positionStrides[p];
      continue;
    }
    dense.scope.push_back(id);
    dense.sizes.push_back(cpt.variables[p]->domainSize);
    strides.push_back(positionStrides[p]);
    entries *= dense.sizes.back();
  }
  dense.values.reserve(entries);
  const EntryGroups groups = cpt.entryGroups();
  const RowWalk walk(dense.sizes, {strides});
  const size_t lastSize = walk.lastSize(), lastStride = walk.lastStride(0);
  walk.forEachRow([&](const size_t* offsets) {
    for (size_t x = 0, at = offsets[0]; x < lastSize; ++x, at += lastStride) {
      assert(groups[at] != groups.dropped());
      dense.values.push_back(cpt.weight(groups[at]));
    }
  });
  return dense;
}

namespace {

// The stride of `variable` in `table`, 0 when it lacks it.
size_t strideOf(const DenseTable& table, int variable) {
  size_t stride = 1;
  for (size_t k = table.scope.size(); k-- > 0;) {
    if (table.scope[k] == variable) return stride;
    stride *= table.sizes[k];
  }
  return 0;
}

}  // namespace

DenseTable sumOutOfProduct(const std::vector<const DenseTable*>& tables, int variable, size_t domainSize) {
  const size_t count = tables.size();
  DenseTable result;
  // The largest table's variables change fastest, in its own order, so that
  // it is read in the order it lies in; the others' go first.
  size_t largest = 0;
  for (size_t t = 1; t < count; ++t)
    if (tables[t]->values.size() > tables[largest]->values.size()) largest = t;
  const auto place = [&](const DenseTable& table, size_t k) {
    const int id = table.scope[k];
    if (id == variable || std::find(result.scope.begin(), result.scope.end(), id) != result.scope.end()) return;
    result.scope.push_back(id);
    result.sizes.push_back(table.sizes[k]);
  };
  for (size_t t = 0; t < count; ++t)
    for (size_t k = 0; k < tables[t]->scope.size(); ++k)
      if (t != largest && strideOf(*tables[largest], tables[t]->scope[k]) == 0) place(*tables[t], k);
  if (count > 0)
    for (size_t k = 0; k < tables[largest]->scope.size(); ++k) place(*tables[largest], k);

  // Each table sits at the level of the last digit it depends on (level 0:
  // none but the summed variable). The products of each level over the
  // values of the summed variable are made again only when a digit at or
  // before it changes, so a table costs in proportion to the assignments of
  // the digits up to its own, not to the entries of the result.
  const size_t digits = result.scope.size();
  std::vector<std::vector<std::pair<size_t, size_t>>> moves(digits);  // per digit: table, stride
  std::vector<std::vector<size_t>> atLevel(digits + 1);
  std::vector<size_t> summedStride(count), offsets(count, 0);
  for (size_t t = 0; t < count; ++t) {
    size_t level = 0;
    for (size_t d = 0; d < digits; ++d)
      if (const size_t stride = strideOf(*tables[t], result.scope[d]); stride != 0) {
        moves[d].emplace_back(t, stride);
        level = d + 1;
      }
    atLevel[level].push_back(t);
    summedStride[t] = strideOf(*tables[t], variable);
  }
  size_t entries = 1;
  for (size_t size : result.sizes) entries *= size;
  result.values.reserve(entries);
  if (entries == 0) return result;

  std::vector<double> partial((digits + 1) * domainSize);
  const auto multiplyLevel = [&](size_t level) {
    double* products = &partial[level * domainSize];
    for (size_t value = 0; value < domainSize; ++value)
      products[value] = level == 0 ? 1.0 : products[value - domainSize];
    for (size_t t : atLevel[level]) {
      const double* at = tables[t]->values.data() + offsets[t];
      for (size_t value = 0; value < domainSize; ++value) products[value] *= at[value * summedStride[t]];
    }
  };
  if (digits == 0) {
    multiplyLevel(0);
    double sum = 0.0;
    for (size_t value = 0; value < domainSize; ++value) sum += partial[value];
    result.values.push_back(sum);
    return result;
  }
  // The last digit runs in the innermost loop, over the tables of the last
  // level only; the counter runs over the digits before it.
  const size_t last = digits - 1, lastSize = result.sizes[last];
  const std::vector<size_t>& innermost = atLevel[digits];
  std::vector<const double*> base(innermost.size());
  std::vector<size_t> lastStride(innermost.size()), innerSummed(innermost.size());
  for (size_t k = 0; k < innermost.size(); ++k) {
    lastStride[k] = strideOf(*tables[innermost[k]], result.scope[last]);
    innerSummed[k] = summedStride[innermost[k]];
  }
  for (size_t level = 0; level < digits; ++level) multiplyLevel(level);
  const double* above = &partial[last * domainSize];
  std::vector<size_t> digit(last, 0);
  for (;;) {
    for (size_t k = 0; k < innermost.size(); ++k) base[k] = tables[innermost[k]]->values.data() + offsets[innermost[k]];
    for (size_t x = 0; x < lastSize; ++x) {
      double sum = 0.0;
      for (size_t value = 0; value < domainSize; ++value) {
        double product = above[value];
        for (size_t k = 0; k < innermost.size(); ++k) product *= base[k][value * innerSummed[k]];
        sum += product;
      }
      result.values.push_back(sum);
      for (size_t k = 0; k < innermost.size(); ++k) base[k] += lastStride[k];
    }
    // The row-major counter over the other digits: the digit that moved,
    // and every level from it on but the last, made again.
    size_t d = last;
    for (;;) {
      if (d == 0) return result;
      --d;
      if (++digit[d] < result.sizes[d]) {
        for (const auto& [t, stride] : moves[d]) offsets[t] += stride;
        break;
      }
      digit[d] = 0;
      for (const auto& [t, stride] : moves[d]) offsets[t] -= stride * (result.sizes[d] - 1);
    }
    for (size_t level = d + 1; level < digits; ++level) multiplyLevel(level);
  }
}

std::vector<DenseTable> sumProductOnto(const std::vector<const DenseTable*>& tables, const std::vector<int>& scope,
                                       const std::vector<size_t>& sizes,
                                       const std::vector<std::vector<char>>& kept) {
  const size_t count = tables.size(), digits = scope.size(), targets = kept.size();
  std::vector<DenseTable> results(targets);
  std::vector<std::vector<size_t>> resultStride(targets, std::vector<size_t>(digits, 0));
  for (size_t r = 0; r < targets; ++r) {
    size_t entries = 1;
    for (size_t d = digits; d-- > 0;)
      if (kept[r][d]) {
        resultStride[r][d] = entries;
        entries *= sizes[d];
      }
    for (size_t d = 0; d < digits; ++d)
      if (kept[r][d]) {
        results[r].scope.push_back(scope[d]);
        results[r].sizes.push_back(sizes[d]);
      }
    results[r].values.assign(entries, 0.0);
  }
  for (size_t size : sizes)
    if (size == 0) return results;

  // Each table sits at the level of the last digit it depends on (level 0:
  // none), and the product of the tables up to each level is made again
  // only when a digit at or before it moves; the last level's tables are
  // multiplied in the innermost loop, whose products every result takes.
  std::vector<std::vector<std::pair<size_t, size_t>>> moves(digits);  // per digit: table, stride
  std::vector<std::vector<size_t>> atLevel(digits + 1);
  for (size_t t = 0; t < count; ++t) {
    size_t level = 0;
    for (size_t d = 0; d < digits; ++d)
      if (const size_t stride = strideOf(*tables[t], scope[d]); stride != 0) {
        moves[d].emplace_back(t, stride);
        level = d + 1;
      }
    atLevel[level].push_back(t);
  }
  std::vector<size_t> offsets(count, 0);
  std::vector<double> partial(digits + 1, 1.0);
  const auto multiplyLevel = [&](size_t level) {
    double product = level == 0 ? 1.0 : partial[level - 1];
    for (size_t t : atLevel[level]) product *= tables[t]->values[offsets[t]];
    partial[level] = product;
  };
  if (digits == 0) {
    multiplyLevel(0);
    for (DenseTable& result : results) result.values[0] = partial[0];
    return results;
  }
  const size_t last = digits - 1, lastSize = sizes[last];
  const std::vector<size_t>& innermost = atLevel[digits];
  std::vector<size_t> lastStride(innermost.size());
  for (size_t k = 0; k < innermost.size(); ++k) lastStride[k] = strideOf(*tables[innermost[k]], scope[last]);
  for (size_t level = 0; level < digits; ++level) multiplyLevel(level);
  std::vector<size_t> digit(last, 0), at(targets, 0);
  std::vector<double> row(lastSize);
  for (;;) {
    for (size_t x = 0; x < lastSize; ++x) row[x] = partial[last];
    for (size_t k = 0; k < innermost.size(); ++k) {
      const double* values = tables[innermost[k]]->values.data() + offsets[innermost[k]];
      for (size_t x = 0, stride = lastStride[k]; x < lastSize; ++x) row[x] *= values[x * stride];
    }
    for (size_t r = 0; r < targets; ++r) {
      double* values = results[r].values.data() + at[r];
      if (const size_t stride = resultStride[r][last]; stride == 0) {
        double sum = 0.0;
        for (size_t x = 0; x < lastSize; ++x) sum += row[x];
        *values += sum;
      } else {
        for (size_t x = 0; x < lastSize; ++x) values[x * stride] += row[x];
      }
    }
    size_t d = last;
    for (;;) {
      if (d == 0) return results;
      --d;
      if (++digit[d] < sizes[d]) {
        for (const auto& [t, stride] : moves[d]) offsets[t] += stride;
        for (size_t r = 0; r < targets; ++r) at[r] += resultStride[r][d];
        break;
      }
      digit[d] = 0;
      for (const auto& [t, stride] : moves[d]) offsets[t] -= stride * (sizes[d] - 1);
      for (size_t r = 0; r < targets; ++r) at[r] -= resultStride[r][d] * (sizes[d] - 1);
    }
    for (size_t level = d + 1; level < digits; ++level) multiplyLevel(level);
  }
}

DenseTable reordered(const DenseTable& table, const std::vector<int>& scope) {
  DenseTable result{scope, {}, {}};
  std::vector<size_t> strides;
  for (int variable : scope) {
    const size_t k = std::find(table.scope.begin(), table.scope.end(), variable) - table.scope.begin();
    result.sizes.push_back(table.sizes[k]);
    strides.push_back(strideOf(table, variable));
  }
  result.values.reserve(table.values.size());
  if (scope.empty()) {
    result.values = table.values;
    return result;
  }
  const RowWalk walk(result.sizes, {strides});
  const size_t lastSize = walk.lastSize(), lastStride = walk.lastStride(0);
  walk.forEachRow([&](const size_t* offsets) {
    for (size_t x = 0, at = offsets[0]; x < lastSize; ++x, at += lastStride) result.values.push_back(table.values[at]);
  });
  return result;
}

bool productStaysNormal(long long terms, const std::vector<int>& spans) {
  long long span = 0;
  for (; terms > 0; terms >>= 1) ++span;
  for (int one : spans) span += one + 1;
  return span <= 1022;
}

int exponentSpan(double largest, double smallestNonZero) {
  if (largest == 0.0) return 0;
  int top = 0, bottom = 0;
  std::frexp(largest, &top);
  std::frexp(smallestNonZero, &bottom);
  return top - bottom;
}

UnitScale scaleToUnit(std::vector<double>& values) {
  double largest = 0.0, smallest = HUGE_VAL;
  for (double value : values) {
    const double magnitude = std::fabs(value);
    largest = std::max(largest, magnitude);
    if (magnitude != 0.0) smallest = std::min(smallest, magnitude);
  }
  UnitScale scale;
  if (largest == 0.0) {
    scale.allZero = true;
    return scale;
  }
  std::frexp(largest, &scale.exponent);
  scale.span = exponentSpan(largest, smallest);
  // Powers of two from 2^-1022 to 2^1023 are normal doubles: a larger shift
  // goes in two halves, each exact since the end result is normal.
  int shift = -scale.exponent;
  const bool halves = shift < -1022 || shift > 1023;
  for (int step : {halves ? shift / 2 : shift, halves ? shift - shift / 2 : 0}) {
    if (step == 0) continue;
    const double factor = std::ldexp(1.0, step);
    for (double& value : values) value *= factor;
  }
  return scale;
}
