#include "transform/DenseTable.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <utility>

#include "transform/HugePages.h"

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
  reserveEntries(dense.values, entries);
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

// The loops over entries are built twice, for x86-64 processors with AVX2
// (four doubles an instruction) and for any other, and the loader picks
// one for the processor at hand: on pigs' marginals, about 15% less time.
// Both do the same operations in the same order, so their sums agree bit
// for bit.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define FOR_EACH_PROCESSOR __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define FOR_EACH_PROCESSOR
#endif

// The products below are made a block at a time: the entries of the last
// digits, as many of them as keep a block within blockEntries (the last
// digit at least). A block's products and the offsets of its entries in each
// table then stay in the first-level cache, the innermost loops run over
// whole blocks, which the compiler vectorises where a table is read in
// order, and the counter over the other digits moves once per block.
constexpr size_t blockEntries = 1024;

// The first digit of the block.
size_t blockStart(const std::vector<size_t>& sizes) {
  size_t start = sizes.size(), entries = 1;
  while (start > 0 && (start == sizes.size() || entries * sizes[start - 1] <= blockEntries)) entries *= sizes[--start];
  return start;
}

size_t entriesFrom(const std::vector<size_t>& sizes, size_t start) {
  size_t entries = 1;
  for (size_t d = start; d < sizes.size(); ++d) entries *= sizes[d];
  return entries;
}

// The blocks of digits from `start` on: the assignments of those before.
size_t blocksBefore(const std::vector<size_t>& sizes, size_t start) {
  size_t blocks = 1;
  for (size_t d = 0; d < start; ++d) blocks *= sizes[d];
  return blocks;
}

// The sum of `n` numbers from `x`, in four running sums so that the adds
// need not wait on one another.
template <class Number>
Number sumOf(const Number* x, size_t n) {
  Number a = 0.0, b = 0.0, c = 0.0, d = 0.0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    a += x[i];
    b += x[i + 1];
    c += x[i + 2];
    d += x[i + 3];
  }
  for (; i < n; ++i) a += x[i];
  return (a + b) + (c + d);
}

// How a table, or a result, is reached from the entries of a block: in
// runs of `run` consecutive entries, each starting at an offset of
// `starts` (in row-major order over the block's digits, from where the
// table stands for the other digits). Within a run the offset stays the
// same (`step` 0: the table lacks the block's last digits) or moves by one
// (`step` 1: it has them last, in order), whichever makes the runs longer,
// so that the innermost loops run over whole runs, which the compiler
// vectorises, instead of looking each offset up.
struct BlockOffsets {
  std::vector<size_t> starts;
  size_t run = 1;
  size_t step = 1;

  BlockOffsets(const std::vector<size_t>& sizes, size_t start, const std::vector<size_t>& strides) : starts{0} {
    size_t constantFrom = sizes.size(), constantRun = 1;
    while (constantFrom > start && strides[constantFrom - 1] == 0) constantRun *= sizes[--constantFrom];
    size_t orderedFrom = sizes.size(), orderedRun = 1;
    while (orderedFrom > start && strides[orderedFrom - 1] == orderedRun) orderedRun *= sizes[--orderedFrom];
    const bool constant = constantRun >= orderedRun;
    run = constant ? constantRun : orderedRun;
    step = constant ? 0 : 1;
    const size_t last = constant ? constantFrom : orderedFrom;
    for (size_t d = start; d < last; ++d) {
      std::vector<size_t> next;
      next.reserve(starts.size() * sizes[d]);
      for (size_t at : starts)
        for (size_t x = 0; x < sizes[d]; ++x) next.push_back(at + x * strides[d]);
      starts = std::move(next);
    }
  }

  size_t entries() const { return starts.size() * run; }
  bool inOrder() const { return starts.size() == 1 && step == 1; }

  // The offset of every entry of the block, in order.
  std::vector<size_t> expanded() const {
    std::vector<size_t> all;
    all.reserve(entries());
    for (size_t at : starts)
      for (size_t k = 0; k < run; ++k) all.push_back(at + k * step);
    return all;
  }

  // block[i] *= values[offset of i] for every entry of the block.
  template <class Number>
  void multiplyInto(Number* block, const double* values) const {
    for (size_t at : starts) {
      if (step == 0) {
        const double value = values[at];
        for (size_t k = 0; k < run; ++k) block[k] *= value;
      } else {
        const double* from = values + at;
        for (size_t k = 0; k < run; ++k) block[k] *= from[k];
      }
      block += run;
    }
  }

  // values[offset of i] += block[i] for every entry of the block; a run
  // going to one entry is summed first.
  template <class Number>
  void addFrom(const Number* block, Number* values) const {
    for (size_t at : starts) {
      if (step == 0) {
        values[at] += sumOf(block, run);
      } else {
        Number* to = values + at;
        for (size_t k = 0; k < run; ++k) to[k] += block[k];
      }
      block += run;
    }
  }
};

// A table multiplied into the block's products. One that lacks the digits
// before the block reads the same entries for every block: where there are
// several blocks, they are gathered once, per assignment of the summed
// variables, and read in order, as long as that copy stays small.
struct BlockRead {
  size_t table;
  BlockOffsets offsets;
  std::vector<double> gathered;

  // `summedOffsets`: where each assignment of the summed variables lies in
  // the table; `blocks`: how many blocks read it.
  BlockRead(size_t table, const std::vector<size_t>& sizes, size_t start, const std::vector<size_t>& strides,
            const std::vector<double>& values, const std::vector<size_t>& summedOffsets, size_t blocks)
      : table(table), offsets(sizes, start, strides) {
    constexpr size_t largestCopy = size_t{1} << 18;
    if (blocks < 2 || offsets.inOrder() || summedOffsets.size() * offsets.entries() > largestCopy ||
        std::any_of(strides.begin(), strides.begin() + start, [](size_t s) { return s != 0; }))
      return;
    const std::vector<size_t> all = offsets.expanded();
    gathered.reserve(summedOffsets.size() * all.size());
    for (size_t summed : summedOffsets)
      for (size_t at : all) gathered.push_back(values[summed + at]);
  }

  // block *= the entries for the summed variables' assignment number
  // `assignment`, which lie from `from` on.
  template <class Number>
  void multiplyInto(Number* block, const double* from, size_t assignment) const {
    if (gathered.empty()) return offsets.multiplyInto(block, from);
    const size_t entries = offsets.entries();
    const double* entry = gathered.data() + assignment * entries;
    for (size_t i = 0; i < entries; ++i) block[i] *= entry[i];
  }
};

// The row-major counter over the digits before the block, moving an offset
// into each table and result by whole strides.
class OuterCounter {
 public:
  // strides[k][d]: the stride of digit d in table or result k.
  OuterCounter(const std::vector<size_t>& sizes, size_t digits, std::vector<std::vector<size_t>> strides)
      : sizes(sizes), digit(digits, 0), strides(std::move(strides)), offsets(this->strides.size(), 0) {}

  size_t offset(size_t k) const { return offsets[k]; }

  // Moves to the next assignment: the digit that moved, or `none` after the last.
  size_t next() {
    for (size_t d = digit.size(); d-- > 0;) {
      if (++digit[d] < sizes[d]) {
        for (size_t k = 0; k < strides.size(); ++k) offsets[k] += strides[k][d];
        return d;
      }
      digit[d] = 0;
      for (size_t k = 0; k < strides.size(); ++k) offsets[k] -= strides[k][d] * (sizes[d] - 1);
    }
    return none;
  }

  static constexpr size_t none = static_cast<size_t>(-1);

 private:
  const std::vector<size_t>& sizes;
  std::vector<size_t> digit;
  std::vector<std::vector<size_t>> strides;
  std::vector<size_t> offsets;
};

// Where each table enters a product over the digits: at the level of the
// last digit it depends on (level 0: none), given its strides per digit,
// the tables of one level in their own order. A product multiplied level
// by level, each left to right, is made in the same order whatever the
// digits before a level do.
std::vector<std::vector<size_t>> tablesByLevel(const std::vector<std::vector<size_t>>& strides, size_t tables,
                                               size_t digits) {
  std::vector<std::vector<size_t>> atLevel(digits + 1);
  for (size_t t = 0; t < tables; ++t) {
    size_t level = 0;
    for (size_t d = 0; d < digits; ++d)
      if (strides[t][d] != 0) level = d + 1;
    atLevel[level].push_back(t);
  }
  return atLevel;
}

std::vector<size_t> stridesIn(const DenseTable& table, const std::vector<int>& scope) {
  std::vector<size_t> strides;
  for (int variable : scope) strides.push_back(strideOf(table, variable));
  return strides;
}

// The product of `tables` with the variables of `summed` summed out, or,
// when `maximum`, maximised out (each entry the largest of its terms, which
// are not negative), as a table over `scope`.
template <bool maximum>
FOR_EACH_PROCESSOR DenseTable outOfProduct(const std::vector<const DenseTable*>& tables, const std::vector<int>& summed,
                                           const std::vector<size_t>& summedSizes, const std::vector<int>& scope) {
  assert(summed.size() == summedSizes.size());
  assert(std::none_of(summed.begin(), summed.end(),
                      [&](int id) { return std::find(scope.begin(), scope.end(), id) != scope.end(); }));
  const size_t digits = scope.size();
  DenseTable result{scope, {}, {}};
  for (int id : scope)
    for (const DenseTable* table : tables)
      if (const auto k = std::find(table->scope.begin(), table->scope.end(), id); k != table->scope.end()) {
        result.sizes.push_back(table->sizes[k - table->scope.begin()]);
        break;
      }
  assert(result.sizes.size() == digits);
  size_t entries = 1;
  for (size_t size : result.sizes) entries *= size;
  reserveEntries(result.values, entries);
  result.values.assign(entries, 0.0);
  size_t assignments = 1;  // of the summed variables
  for (size_t size : summedSizes) assignments *= size;
  if (entries == 0 || assignments == 0) return result;

  // The tables of the levels before the block are multiplied per assignment
  // of the summed variables, each level made again only when a digit at or
  // before it moves; the block's own, entry by entry in the innermost loop.
  const size_t start = blockStart(result.sizes);
  std::vector<std::vector<size_t>> strides, summedOffsets;
  for (const DenseTable* table : tables) {
    strides.push_back(stridesIn(*table, scope));
    // Where each assignment of the summed variables (row-major) lies in the table.
    summedOffsets.push_back(BlockOffsets(summedSizes, 0, stridesIn(*table, summed)).expanded());
  }
  const std::vector<std::vector<size_t>> atLevel = tablesByLevel(strides, tables.size(), digits);
  std::vector<BlockRead> inner;  // the block's tables, level by level
  for (size_t level = start + 1; level <= digits; ++level)
    for (size_t t : atLevel[level])
      inner.emplace_back(t, result.sizes, start, strides[t], tables[t]->values, summedOffsets[t],
                         blocksBefore(result.sizes, start));
  OuterCounter counter(result.sizes, start, std::move(strides));

  std::vector<double> partial((start + 1) * assignments);
  const auto multiplyLevel = [&](size_t level) {
    double* products = partial.data() + level * assignments;
    for (size_t a = 0; a < assignments; ++a) products[a] = level == 0 ? 1.0 : products[a - assignments];
    for (size_t t : atLevel[level]) {
      const double* at = tables[t]->values.data() + counter.offset(t);
      const size_t* summedAt = summedOffsets[t].data();
      for (size_t a = 0; a < assignments; ++a) products[a] *= at[summedAt[a]];
    }
  };
  const size_t block = entriesFrom(result.sizes, start);
  std::vector<double> products(block);
  const double* above = partial.data() + start * assignments;
  double* out = result.values.data();
  for (size_t level = 0; level <= start; ++level) multiplyLevel(level);
  for (;;) {
    for (size_t a = 0; a < assignments; ++a) {
      if (above[a] == 0.0) continue;  // every product of the block is 0
      std::fill(products.begin(), products.end(), above[a]);
      for (const BlockRead& read : inner)
        read.multiplyInto(products.data(),
                          tables[read.table]->values.data() + counter.offset(read.table) + summedOffsets[read.table][a],
                          a);
      if constexpr (maximum)
        for (size_t i = 0; i < block; ++i) out[i] = std::max(out[i], products[i]);
      else
        for (size_t i = 0; i < block; ++i) out[i] += products[i];
    }
    out += block;
    const size_t moved = counter.next();
    if (moved == OuterCounter::none) return result;
    for (size_t level = moved + 1; level <= start; ++level) multiplyLevel(level);
  }
}

// Every variable of `tables` but those of `summed`, each once: the largest
// table's variables change fastest, in its own order, so that it is read in
// the order it lies in; the others' go first.
std::vector<int> scopeLeft(const std::vector<const DenseTable*>& tables, const std::vector<int>& summed) {
  size_t largest = 0;
  for (size_t t = 1; t < tables.size(); ++t)
    if (tables[t]->values.size() > tables[largest]->values.size()) largest = t;
  std::vector<int> scope;
  const auto place = [&](int id) {
    if (std::find(summed.begin(), summed.end(), id) == summed.end() &&
        std::find(scope.begin(), scope.end(), id) == scope.end())
      scope.push_back(id);
  };
  for (size_t t = 0; t < tables.size(); ++t)
    for (int id : tables[t]->scope)
      if (t != largest && strideOf(*tables[largest], id) == 0) place(id);
  if (!tables.empty())
    for (int id : tables[largest]->scope) place(id);
  return scope;
}

}  // namespace

DenseTable sumOutOfProduct(const std::vector<const DenseTable*>& tables, const std::vector<int>& summed,
                           const std::vector<size_t>& summedSizes) {
  return sumOutOfProduct(tables, summed, summedSizes, scopeLeft(tables, summed));
}

DenseTable maxOutOfProduct(const std::vector<const DenseTable*>& tables, int variable, size_t domainSize) {
  const std::vector<int> maximised{variable};
  return outOfProduct<true>(tables, maximised, {domainSize}, scopeLeft(tables, maximised));
}

DenseTable sumOutOfProduct(const std::vector<const DenseTable*>& tables, int variable, size_t domainSize) {
  return variable < 0 ? sumOutOfProduct(tables, std::vector<int>{}, {})
                      : sumOutOfProduct(tables, std::vector<int>{variable}, {domainSize});
}

DenseTable sumOutOfProduct(const std::vector<const DenseTable*>& tables, int variable, size_t domainSize,
                           const std::vector<int>& scope) {
  return variable < 0 ? sumOutOfProduct(tables, std::vector<int>{}, {}, scope)
                      : sumOutOfProduct(tables, std::vector<int>{variable}, {domainSize}, scope);
}

DenseTable sumOutOfProduct(const std::vector<const DenseTable*>& tables, const std::vector<int>& summed,
                           const std::vector<size_t>& summedSizes, const std::vector<int>& scope) {
  return outOfProduct<false>(tables, summed, summedSizes, scope);
}

namespace {

// The sums of sumProductOnto, made in `Number`: the results' scopes and
// sizes go into `results`, their entries into `sums`.
template <class Number>
FOR_EACH_PROCESSOR void sumProductOntoIn(const std::vector<const DenseTable*>& tables, const std::vector<int>& scope,
                                         const std::vector<size_t>& sizes, const std::vector<std::vector<char>>& kept,
                                         std::vector<DenseTable>& results, std::vector<std::vector<Number>>& sums) {
  const size_t count = tables.size(), digits = scope.size(), targets = kept.size();
  results.assign(targets, DenseTable());
  sums.assign(targets, {});
  std::vector<std::vector<size_t>> strides;
  for (const DenseTable* table : tables) strides.push_back(stridesIn(*table, scope));
  for (size_t r = 0; r < targets; ++r) {
    std::vector<size_t> resultStride(digits, 0);
    size_t entries = 1;
    for (size_t d = digits; d-- > 0;)
      if (kept[r][d]) {
        resultStride[d] = entries;
        entries *= sizes[d];
      }
    for (size_t d = 0; d < digits; ++d)
      if (kept[r][d]) {
        results[r].scope.push_back(scope[d]);
        results[r].sizes.push_back(sizes[d]);
      }
    reserveEntries(sums[r], entries);
    sums[r].assign(entries, 0.0);
    strides.push_back(std::move(resultStride));
  }
  for (size_t size : sizes)
    if (size == 0) return;

  // The tables of the levels before the block are multiplied once per
  // assignment of the digits up to their own; the block's, entry by entry,
  // into products that every result takes.
  const size_t start = blockStart(sizes);
  const std::vector<std::vector<size_t>> atLevel = tablesByLevel(strides, count, digits);
  std::vector<BlockRead> inner;
  const std::vector<size_t> noneSummed{0};
  for (size_t level = start + 1; level <= digits; ++level)
    for (size_t t : atLevel[level])
      inner.emplace_back(t, sizes, start, strides[t], tables[t]->values, noneSummed, blocksBefore(sizes, start));
  std::vector<BlockOffsets> resultOffsets;
  for (size_t r = 0; r < targets; ++r) resultOffsets.emplace_back(sizes, start, strides[count + r]);
  OuterCounter counter(sizes, start, std::move(strides));

  std::vector<Number> partial(start + 1, 1.0);
  const auto multiplyLevel = [&](size_t level) {
    Number product = level == 0 ? 1.0 : partial[level - 1];
    for (size_t t : atLevel[level]) product *= tables[t]->values[counter.offset(t)];
    partial[level] = product;
  };
  std::vector<Number> products(entriesFrom(sizes, start));
  for (size_t level = 0; level <= start; ++level) multiplyLevel(level);
  for (;;) {
    if (partial[start] != 0.0) {  // else every product of the block is 0
      std::fill(products.begin(), products.end(), partial[start]);
      for (const BlockRead& read : inner)
        read.multiplyInto(products.data(), tables[read.table]->values.data() + counter.offset(read.table), 0);
      for (size_t r = 0; r < targets; ++r)
        resultOffsets[r].addFrom(products.data(), sums[r].data() + counter.offset(count + r));
    }
    const size_t moved = counter.next();
    if (moved == OuterCounter::none) return;
    for (size_t level = moved + 1; level <= start; ++level) multiplyLevel(level);
  }
}

}  // namespace

std::vector<DenseTable> sumProductOnto(const std::vector<const DenseTable*>& tables, const std::vector<int>& scope,
                                       const std::vector<size_t>& sizes, const std::vector<std::vector<char>>& kept) {
  // A target whose variables all lie within another's, of at most a quarter
  // of the product's entries, is summed from that result instead: each
  // target summed from the product costs a pass over all of its entries.
  // Within one block that costs less than the bookkeeping.
  std::vector<DenseTable> results;
  std::vector<std::vector<double>> sums;
  const size_t targets = kept.size(), productEntries = entriesFrom(sizes, 0);
  if (productEntries <= blockEntries) {
    sumProductOntoIn(tables, scope, sizes, kept, results, sums);
    for (size_t r = 0; r < targets; ++r) results[r].values = std::move(sums[r]);
    return results;
  }
  std::vector<size_t> entries(targets, 1);
  for (size_t d = 0; d < scope.size(); ++d)
    for (size_t r = 0; r < targets; ++r)
      if (kept[r][d]) entries[r] *= sizes[d];
  std::vector<size_t> largestFirst(targets);
  for (size_t r = 0; r < targets; ++r) largestFirst[r] = r;
  std::stable_sort(largestFirst.begin(), largestFirst.end(),
                   [&](size_t a, size_t b) { return entries[a] > entries[b]; });
  const auto within = [&](size_t r, size_t of) {
    for (size_t d = 0; d < scope.size(); ++d)
      if (kept[r][d] && !kept[of][d]) return false;
    return true;
  };
  constexpr size_t none = static_cast<size_t>(-1);
  std::vector<size_t> source(targets, none);
  std::vector<std::vector<char>> fromTheProduct;
  std::vector<size_t> made;  // per target summed from the product, its place in `fromTheProduct`
  for (size_t p = 0; p < targets; ++p) {
    const size_t r = largestFirst[p];
    for (size_t q = 0; q < p; ++q) {
      const size_t s = largestFirst[q];
      if (entries[s] * 4 <= productEntries && within(r, s) && (source[r] == none || entries[s] < entries[source[r]]))
        source[r] = s;
    }
    if (source[r] != none) continue;
    made.push_back(r);
    fromTheProduct.push_back(kept[r]);
  }
  std::vector<DenseTable> direct;
  sumProductOntoIn(tables, scope, sizes, fromTheProduct, direct, sums);
  results.resize(targets);
  for (size_t k = 0; k < made.size(); ++k) {
    results[made[k]] = std::move(direct[k]);
    results[made[k]].values = std::move(sums[k]);
  }
  for (const size_t r : largestFirst) {
    if (source[r] == none) continue;
    const DenseTable& from = results[source[r]];
    std::vector<int> summed, left;
    std::vector<size_t> summedSizes;
    for (size_t d = 0; d < scope.size(); ++d) {
      if (kept[r][d])
        left.push_back(scope[d]);
      else if (kept[source[r]][d]) {
        summed.push_back(scope[d]);
        summedSizes.push_back(sizes[d]);
      }
    }
    results[r] = sumOutOfProduct({&from}, summed, summedSizes, left);
  }
  return results;
}

std::vector<DenseTable> sumProductOntoWide(const std::vector<const DenseTable*>& tables, const std::vector<int>& scope,
                                           const std::vector<size_t>& sizes,
                                           const std::vector<std::vector<char>>& kept) {
  std::vector<DenseTable> results;
  std::vector<std::vector<long double>> sums;
  sumProductOntoIn(tables, scope, sizes, kept, results, sums);
  for (size_t r = 0; r < results.size(); ++r) results[r].values = atUnitScale(sums[r]);
  return results;
}

std::vector<double> atUnitScale(const std::vector<long double>& wide) {
  long double largest = 0.0L;
  for (long double value : wide) largest = std::max(largest, std::fabs(value));
  int exponent = 0;
  if (largest != 0.0L) std::frexp(largest, &exponent);
  std::vector<double> values;
  reserveEntries(values, wide.size());
  for (long double value : wide) values.push_back(static_cast<double>(std::ldexp(value, -exponent)));
  return values;
}

DenseTable reordered(const DenseTable& table, const std::vector<int>& scope) {
  DenseTable result{scope, {}, {}};
  std::vector<size_t> strides;
  for (int variable : scope) {
    const size_t k = std::find(table.scope.begin(), table.scope.end(), variable) - table.scope.begin();
    result.sizes.push_back(table.sizes[k]);
    strides.push_back(strideOf(table, variable));
  }
  reserveEntries(result.values, table.values.size());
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

namespace {

bool productSpansAtMost(long long orders, long long terms, const std::vector<int>& spans) {
  long long span = 0;
  for (; terms > 0; terms >>= 1) ++span;
  for (int one : spans) span += one + 1;
  return span <= orders;
}

}  // namespace

bool productStaysNormal(long long terms, const std::vector<int>& spans) {
  return productSpansAtMost(1022, terms, spans);
}

bool productStaysNormalWide(long long terms, const std::vector<int>& spans) {
  return productSpansAtMost(wideOrders, terms, spans);
}

int exponentSpan(double largest, double smallestNonZero) {
  if (largest == 0.0) return 0;
  int top = 0, bottom = 0;
  std::frexp(largest, &top);
  std::frexp(smallestNonZero, &bottom);
  return top - bottom;
}

FOR_EACH_PROCESSOR UnitScale scaleToUnit(std::vector<double>& values) {
  // Four lanes without a branch, so that no comparison waits on the one
  // before. GCC does not vectorise this minimum and maximum of doubles
  // (without fast-math it keeps their order with NaN); the scaling below it
  // does vectorise.
  constexpr size_t lanes = 4;
  double largestOf[lanes] = {0.0, 0.0, 0.0, 0.0}, smallestOf[lanes] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL};
  const size_t whole = values.size() / lanes * lanes;
  const auto take = [&](size_t lane, double value) {
    const double magnitude = std::fabs(value), nonZero = magnitude == 0.0 ? HUGE_VAL : magnitude;
    largestOf[lane] = magnitude > largestOf[lane] ? magnitude : largestOf[lane];
    smallestOf[lane] = nonZero < smallestOf[lane] ? nonZero : smallestOf[lane];
  };
  for (size_t k = 0; k < whole; k += lanes)
    for (size_t lane = 0; lane < lanes; ++lane) take(lane, values[k + lane]);
  for (size_t k = whole; k < values.size(); ++k) take(k - whole, values[k]);
  double largest = 0.0, smallest = HUGE_VAL;
  for (size_t lane = 0; lane < lanes; ++lane) {
    largest = std::max(largest, largestOf[lane]);
    smallest = std::min(smallest, smallestOf[lane]);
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
