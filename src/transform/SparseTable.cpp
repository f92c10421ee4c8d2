#include "transform/SparseTable.h"

#include <algorithm>
#include <cassert>
#include <tuple>
#include <utility>

#include "transform/HugePages.h"

namespace {

// A run of bits moved from one key to another: `width` bits at `from` go to `to`.
struct BitField {
  int from = 0, width = 0, to = 0;
};

using BitFields = std::vector<BitField>;

void appendField(BitFields& fields, int from, int width, int to) {
  if (width == 0) return;
  if (!fields.empty()) {
    BitField& last = fields.back();
    if (last.from + last.width == from && last.to + last.width == to) {
      last.width += width;
      return;
    }
  }
  fields.push_back({from, width, to});
}

uint64_t lowBits(int width) { return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1; }

uint64_t gather(uint64_t key, const BitFields& fields) {
  uint64_t moved = 0;
  for (const BitField& field : fields) moved |= ((key >> field.from) & lowBits(field.width)) << field.to;
  return moved;
}

// Where each scope variable's bits start.
std::vector<int> keyOffsets(const std::vector<int>& sizes) {
  std::vector<int> offsets;
  int bits = 0;
  for (int size : sizes) {
    offsets.push_back(bits);
    bits += valueBits(size);
  }
  return offsets;
}

int positionIn(const std::vector<int>& scope, int variable) {
  const auto at = std::find(scope.begin(), scope.end(), variable);
  return at == scope.end() ? -1 : static_cast<int>(at - scope.begin());
}

// `n` entries, zero, backed by huge pages where large.
template <class Number>
std::vector<Number> entriesOf(size_t n) {
  std::vector<Number> entries;
  reserveEntries(entries, n);
  entries.resize(n);
  return entries;
}

// Sorts the entries, given as the columns `by` and `columns`, by `by`, of
// which only the low `bits` count: least significant digit first, each pass
// stable, a pass skipped when every entry has the same digit.
template <class... Columns>
void sortByKey(std::vector<uint64_t>& by, int bits, Columns&... columns) {
  // A pass writes to as many places at once as there are digits, times the
  // columns: 8 bits keep them within the caches.
  constexpr int digitBits = 8;
  constexpr size_t buckets = size_t{1} << digitBits;
  const size_t n = by.size();
  if (n < 2 || bits == 0) return;
  std::vector<uint64_t> byScratch = entriesOf<uint64_t>(n);
  std::tuple<Columns...> scratch{entriesOf<typename Columns::value_type>(n)...};
  std::vector<size_t> start(buckets + 1);
  for (int shift = 0; shift < bits; shift += digitBits) {
    std::fill(start.begin(), start.end(), 0);
    for (uint64_t key : by) ++start[((key >> shift) & (buckets - 1)) + 1];
    if (std::find(start.begin(), start.end(), n) != start.end()) continue;
    for (size_t b = 1; b <= buckets; ++b) start[b] += start[b - 1];
    std::apply(
        [&](auto&... into) {
          for (size_t i = 0; i < n; ++i) {
            const size_t at = start[(by[i] >> shift) & (buckets - 1)]++;
            byScratch[at] = by[i];
            ((into[at] = columns[i]), ...);
          }
        },
        scratch);
    by.swap(byScratch);
    std::apply([&](auto&... into) { (into.swap(columns), ...); }, scratch);
  }
}

// Sums the variables of `gone`, all of its scope, out of `table`.
void sumOut(SparseTable& table, const std::vector<int>& gone) {
  if (gone.empty()) return;
  const std::vector<int> offsets = keyOffsets(table.sizes);
  BitFields kept;
  SparseTable summed;
  int bits = 0;
  for (size_t v = 0; v < table.scope.size(); ++v) {
    if (std::find(gone.begin(), gone.end(), table.scope[v]) != gone.end()) continue;
    const int width = valueBits(table.sizes[v]);
    appendField(kept, offsets[v], width, bits);
    bits += width;
    summed.scope.push_back(table.scope[v]);
    summed.sizes.push_back(table.sizes[v]);
  }
  for (uint64_t& key : table.keys) key = gather(key, kept);
  sortByKey(table.keys, bits, table.values);
  size_t made = 0;
  for (size_t i = 0; i < table.keys.size();) {
    const uint64_t key = table.keys[i];
    double sum = 0.0;
    for (; i < table.keys.size() && table.keys[i] == key; ++i) sum += table.values[i];
    // Terms of one sign cannot cancel; those of both may, and a zero is no entry.
    if (sum == 0.0) continue;
    table.keys[made] = key;
    table.values[made++] = sum;
  }
  table.keys.resize(made);
  table.values.resize(made);
  table.keys.shrink_to_fit();
  table.values.shrink_to_fit();
  table.scope = std::move(summed.scope);
  table.sizes = std::move(summed.sizes);
}

// The variables of `summed` in `table` that no table of `rest` lists.
std::vector<int> finishedIn(const SparseTable& table, const std::vector<int>& summed,
                            const std::vector<const SparseTable*>& rest) {
  std::vector<int> finished;
  for (int variable : summed)
    if (positionIn(table.scope, variable) >= 0 && std::none_of(rest.begin(), rest.end(), [&](const SparseTable* other) {
          return positionIn(other->scope, variable) >= 0;
        }))
      finished.push_back(variable);
  return finished;
}

// The entries the join of `a` and `b` is expected to have, were their
// entries spread evenly over the values of their shared variables.
double expectedJoin(const SparseTable& a, const SparseTable& b) {
  double shared = 1.0;
  for (size_t v = 0; v < b.scope.size(); ++v)
    if (positionIn(a.scope, b.scope[v]) >= 0) shared *= b.sizes[v];
  return static_cast<double>(a.keys.size()) * static_cast<double>(b.keys.size()) / shared;
}

// The product of `a` and `b`, over a's scope then b's other variables, or
// false when it would have more than `maxEntries` entries or too wide a key.
bool join(SparseTable& a, const SparseTable& b, long long maxEntries, SparseProduct& done) {
  const std::vector<int> offsetsA = keyOffsets(a.sizes), offsetsB = keyOffsets(b.sizes);
  BitFields sharedOfA, sharedOfB, restOfB;
  SparseTable product;
  product.scope = a.scope;
  product.sizes = a.sizes;
  int sharedBits = 0, bits = keyBits(a.sizes);
  for (size_t v = 0; v < b.scope.size(); ++v) {
    const int width = valueBits(b.sizes[v]);
    const int inA = positionIn(a.scope, b.scope[v]);
    if (inA >= 0) {
      appendField(sharedOfA, offsetsA[inA], width, sharedBits);
      appendField(sharedOfB, offsetsB[v], width, sharedBits);
      sharedBits += width;
      continue;
    }
    appendField(restOfB, offsetsB[v], width, bits);
    bits += width;
    product.scope.push_back(b.scope[v]);
    product.sizes.push_back(b.sizes[v]);
  }
  if (bits > largestKeyBits) return false;
  std::vector<uint64_t> byA = entriesOf<uint64_t>(a.keys.size()), byB(b.keys.size()), restB(b.keys.size());
  for (size_t i = 0; i < a.keys.size(); ++i) byA[i] = gather(a.keys[i], sharedOfA);
  for (size_t j = 0; j < b.keys.size(); ++j) {
    byB[j] = gather(b.keys[j], sharedOfB);
    restB[j] = gather(b.keys[j], restOfB);
  }
  std::vector<double> valuesB = b.values;
  sortByKey(byA, sharedBits, a.keys, a.values);
  sortByKey(byB, sharedBits, restB, valuesB);
  // Each run of equal shared values in a meets the run of b with the same.
  const auto forEachMatch = [&](auto&& onRuns) {
    for (size_t i = 0, j = 0; i < byA.size() && j < byB.size();) {
      if (byA[i] != byB[j]) {
        byA[i] < byB[j] ? ++i : ++j;
        continue;
      }
      size_t iEnd = i, jEnd = j;
      while (iEnd < byA.size() && byA[iEnd] == byA[i]) ++iEnd;
      while (jEnd < byB.size() && byB[jEnd] == byB[j]) ++jEnd;
      onRuns(i, iEnd, j, jEnd);
      i = iEnd;
      j = jEnd;
    }
  };
  long long entries = 0;
  forEachMatch([&](size_t i, size_t iEnd, size_t j, size_t jEnd) {
    entries += static_cast<long long>((iEnd - i) * (jEnd - j));
  });
  if (entries > maxEntries) return false;
  reserveEntries(product.keys, static_cast<size_t>(entries));
  reserveEntries(product.values, static_cast<size_t>(entries));
  forEachMatch([&](size_t i, size_t iEnd, size_t j, size_t jEnd) {
    for (size_t x = i; x < iEnd; ++x)
      for (size_t y = j; y < jEnd; ++y) {
        const double value = a.values[x] * valuesB[y];
        // Only an underflow makes a product of non-zeros zero.
        if (value == 0.0) continue;
        product.keys.push_back(a.keys[x] | restB[y]);
        product.values.push_back(value);
      }
  });
  done.largest = std::max(done.largest, entries);
  done.joined += entries;
  a = std::move(product);
  return true;
}

}  // namespace

int valueBits(int size) {
  int bits = 0;
  while (bits < 31 && (1LL << bits) < size) ++bits;
  return bits;
}

int keyBits(const std::vector<int>& sizes) {
  int bits = 0;
  for (int size : sizes) bits += valueBits(size);
  return bits;
}

SparseTable toSparseTable(const DenseTable& dense) {
  SparseTable sparse;
  sparse.scope = dense.scope;
  for (size_t size : dense.sizes) sparse.sizes.push_back(static_cast<int>(size));
  assert(keyBits(sparse.sizes) <= largestKeyBits);
  const std::vector<int> offsets = keyOffsets(sparse.sizes);
  // Row-major: the last variable changes fastest, as a counter's last digit.
  std::vector<int> digits(sparse.sizes.size(), 0);
  for (double value : dense.values) {
    if (value != 0.0) {
      uint64_t key = 0;
      for (size_t v = 0; v < digits.size(); ++v) key |= static_cast<uint64_t>(digits[v]) << offsets[v];
      sparse.keys.push_back(key);
      sparse.values.push_back(value);
    }
    for (size_t v = digits.size(); v-- > 0;) {
      if (++digits[v] < sparse.sizes[v]) break;
      digits[v] = 0;
    }
  }
  return sparse;
}

SparseProduct sumOutOfSparseProduct(const std::vector<const SparseTable*>& tables, const std::vector<int>& summed,
                                    long long maxEntries) {
  SparseProduct done;
  std::vector<const SparseTable*> rest(tables);
  if (rest.empty()) {
    done.made = true;
    done.table.keys.push_back(0);
    done.table.values.push_back(1.0);
    return done;
  }
  const auto smallest = std::min_element(rest.begin(), rest.end(), [](const SparseTable* a, const SparseTable* b) {
    return a->keys.size() < b->keys.size();
  });
  SparseTable product = **smallest;
  rest.erase(smallest);
  sumOut(product, finishedIn(product, summed, rest));
  while (!rest.empty()) {
    const auto next = std::min_element(rest.begin(), rest.end(), [&](const SparseTable* a, const SparseTable* b) {
      return expectedJoin(product, *a) < expectedJoin(product, *b);
    });
    const SparseTable& other = **next;
    rest.erase(next);
    if (!join(product, other, maxEntries, done)) return done;
    sumOut(product, finishedIn(product, summed, rest));
  }
  done.table = std::move(product);
  done.made = true;
  return done;
}
