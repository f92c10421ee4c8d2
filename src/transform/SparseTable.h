// SparseTable: a table that keeps its non-zero entries alone, for networks
// whose tables are mostly zeros (pedigrees, circuits turned into networks),
// where the dense tables elimination would make do not fit in memory though
// nine in ten of their entries are zeros. An entry is a key, the values of
// the scope's variables packed a few bits each, and its weight. The product
// of tables is a join on their shared variables, both sides sorted on them;
// a variable is summed out by dropping its bits from the keys and adding the
// entries that then share one. Sorting is by radix, so a product costs a few
// passes over its entries whatever their order.
#pragma once

#include <cstdint>
#include <vector>

#include "transform/DenseTable.h"

struct SparseTable {
  std::vector<int> scope;      // variable ids, each once
  std::vector<int> sizes;      // the domain size of each
  std::vector<uint64_t> keys;  // per entry: the value of each scope variable in its bits, the first lowest
  std::vector<double> values;  // none zero
};

// The bits one value of a domain of `size` takes in a key: 0 for one value.
int valueBits(int size);

// The bits of a key over variables of domain sizes `sizes`.
int keyBits(const std::vector<int>& sizes);

// Keys hold at most this many bits.
constexpr int largestKeyBits = 64;

// The non-zero entries of `dense`, whose key must fit largestKeyBits.
SparseTable toSparseTable(const DenseTable& dense);

struct SparseProduct {
  bool made = false;      // false when a product would exceed the entries allowed or the bits of a key
  SparseTable table;      // over the tables' variables but those summed, in the order the joins met them
  long long largest = 0;  // entries of the largest product of two tables made on the way
  long long joined = 0;   // entries of all those products
};

// The product of `tables` with the variables of `summed` summed out, each
// as soon as no table left to join lists it. The tables are joined smallest
// first, then each time the one whose join the sizes and shared variables
// foresee smallest. Not made when a product on the way would have more than
// `maxEntries` entries, counted before it is made.
SparseProduct sumOutOfSparseProduct(const std::vector<const SparseTable*>& tables, const std::vector<int>& summed,
                                    long long maxEntries);
