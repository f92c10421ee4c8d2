// SparseTable: a table that keeps its non-zero entries alone, for networks
// whose tables are mostly zeros (pedigrees, circuits turned into networks),
// where the dense tables elimination would make do not fit in memory though
// nine in ten of their entries are zeros. An entry is a key, the values of
// the scope's variables packed a few bits each, and its weight.
//
// Every table of one elimination packs its variables in one order, the
// order in which they are summed out: the first to go in the lowest bits.
// Keys kept ascending then sort each table by its last variables first, so
// that a bucket's product comes out in key order, ready for the next
// bucket, and the entries that differ only in the bucket's variable, lowest
// in every table, lie side by side. Mostly the product is driven by its
// largest table, read once in order, the others read at one entry each
// (see DrivenProduct); other shapes are walked as a trie. No product over
// all the bucket's variables is ever held.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "transform/DenseTable.h"

struct SparseTable {
  std::vector<int> scope;      // variable ids, each once, in the order they go
  std::vector<int> sizes;      // the domain size of each
  std::vector<uint64_t> keys;  // ascending; per entry the value of each scope variable in its bits, the first lowest
  std::vector<double> values;  // none zero
};

// The bytes an entry takes: its key and its weight.
constexpr long long bytesPerSparseEntry = sizeof(uint64_t) + sizeof(double);

// The bytes of the entries `table` holds.
inline long long bytesOf(const SparseTable& table) {
  return static_cast<long long>(table.keys.size()) * bytesPerSparseEntry;
}

// Empties `table`, its memory freed at once.
inline void releaseEntries(SparseTable& table) {
  std::vector<uint64_t>().swap(table.keys);
  std::vector<double>().swap(table.values);
}

// The bits one value of a domain of `size` takes in a key: 0 for one value.
int valueBits(int size);

// The bits of a key over variables of domain sizes `sizes`.
int keyBits(const std::vector<int>& sizes);

// Keys hold at most this many bits: one more stays free for the carry of
// one past a variable's last value.
constexpr int largestKeyBits = 63;

// The non-zero entries of `dense`, its variables put in the order of
// `position` (per variable id, when it goes); the key must fit largestKeyBits.
SparseTable toSparseTable(const DenseTable& dense, const std::vector<int>& position);

struct SparseProduct {
  bool made = false;          // false when the result would pass a bound
  bool tooManyTerms = false;  // the bound passed was on the terms
  SparseTable table;          // over the tables' variables but those summed
  long long terms = 0;        // non-zero terms of the product that were summed
};

// How far a product may go.
struct SparseBounds {
  long long maxEntries = std::numeric_limits<long long>::max();  // of the result
  long long maxTerms = std::numeric_limits<long long>::max();    // non-zero terms summed, the product's work
  int threads = 1;  // that a product driven by its largest table may run on, with the same result
};

// The product of `tables`, whose keys follow `position`, with the variables
// of `summed` summed out: those that go before every other variable of the
// tables, each in some table. Not made when it would pass `bounds`.
SparseProduct sumOutOfSparseProduct(const std::vector<const SparseTable*>& tables, const std::vector<int>& summed,
                                    const std::vector<int>& position, const SparseBounds& bounds);

// Sums of a table onto `target`, a table over some of its variables,
// added to `sums`, one per entry of `target`: the entries of `table` that
// agree with it on the target's variables; an entry of `table` that agrees
// with no entry of `target` counts nowhere. For the pass down
// of marginals, where a bucket's joint goes back onto each message that
// came up to it, and these are non-zero wherever the joint is. Made on up
// to `threads` threads, with the same sums, holding beside the two tables
// and the sums the few thousand entries of a range it sorts per thread.
class SumsOnto {
 public:
  void operator()(const SparseTable& table, const SparseTable& target, std::vector<double>& sums, int threads = 1);

 private:
  // Per thread, kept from one sum to the next: fresh pages cost a fault each.
  struct Buffers {
    std::vector<std::pair<uint64_t, double>> block, scratch;
  };
  std::vector<Buffers> buffers;
};

// Where `variable` stands in `scope`; -1 where it is not there.
int indexInScope(const std::vector<int>& scope, int variable);

// The entries of `table` whose `variable`, one of its scope, has `value`,
// where each variable above it in the keys holds one value throughout: they
// then lie side by side.
SparseTable entriesWithValue(const SparseTable& table, int variable, int value);

// The sums of `table` over each value of its first variable.
std::vector<double> sumOntoFirstVariable(const SparseTable& table);

// `table` with its first variable summed out, in place: the entries that
// differ only in it become one, their sum, and a zero sum no entry. The sum
// of a bucket of one table, which writes no page the table did not hold
// (a fresh page costs the system a zeroed one) and reads it once. Returns
// the terms summed, its entries.
long long sumOutFirstVariableInPlace(SparseTable& table);
