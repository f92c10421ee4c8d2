#include "transform/SparseTable.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "Workers.h"
#include "transform/HugePages.h"

int indexInScope(const std::vector<int>& scope, int variable) {
  const auto at = std::find(scope.begin(), scope.end(), variable);
  return at == scope.end() ? -1 : static_cast<int>(at - scope.begin());
}

namespace {

uint64_t lowBits(int width) { return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1; }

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

// Bits moved from one key to another: `width` bits at `from` go to `to`.
struct BitField {
  int from = 0, width = 0, to = 0;
};

uint64_t gather(uint64_t key, const std::vector<BitField>& fields) {
  uint64_t moved = 0;
  for (const BitField& field : fields) moved |= ((key >> field.from) & lowBits(field.width)) << field.to;
  return moved;
}

// Adds to `fields` the move of `width` bits from `from` to `to`, as one
// field with the last where they run on.
void appendField(std::vector<BitField>& fields, int from, int width, int to) {
  if (width == 0) return;
  if (!fields.empty() && fields.back().from + fields.back().width == from &&
      fields.back().to + fields.back().width == to) {
    fields.back().width += width;
    return;
  }
  fields.push_back({from, width, to});
}

int scopeIndex(const SparseTable& table, int variable) { return indexInScope(table.scope, variable); }

// The entries the join of `a` and `b` is expected to have, were their
// entries spread evenly over the values of their shared variables.
double expectedJoin(const SparseTable& a, const SparseTable& b) {
  double shared = 1.0;
  for (size_t v = 0; v < b.scope.size(); ++v)
    if (scopeIndex(a, b.scope[v]) >= 0) shared *= b.sizes[v];
  return static_cast<double>(a.keys.size()) * static_cast<double>(b.keys.size()) / shared;
}

// Distinct keys by open addressing, each found at its place in the list
// it was made from: a probe or two where the keys are spread, at random
// places in memory, so best kept within the caches.
class KeyIndex {
 public:
  static constexpr size_t none = ~size_t{0};

  KeyIndex() = default;
  explicit KeyIndex(const std::vector<uint64_t>& keys) {
    size_t slots = 2;
    while (slots < 2 * keys.size()) slots *= 2;
    mask = slots - 1;
    slotKeys.assign(slots, noKey);
    slotPlaces.assign(slots, 0);
    for (size_t place = 0; place < keys.size(); ++place) {
      size_t slot = slotOf(keys[place]);
      while (slotKeys[slot] != noKey) slot = (slot + 1) & mask;
      slotKeys[slot] = keys[place];
      slotPlaces[slot] = place;
    }
  }

  bool empty() const { return slotKeys.empty(); }

  // The place of `key`, or none.
  size_t find(uint64_t key) const {
    for (size_t slot = slotOf(key);; slot = (slot + 1) & mask) {
      if (slotKeys[slot] == key) return slotPlaces[slot];
      if (slotKeys[slot] == noKey) return none;
    }
  }

 private:
  static constexpr uint64_t noKey = ~uint64_t{0};  // beyond any key
  std::vector<uint64_t> slotKeys;                  // noKey where none
  std::vector<size_t> slotPlaces;
  size_t mask = 0;  // the slots, less one

  size_t slotOf(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> 20) & mask; }
};

// Entries reserved for a table being made at most: the bound on its
// entries where known, so that it need not grow (each growth copies it into
// fresh pages, each page a fault), but within the memory left and no more
// than this many.
constexpr size_t mostReservedEntries = size_t{1} << 27;

size_t entriesToReserve(double bound, long long maxEntries) {
  return static_cast<size_t>(
      std::min({bound, static_cast<double>(maxEntries) + 1.0, static_cast<double>(mostReservedEntries)}));
}

// Whether `a` holds fewer entries than `b`.
bool fewerEntries(const SparseTable* a, const SparseTable* b) { return a->keys.size() < b->keys.size(); }

using KeyedEntry = std::pair<uint64_t, double>;

// Sorts `entries` by their keys, which agree above their low `bits` and
// come in order below bit `from` where they agree from it up, handing the
// k-th of the order to `put(k, entry)`: by std::sort where they are few,
// else by radix from bit `from` up, 8 bits a pass, least significant
// first, through `scratch`, the last pass straight to `put`.
template <class Put>
void sortEntries(std::vector<KeyedEntry>& entries, int from, int bits, std::vector<KeyedEntry>& scratch, Put put) {
  constexpr size_t fewEntries = 256;
  if (bits > from && entries.size() > 1 && entries.size() <= fewEntries) std::sort(entries.begin(), entries.end());
  if (bits <= from || entries.size() <= fewEntries) {
    for (size_t k = 0; k < entries.size(); ++k) put(k, entries[k]);
    return;
  }
  constexpr int digitBits = 8;
  constexpr size_t digits = size_t{1} << digitBits;
  std::vector<size_t> start(digits + 1);
  for (int shift = from; shift < bits; shift += digitBits) {
    const bool last = shift + digitBits >= bits;
    std::fill(start.begin(), start.end(), 0);
    for (const KeyedEntry& entry : entries) ++start[((entry.first >> shift) & (digits - 1)) + 1];
    if (!last && std::find(start.begin(), start.end(), entries.size()) != start.end()) continue;
    for (size_t d = 1; d <= digits; ++d) start[d] += start[d - 1];
    if (last) {
      for (const KeyedEntry& entry : entries) put(start[(entry.first >> shift) & (digits - 1)]++, entry);
      return;
    }
    scratch.resize(entries.size());
    for (const KeyedEntry& entry : entries) scratch[start[(entry.first >> shift) & (digits - 1)]++] = entry;
    entries.swap(scratch);
  }
}

// Sorts `entries` in place by their keys, which agree above their low `bits`.
void sortByLowBits(std::vector<KeyedEntry>& entries, int bits, std::vector<KeyedEntry>& scratch) {
  if (entries.size() < 2 || bits == 0) return;
  scratch.resize(entries.size());
  sortEntries(entries, 0, bits, scratch, [&](size_t k, const KeyedEntry& entry) { scratch[k] = entry; });
  entries.swap(scratch);
}

// The bucket's product in the common case of elimination, one large table
// and a few small ones: the large one, the driver, holds every variable
// summed, and of the others one, the expander, lists variables the driver
// lacks, and any other that does lists only some of the expander's. The
// driver's entries are read in order, those that differ only in the summed
// variables (its lowest bits) one after the other, so each sum is made at
// once. Each meets the expander's non-zero entries that agree with it,
// found in an index by their shared values, and the other tables are read
// at one entry each, by their own key: as a dense array where small, else
// by hashing; at one entry per driver's entry, or per term where they list
// some of the expander's variables (on the way down, a bucket's joint: the
// message from above drives, and each table of the bucket lists its
// variable). The results come in the driver's order; where the expander's
// variables lie below some of the driver's in the result's key, those that
// agree above them are sorted before they go. A term costs a few loads,
// where the trie pays a search per table and level.
class DrivenProduct {
 public:
  // The driver for which the tables have that shape: of those that fit, the
  // one whose results come most nearly in order (the fewest bits below the
  // expander's variables in the result's key, which must be sorted), then
  // the one with the most entries; none where no table fits.
  static const SparseTable* driverFor(const std::vector<const SparseTable*>& tables, const std::vector<int>& summed,
                                      const std::vector<int>& position) {
    const SparseTable* best = nullptr;
    int bestUnordered = 0;
    for (const SparseTable* driver : tables) {
      if (!drives(*driver, tables, summed)) continue;
      const int unordered = unorderedBits(*driver, tables, summed, position);
      if (best == nullptr || unordered < bestUnordered ||
          (unordered == bestUnordered && driver->keys.size() > best->keys.size())) {
        best = driver;
        bestUnordered = unordered;
      }
    }
    return best;
  }

  DrivenProduct(const SparseTable& driver, const std::vector<const SparseTable*>& tables,
                const std::vector<int>& summed, const std::vector<int>& position, const SparseBounds& bounds)
      : driver(driver), bounds(bounds) {
    // The result's variables, in the order they go, the first lowest.
    std::vector<int> sizeOf(position.size(), 1);
    for (const SparseTable* table : tables)
      for (size_t v = 0; v < table->scope.size(); ++v) {
        sizeOf[table->scope[v]] = table->sizes[v];
        if (std::find(summed.begin(), summed.end(), table->scope[v]) == summed.end() &&
            scopeIndex(product.table, table->scope[v]) < 0)
          product.table.scope.push_back(table->scope[v]);
      }
    std::sort(product.table.scope.begin(), product.table.scope.end(),
              [&](int a, int b) { return position[a] < position[b]; });
    for (int id : product.table.scope) product.table.sizes.push_back(sizeOf[id]);
    const std::vector<int> resultOffsets = keyOffsets(product.table.sizes), driverOffsets = keyOffsets(driver.sizes);
    for (size_t v = 0; v < driver.scope.size(); ++v) {
      const int kept = scopeIndex(product.table, driver.scope[v]);
      if (kept >= 0)
        appendField(driverToResult, driverOffsets[v], valueBits(driver.sizes[v]), resultOffsets[kept]);
      else
        summedBits += valueBits(driver.sizes[v]);
    }
    const SparseTable* expanding = expanderFor(driver, tables);
    std::vector<std::pair<const SparseTable*, std::vector<BitField>>> readPerTerm;
    for (const SparseTable* table : tables) {
      if (table == &driver) continue;
      const std::vector<int> offsets = keyOffsets(table->sizes);
      std::vector<BitField> fromDriver, ownToResult;
      for (size_t v = 0; v < table->scope.size(); ++v) {
        const int width = valueBits(table->sizes[v]), inDriver = scopeIndex(driver, table->scope[v]);
        if (inDriver >= 0)
          appendField(fromDriver, driverOffsets[inDriver], width, offsets[v]);
        else
          appendField(ownToResult, offsets[v], width, resultOffsets[scopeIndex(product.table, table->scope[v])]);
      }
      if (table == expanding)
        makeExpander(*table, ownToResult);
      else if (ownToResult.empty())
        lookups.push_back(Lookup(*table, std::move(fromDriver)));
      else
        readPerTerm.emplace_back(table, std::move(fromDriver));
    }
    // Read by the bits of the expander's stream besides the driver's, once the streams are known.
    for (auto& [table, fromDriver] : readPerTerm) termLookups.push_back(termLookup(*table, std::move(fromDriver)));
    if (expander.starts.empty()) {
      // Nothing to expand by: one assignment of no variable, of weight 1.
      expander.starts = {0, 1};
      expander.streams = {0};
      expander.values = {1.0};
      expander.resultBits = {0};
    }
  }

  // The product, the driver's entries split into chunks run on up to
  // bounds.threads threads: each chunk ends where every result before it
  // comes before every result after, so the chunks' results follow one
  // another. The calling thread takes the chunks from the first on and
  // writes them straight into the product's table; the others take them
  // from the last back, each into a table of its own, put after: the
  // product's pages are written once where its share goes (a fresh page
  // costs the system a zeroed one).
  SparseProduct run() {
    const int threads = bounds.threads;
    const int unordered = orderedAbove();
    const std::vector<size_t> splits = chunksOf(static_cast<size_t>(std::max(threads, 1)), unordered);
    const size_t count = splits.size() - 1;
    std::vector<Chunk> chunks(count);
    std::mutex claiming;
    size_t front = 0, back = count;  // chunks [front, back) not yet taken
    const auto claim = [&](bool first) {
      const std::lock_guard<std::mutex> held(claiming);
      if (front == back) return count;
      return first ? front++ : --back;
    };
    // Room for every result, the calling thread's chunks writing there in turn.
    const size_t room = entriesToReserve(
        static_cast<double>(driver.keys.size()) * static_cast<double>(expander.longestRun), bounds.maxEntries);
    reserveEntries(product.table.keys, room);
    reserveEntries(product.table.values, room);
    Progress progress;
    std::vector<std::exception_ptr> failures(static_cast<size_t>(std::max(threads, 1)));
    // Each thread sorts its chunks' results in the same buffers: their pages, once written, cost no fault again.
    std::vector<SortBuffers> sorting(failures.size());
    const auto work = [&](size_t worker) {
      try {
        for (size_t c = claim(worker == 0); c < count; c = claim(worker == 0))
          fill(splits[c], splits[c + 1], unordered, progress, chunks[c], worker == 0 ? product.table : chunks[c].table,
               count, sorting[worker]);
      } catch (...) {
        failures[worker] = std::current_exception();
        const std::lock_guard<std::mutex> held(claiming);
        front = back;
      }
    };
    std::vector<std::thread> workers = startWorkers(std::min(failures.size(), count), work);
    work(0);
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& failure : failures)
      if (failure) std::rethrow_exception(failure);
    // Gone before the chunks are put together, which needs the memory.
    std::vector<SortBuffers>().swap(sorting);
    product.tooManyTerms = progress.terms > bounds.maxTerms;
    if (progress.made > bounds.maxEntries || product.tooManyTerms) return std::move(product);
    size_t total = product.table.keys.size();
    for (const Chunk& chunk : chunks) {
      total += chunk.table.keys.size();
      product.terms += chunk.terms;
    }
    if (total > product.table.keys.capacity()) {
      reserveEntries(product.table.keys, total);
      reserveEntries(product.table.values, total);
    }
    backEntries(product.table.keys, product.table.keys.size(), total, threads);
    backEntries(product.table.values, product.table.values.size(), total, threads);
    for (Chunk& chunk : chunks) {
      product.table.keys.insert(product.table.keys.end(), chunk.table.keys.begin(), chunk.table.keys.end());
      product.table.values.insert(product.table.values.end(), chunk.table.values.begin(), chunk.table.values.end());
      releaseEntries(chunk.table);
    }
    product.made = true;
    return std::move(product);
  }

 private:
  // The expander's own variables take at most this many bits (a sum per
  // assignment); its index is an array over the values it shares with the
  // driver where they take at most denseIndexBits.
  static constexpr int mostExpanderBits = 20;
  static constexpr int denseIndexBits = 22;
  // A table read at one entry whose key has at most this many bits is read
  // as a dense array, within the caches; a larger one by hashing.
  static constexpr int denseTableBits = 16;
  // A table read by hashing has at most this many entries: beyond, each
  // lookup misses the caches, where a trie reads both tables in order.
  static constexpr long long mostHashedEntries = 1LL << 20;

  // A table of the bucket read at one entry per entry of the driver.
  struct Lookup {
    std::vector<double> values;        // by the table's own key, zeros included; or as the table's, hashed
    KeyIndex hashed;                   // where the key is too wide for an array
    std::vector<BitField> fromDriver;  // the bits of its variables in the driver's key

    Lookup(const SparseTable& table, std::vector<BitField> fields) : fromDriver(std::move(fields)) {
      if (keyBits(table.sizes) > denseTableBits) {
        hashed = KeyIndex(table.keys);
        values = table.values;
        return;
      }
      values.assign(size_t{1} << keyBits(table.sizes), 0.0);
      for (size_t e = 0; e < table.keys.size(); ++e) values[table.keys[e]] = table.values[e];
    }
    double at(uint64_t key) const {
      if (hashed.empty()) return values[key];
      const size_t place = hashed.find(key);
      return place == KeyIndex::none ? 0.0 : values[place];
    }
  };

  // A table of the bucket read at one entry per term: its variables the
  // driver lacks are the expander's, whose values each stream holds.
  struct TermLookup {
    Lookup table;
    std::vector<uint64_t> streamBits;  // per stream, its values' bits in the table's key
  };

  // The expander's entries by their values shared with the driver, each
  // with its stream (its own variables' values) and weight. Those of shared
  // values c are run c, [starts[c], starts[c + 1]), where the shared values
  // take at most denseIndexBits; otherwise the runs follow the distinct
  // values in order, and a hash finds the run of c.
  struct Expander {
    std::vector<BitField> fromDriver;  // the driver's bits of the shared variables, packed
    std::vector<size_t> starts;
    std::vector<size_t> streams;
    std::vector<double> values;
    std::vector<uint64_t> resultBits;  // per stream, its own variables' bits in the result's key
    std::vector<std::pair<int, int>> streamOffsets;  // per own variable, its id and where its value lies in a stream
    KeyIndex runs;                     // hashed: the run of each shared values met
    size_t longestRun = 1;             // entries

    // The run of the entries whose shared values are `code`: empty where none.
    std::pair<size_t, size_t> runOf(uint64_t code) const {
      size_t run = static_cast<size_t>(code);
      if (!runs.empty() && (run = runs.find(code)) == KeyIndex::none) return {0, 0};
      return {starts[run], starts[run + 1]};
    }
  };

  // The bits of the result's key at and below the highest variable that
  // `driver` lacks: those by which its results must be sorted.
  static int unorderedBits(const SparseTable& driver, const std::vector<const SparseTable*>& tables,
                           const std::vector<int>& summed, const std::vector<int>& position) {
    int highestLacked = -1;
    for (const SparseTable* table : tables)
      for (int id : table->scope)
        if (scopeIndex(driver, id) < 0) highestLacked = std::max(highestLacked, position[id]);
    if (highestLacked < 0) return 0;
    int bits = 0;
    std::vector<int> counted;
    for (const SparseTable* table : tables)
      for (size_t v = 0; v < table->scope.size(); ++v) {
        const int id = table->scope[v];
        if (position[id] > highestLacked || std::find(summed.begin(), summed.end(), id) != summed.end() ||
            std::find(counted.begin(), counted.end(), id) != counted.end())
          continue;
        counted.push_back(id);
        bits += valueBits(table->sizes[v]);
      }
    return bits;
  }

  // The bits of the variables of `table` that `driver` lacks.
  static int bitsLacked(const SparseTable& driver, const SparseTable& table) {
    int bits = 0;
    for (size_t v = 0; v < table.scope.size(); ++v)
      if (scopeIndex(driver, table.scope[v]) < 0) bits += valueBits(table.sizes[v]);
    return bits;
  }

  // Of the tables besides `driver` that list variables it lacks, the one
  // that lacks the most bits, the largest of those alike; none where none.
  static const SparseTable* expanderFor(const SparseTable& driver, const std::vector<const SparseTable*>& tables) {
    const SparseTable* best = nullptr;
    int bestBits = 0;
    for (const SparseTable* table : tables) {
      if (table == &driver) continue;
      const int bits = bitsLacked(driver, *table);
      if (bits > 0 && (bits > bestBits || (bits == bestBits && table->keys.size() > best->keys.size()))) {
        best = table;
        bestBits = bits;
      }
    }
    return best;
  }

  // Whether `driver` holds every variable summed, the expander lacks at
  // most mostExpanderBits of it, and each other table lacks only variables
  // the expander lists.
  static bool drives(const SparseTable& driver, const std::vector<const SparseTable*>& tables,
                     const std::vector<int>& summed) {
    if (!std::all_of(summed.begin(), summed.end(), [&](int id) { return scopeIndex(driver, id) >= 0; })) return false;
    const SparseTable* expanding = expanderFor(driver, tables);
    for (const SparseTable* table : tables) {
      if (table == &driver) continue;
      const int ownBits = bitsLacked(driver, *table);
      // A table read by hashing is read at random: within the caches, or by a trie in order.
      const bool hashed = table != expanding ? keyBits(table->sizes) > denseTableBits
                                             : keyBits(table->sizes) - ownBits > denseIndexBits;
      if (hashed && static_cast<long long>(table->keys.size()) > mostHashedEntries) return false;
      if (table == expanding && ownBits > mostExpanderBits) return false;
      if (table != expanding && ownBits > 0 && !std::all_of(table->scope.begin(), table->scope.end(), [&](int id) {
            return scopeIndex(driver, id) >= 0 || scopeIndex(*expanding, id) >= 0;
          }))
        return false;
    }
    return true;
  }

  const SparseTable& driver;
  const SparseBounds& bounds;
  int summedBits = 0;  // the driver's lowest bits, its summed variables'
  std::vector<BitField> driverToResult;
  std::vector<Lookup> lookups;
  std::vector<TermLookup> termLookups;
  Expander expander;
  SparseProduct product;

  void makeExpander(const SparseTable& table, const std::vector<BitField>& ownToResult) {
    const std::vector<int> offsets = keyOffsets(table.sizes);
    // The table's bits of its shared variables, packed in the driver's order, and of its own.
    std::vector<BitField> sharedOfTable, ownOfTable;
    int shared = 0, own = 0;
    for (size_t v = 0; v < table.scope.size(); ++v) {
      const int width = valueBits(table.sizes[v]);
      if (scopeIndex(driver, table.scope[v]) >= 0) continue;
      appendField(ownOfTable, offsets[v], width, own);
      expander.streamOffsets.emplace_back(table.scope[v], own);
      own += width;
    }
    // Shared variables packed as the driver's bits are: by their offsets in the driver.
    std::vector<std::pair<int, size_t>> sharedByDriver;
    const std::vector<int> driverOffsets = keyOffsets(driver.sizes);
    for (size_t v = 0; v < table.scope.size(); ++v) {
      const int inDriver = scopeIndex(driver, table.scope[v]);
      if (inDriver >= 0) sharedByDriver.emplace_back(driverOffsets[inDriver], v);
    }
    std::sort(sharedByDriver.begin(), sharedByDriver.end());
    expander.fromDriver.clear();
    for (const auto& [driverOffset, v] : sharedByDriver) {
      const int width = valueBits(table.sizes[v]);
      appendField(expander.fromDriver, driverOffset, width, shared);
      appendField(sharedOfTable, offsets[v], width, shared);
      shared += width;
    }
    const size_t streamCount = size_t{1} << own;
    // Each entry's run, then the runs' starts.
    std::vector<size_t> runOfEntry(table.keys.size());
    if (shared <= denseIndexBits) {
      expander.starts.assign((size_t{1} << shared) + 1, 0);
      for (size_t e = 0; e < table.keys.size(); ++e) runOfEntry[e] = gather(table.keys[e], sharedOfTable);
    } else {
      std::vector<uint64_t> codes(table.keys.size());
      for (size_t e = 0; e < table.keys.size(); ++e) codes[e] = gather(table.keys[e], sharedOfTable);
      std::vector<uint64_t> distinct = codes;
      std::sort(distinct.begin(), distinct.end());
      distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
      expander.runs = KeyIndex(distinct);
      for (size_t e = 0; e < table.keys.size(); ++e)
        runOfEntry[e] =
            static_cast<size_t>(std::lower_bound(distinct.begin(), distinct.end(), codes[e]) - distinct.begin());
      expander.starts.assign(distinct.size() + 1, 0);
    }
    for (size_t run : runOfEntry) ++expander.starts[run + 1];
    for (size_t run = 0; run + 1 < expander.starts.size(); ++run) {
      expander.longestRun = std::max(expander.longestRun, expander.starts[run + 1]);
      expander.starts[run + 1] += expander.starts[run];
    }
    expander.streams.assign(table.keys.size(), 0);
    expander.values.assign(table.keys.size(), 0.0);
    std::vector<size_t> fill(expander.starts.begin(), expander.starts.end() - 1);
    for (size_t e = 0; e < table.keys.size(); ++e) {
      const size_t at = fill[runOfEntry[e]]++;
      expander.streams[at] = static_cast<size_t>(gather(table.keys[e], ownOfTable));
      expander.values[at] = table.values[e];
    }
    expander.resultBits.assign(streamCount, 0);
    for (size_t stream = 0; stream < streamCount; ++stream) {
      // The stream's own values back in the table's key, then where they go in the result's.
      uint64_t inTable = 0;
      for (const BitField& field : ownOfTable)
        inTable |= ((static_cast<uint64_t>(stream) >> field.to) & lowBits(field.width)) << field.from;
      expander.resultBits[stream] = gather(inTable, ownToResult);
    }
  }

  // `table` read per term, its bits from the driver's key in `fromDriver`,
  // the others from the stream's values.
  TermLookup termLookup(const SparseTable& table, std::vector<BitField> fromDriver) const {
    const std::vector<int> offsets = keyOffsets(table.sizes);
    std::vector<BitField> fromStream;
    for (size_t v = 0; v < table.scope.size(); ++v)
      for (const auto& [id, at] : expander.streamOffsets)
        if (id == table.scope[v]) appendField(fromStream, at, valueBits(table.sizes[v]), offsets[v]);
    TermLookup lookup{Lookup(table, std::move(fromDriver)), std::vector<uint64_t>(expander.resultBits.size())};
    for (size_t stream = 0; stream < lookup.streamBits.size(); ++stream)
      lookup.streamBits[stream] = gather(stream, fromStream);
    return lookup;
  }

  // The bits of the result's key at and above which its entries come in
  // order: those above the expander's variables.
  int orderedAbove() const {
    int bits = 0;
    for (uint64_t code : expander.resultBits)
      while (bits < 64 && (code >> bits) != 0) ++bits;
    return bits;
  }

  // The lowest bit of the expander's variables in the result's key. The
  // driver's groups come in order, so results that agree from that bit up
  // come in order too: only the bits from it up need sorting.
  int lowestExpanderBit() const {
    uint64_t bits = 0;
    for (uint64_t code : expander.resultBits) bits |= code;
    int lowest = 0;
    while (lowest < 63 && ((bits >> lowest) & 1) == 0) ++lowest;
    return bits == 0 ? 0 : lowest;
  }

  // What one chunk of the driver's entries makes.
  struct Chunk {
    SparseTable table;  // its keys and values
    long long terms = 0;
  };

  // Where a thread sorts the results that come out of order.
  struct SortBuffers {
    std::vector<KeyedEntry> pending, scratch;
  };

  // What every chunk has made so far.
  struct Progress {
    std::atomic<long long> made{0}, terms{0};  // entries, and terms summed
  };

  // The driver's entries in [begin, end) into `chunk`, counted in
  // `progress` a few thousand at a time: a count shared by the threads at
  // each entry would pass its cache line between them at each.
  void fill(size_t begin, size_t end, int unordered, Progress& progress, Chunk& chunk, SparseTable& into,
            size_t chunkCount, SortBuffers& sorting) const {
    constexpr long long countedAtOnce = 4096;
    long long termsUncounted = 0, madeUncounted = 0;
    bool overEntries = false;
    const size_t streamCount = expander.resultBits.size();
    std::vector<double> sums(streamCount, 0.0);
    std::vector<char> touched(streamCount, 0);
    std::vector<size_t> touching;
    std::vector<uint64_t> termKeys(termLookups.size());  // per term lookup, the driver's bits of its key
    // The expander's variables may lie below some of the driver's in the
    // result's key: results that agree above them are sorted before they go.
    std::vector<KeyedEntry>&pending = sorting.pending, &scratch = sorting.scratch;
    pending.clear();
    uint64_t pendingAbove = 0;
    const int sortedBelow = lowestExpanderBit();
    // Each entry of the driver meets one run of the expander at most; the
    // chunks share the memory left.
    const size_t room = entriesToReserve(static_cast<double>(end - begin) * static_cast<double>(expander.longestRun),
                                         bounds.maxEntries / static_cast<long long>(chunkCount));
    std::vector<uint64_t>& keys = into.keys;
    std::vector<double>& values = into.values;
    if (keys.capacity() < keys.size() + room) {
      const size_t grown = std::max(keys.size() + room, 2 * keys.capacity());
      reserveEntries(keys, grown);
      reserveEntries(values, grown);
    }
    const auto count = [&](long long made) {
      if ((madeUncounted += made) < countedAtOnce) return;
      overEntries = (progress.made += madeUncounted) > bounds.maxEntries;
      madeUncounted = 0;
    };
    const auto flush = [&]() {
      if (!overEntries) {
        const size_t base = keys.size();
        keys.resize(base + pending.size());
        values.resize(base + pending.size());
        sortEntries(pending, sortedBelow, unordered, scratch, [&](size_t k, const KeyedEntry& entry) {
          keys[base + k] = entry.first;
          values[base + k] = entry.second;
        });
      }
      pending.clear();
    };
    for (size_t first = begin; first < end && !overEntries;) {
      if (termsUncounted >= countedAtOnce) {
        if ((progress.terms += termsUncounted) > bounds.maxTerms) return;
        termsUncounted = 0;
      }
      const uint64_t group = driver.keys[first] >> summedBits;
      size_t entry = first;
      for (; entry < end && driver.keys[entry] >> summedBits == group; ++entry) {
        const uint64_t key = driver.keys[entry];
        double common = driver.values[entry];
        for (const Lookup& lookup : lookups) common *= lookup.at(gather(key, lookup.fromDriver));
        if (common == 0.0) continue;
        for (size_t k = 0; k < termLookups.size(); ++k) termKeys[k] = gather(key, termLookups[k].table.fromDriver);
        const auto [from, to] = expander.runOf(gather(key, expander.fromDriver));
        for (size_t e = from; e < to; ++e) {
          const size_t stream = expander.streams[e];
          ++chunk.terms;
          ++termsUncounted;
          double term = common * expander.values[e];
          for (size_t k = 0; k < termLookups.size(); ++k)
            term *= termLookups[k].table.at(termKeys[k] | termLookups[k].streamBits[stream]);
          if (term == 0.0) continue;
          if (!touched[stream]) {
            touched[stream] = 1;
            touching.push_back(stream);
          }
          sums[stream] += term;
        }
      }
      const uint64_t kept = gather(driver.keys[first], driverToResult);
      if (unordered > 0 && !pending.empty() && kept >> unordered != pendingAbove) flush();
      pendingAbove = unordered > 0 ? kept >> unordered : 0;
      long long made = 0;
      for (size_t stream : touching) {
        // Terms of one sign cannot cancel; those of both may, and a zero is no entry.
        if (sums[stream] != 0.0) {
          ++made;
          // In order already where the expander's variables lie above the driver's.
          if (unordered > 0) {
            pending.emplace_back(kept | expander.resultBits[stream], sums[stream]);
          } else {
            keys.push_back(kept | expander.resultBits[stream]);
            values.push_back(sums[stream]);
          }
        }
        sums[stream] = 0.0;
        touched[stream] = 0;
      }
      touching.clear();
      count(made);
      first = entry;
    }
    overEntries = (progress.made += madeUncounted) > bounds.maxEntries;
    flush();
    progress.terms += termsUncounted;
  }

  // The starts of the chunks, a few per thread, then the driver's end: each
  // chunk starts with a new group of entries and, where the expander's
  // variables lie below some of the driver's, with new values above them.
  std::vector<size_t> chunksOf(size_t threads, int unordered) const {
    constexpr size_t chunksPerThread = 4;
    constexpr size_t fewestEntries = size_t{1} << 16;  // a chunk is worth a thread's start
    const size_t n = driver.keys.size();
    const size_t chunks =
        threads == 1 ? 1 : std::min(threads * chunksPerThread, std::max<size_t>(1, n / fewestEntries));
    const auto startsAnew = [&](size_t at) {
      const uint64_t before = driver.keys[at - 1], here = driver.keys[at];
      if (before >> summedBits == here >> summedBits) return false;
      return unordered == 0 || gather(before, driverToResult) >> unordered != gather(here, driverToResult) >> unordered;
    };
    std::vector<size_t> starts{0};
    for (size_t c = 1; c < chunks; ++c) {
      size_t at = std::max(c * n / chunks, starts.back() + 1);
      while (at < n && !startsAnew(at)) ++at;
      if (at >= n) break;
      starts.push_back(at);
    }
    starts.push_back(n);
    return starts;
  }
};

// The walk of a bucket's product as a trie: one level per variable, the
// last to go first, or per run of such variables that the same tables
// list, whose bits lie side by side in each of them. A table takes part in
// the levels of its variables; at each, its run of entries (those that
// agree with the values above) splits into one run per value, in order,
// since the value is the run's most significant varying part. The values
// met in every table that takes part are found by leapfrogging: each table
// in turn skips to the first value at least the largest seen so far. The
// summed variables are the last levels, so tables that only they tie are
// walked over every combination of their own values: the last resort.
class TrieJoin {
 public:
  TrieJoin(const std::vector<const SparseTable*>& tables, const std::vector<int>& summed,
           const std::vector<int>& position, const SparseBounds& bounds)
      : tables(tables), bounds(bounds) {
    std::vector<int> variables;
    for (const SparseTable* table : tables)
      for (int id : table->scope)
        if (std::find(variables.begin(), variables.end(), id) == variables.end()) variables.push_back(id);
    std::sort(variables.begin(), variables.end(), [&](int a, int b) { return position[a] > position[b]; });
    assert(summed.size() <= variables.size());
    const size_t keptVariables = variables.size() - summed.size();
    std::vector<int> resultBit(variables.size(), 0);
    int bits = 0;
    for (size_t v = keptVariables; v-- > 0;) {
      resultBit[v] = bits;
      bits += valueBits(sizeOf(variables[v]));
      product.table.scope.push_back(variables[v]);
      product.table.sizes.push_back(sizeOf(variables[v]));
    }
    std::vector<std::vector<int>> offsets;
    for (const SparseTable* table : tables) offsets.push_back(keyOffsets(table->sizes));
    std::vector<size_t> listing, listedBefore;
    for (size_t v = 0; v < variables.size(); ++v) {
      assert((v >= keptVariables) == (std::find(summed.begin(), summed.end(), variables[v]) != summed.end()));
      listing.clear();
      for (size_t t = 0; t < tables.size(); ++t)
        if (std::find(tables[t]->scope.begin(), tables[t]->scope.end(), variables[v]) != tables[t]->scope.end())
          listing.push_back(t);
      const int width = valueBits(sizeOf(variables[v]));
      if (v > 0 && listing == listedBefore && v != keptVariables) {
        // Below the level's variables in every table and in the result: the level widens downwards.
        Level& level = levels.back();
        for (Member& member : level.members) member.width += width;
        for (Member& member : level.members) member.offset -= width;
        level.resultBit -= level.kept ? width : 0;
        continue;
      }
      Level level;
      level.kept = v < keptVariables;
      level.resultBit = level.kept ? resultBit[v] : 0;
      for (size_t t : listing) {
        const size_t at = static_cast<size_t>(
            std::find(tables[t]->scope.begin(), tables[t]->scope.end(), variables[v]) - tables[t]->scope.begin());
        level.members.push_back({t, offsets[t][at], width});
      }
      levels.push_back(std::move(level));
      listedBefore = listing;
    }
    firstSummed = levels.size();
    for (size_t l = 0; l < levels.size(); ++l)
      if (!levels[l].kept) {
        firstSummed = l;
        break;
      }
    runs.assign((levels.size() + 1) * tables.size(), Run{});
    for (size_t t = 0; t < tables.size(); ++t) runs[t] = Run{0, tables[t]->keys.size()};
    cursors.assign(levels.size() * tables.size(), 0);
  }

  SparseProduct run() {
    // A result takes one entry of each table and the values of the
    // variables the table lacks: no more results than any table's entries
    // times those values.
    double bound = static_cast<double>(bounds.maxEntries) + 1.0;
    for (const SparseTable* table : tables) {
      double results = static_cast<double>(table->keys.size());
      for (size_t v = 0; v < product.table.scope.size(); ++v)
        if (scopeIndex(*table, product.table.scope[v]) < 0) results *= product.table.sizes[v];
      bound = std::min(bound, results);
    }
    const size_t room = entriesToReserve(bound, bounds.maxEntries);
    reserveEntries(product.table.keys, room);
    reserveEntries(product.table.values, room);
    if (std::none_of(tables.begin(), tables.end(), [](const SparseTable* t) { return t->keys.empty(); })) walk(0, 0);
    product.made = !overflow;
    return std::move(product);
  }

 private:
  struct Member {
    size_t table;
    int offset, width;  // of the level's bits in the table's key
  };
  struct Level {
    std::vector<Member> members;  // the tables that list its variables
    bool kept = true;             // not summed
    int resultBit = 0;            // where its bits go in the result's key
  };
  struct Run {
    size_t begin = 0, end = 0;
  };

  const std::vector<const SparseTable*>& tables;
  const SparseBounds& bounds;
  std::vector<Level> levels;
  size_t firstSummed = 0;       // the first level summed, or past the last
  std::vector<Run> runs;        // per level and table: the entries that agree with the values above it
  std::vector<size_t> cursors;  // per level and member: how far its run has been walked
  double sum = 0;               // of the terms under the last level kept
  bool overflow = false;
  SparseProduct product;

  int sizeOf(int variable) const {
    for (const SparseTable* table : tables)
      for (size_t v = 0; v < table->scope.size(); ++v)
        if (table->scope[v] == variable) return table->sizes[v];
    return 1;
  }

  static uint64_t valueAt(uint64_t key, const Member& member) { return (key >> member.offset) & lowBits(member.width); }

  // The first entry in [from, end) of `keys` whose value at `member` is at
  // least `value`, the entries agreeing above it: galloping, since runs
  // are mostly short.
  static size_t firstAtLeast(const std::vector<uint64_t>& keys, size_t from, size_t end, const Member& member,
                             uint64_t value) {
    if (from == end) return end;
    // Added, not or-ed: one past the last value carries into the bits above.
    const uint64_t target = (keys[from] & ~lowBits(member.offset + member.width)) + (value << member.offset);
    if (keys[from] >= target) return from;
    size_t step = 1, low = from;
    while (low + step < end && keys[low + step] < target) {
      low += step;
      step *= 2;
    }
    return static_cast<size_t>(std::lower_bound(keys.begin() + static_cast<long>(low) + 1,
                                                keys.begin() + static_cast<long>(std::min(low + step, end)), target) -
                               keys.begin());
  }

  void emit(uint64_t key, double value) {
    // Terms of one sign cannot cancel; those of both may, and a zero is no entry.
    if (value == 0.0) return;
    if (static_cast<long long>(product.table.keys.size()) >= bounds.maxEntries) {
      overflow = true;
      return;
    }
    product.table.keys.push_back(key);
    product.table.values.push_back(value);
  }

  void walk(size_t level, uint64_t key) {
    const size_t k = tables.size();
    Run* here = &runs[level * k];
    if (level == levels.size()) {
      double term = 1.0;
      for (size_t t = 0; t < k; ++t) term *= tables[t]->values[here[t].begin];
      if (++product.terms > bounds.maxTerms) product.tooManyTerms = overflow = true;
      if (firstSummed == levels.size())
        emit(key, term);
      else
        sum += term;
      return;
    }
    const Level& at = levels[level];
    const size_t members = at.members.size();
    Run* below = here + k;
    std::copy(here, here + k, below);
    size_t* cursor = &cursors[level * k];
    for (size_t p = 0; p < members; ++p) cursor[p] = here[at.members[p].table].begin;
    if (level == firstSummed) sum = 0.0;
    while (!overflow) {
      // The next value every table here holds: each in turn skips to the largest seen.
      const Member& lead = at.members[0];
      const std::vector<uint64_t>& leadKeys = tables[lead.table]->keys;
      if (cursor[0] == here[lead.table].end) break;
      uint64_t value = valueAt(leadKeys[cursor[0]], lead);
      bool exhausted = false;
      for (size_t agreed = 1, p = 1 % members; agreed < members; p = (p + 1) % members) {
        const Member& member = at.members[p];
        const std::vector<uint64_t>& keys = tables[member.table]->keys;
        cursor[p] = firstAtLeast(keys, cursor[p], here[member.table].end, member, value);
        if (cursor[p] == here[member.table].end) {
          exhausted = true;
          break;
        }
        const uint64_t found = valueAt(keys[cursor[p]], member);
        agreed = found == value ? agreed + 1 : 1;
        value = found;
      }
      if (exhausted) break;
      for (size_t p = 0; p < members; ++p) {
        const Member& member = at.members[p];
        const size_t end =
            firstAtLeast(tables[member.table]->keys, cursor[p], here[member.table].end, member, value + 1);
        below[member.table] = Run{cursor[p], end};
        cursor[p] = end;
      }
      walk(level + 1, at.kept ? key | value << at.resultBit : key);
    }
    if (level == firstSummed) emit(key, sum);
  }
};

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

SparseTable toSparseTable(const DenseTable& dense, const std::vector<int>& position) {
  // The dense table's variables, in the order they go.
  std::vector<size_t> order(dense.scope.size());
  for (size_t v = 0; v < order.size(); ++v) order[v] = v;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return position[dense.scope[a]] < position[dense.scope[b]]; });
  SparseTable sparse;
  for (size_t v : order) {
    sparse.scope.push_back(dense.scope[v]);
    sparse.sizes.push_back(static_cast<int>(dense.sizes[v]));
  }
  assert(keyBits(sparse.sizes) <= largestKeyBits);
  const std::vector<int> sortedOffsets = keyOffsets(sparse.sizes);
  std::vector<int> offsets(order.size());
  for (size_t k = 0; k < order.size(); ++k) offsets[order[k]] = sortedOffsets[k];
  // Row-major: the last variable changes fastest, as a counter's last digit.
  std::vector<size_t> digits(dense.scope.size(), 0);
  std::vector<std::pair<uint64_t, double>> entries;
  for (double value : dense.values) {
    if (value != 0.0) {
      uint64_t key = 0;
      for (size_t v = 0; v < digits.size(); ++v) key |= static_cast<uint64_t>(digits[v]) << offsets[v];
      entries.emplace_back(key, value);
    }
    for (size_t v = digits.size(); v-- > 0;) {
      if (++digits[v] < dense.sizes[v]) break;
      digits[v] = 0;
    }
  }
  std::sort(entries.begin(), entries.end());
  for (const auto& [key, value] : entries) {
    sparse.keys.push_back(key);
    sparse.values.push_back(value);
  }
  return sparse;
}

SparseProduct sumOutOfSparseProduct(const std::vector<const SparseTable*>& tables, const std::vector<int>& summed,
                                    const std::vector<int>& position, const SparseBounds& bounds) {
  // Where several tables list variables the largest lacks, tables are
  // joined two at a time first, the pair whose join is expected smallest,
  // while it is expected no larger than the largest table, until the rest
  // has the shape; a trie walks what still has another.
  std::vector<const SparseTable*> rest = tables;
  std::deque<SparseTable> joined;
  // What the joins have left of the terms allowed, and the terms they summed.
  SparseBounds left = bounds;
  long long terms = 0;
  const auto counted = [&terms](SparseProduct product) {
    product.terms += terms;
    return product;
  };
  for (;;) {
    if (const SparseTable* driver = DrivenProduct::driverFor(rest, summed, position))
      return counted(DrivenProduct(*driver, rest, summed, position, left).run());
    if (rest.size() < 3) return counted(TrieJoin(rest, summed, position, left).run());
    std::pair<const SparseTable*, const SparseTable*> pair{rest[0], rest[1]};
    for (size_t a = 0; a < rest.size(); ++a)
      for (size_t b = a + 1; b < rest.size(); ++b)
        if (expectedJoin(*rest[a], *rest[b]) < expectedJoin(*pair.first, *pair.second)) pair = {rest[a], rest[b]};
    // A join expected larger than the largest table would hold more than
    // the trie's walk, which never holds a product.
    const double largest =
        static_cast<double>((*std::max_element(rest.begin(), rest.end(), fewerEntries))->keys.size());
    const std::vector<const SparseTable*> both{pair.first, pair.second};
    const SparseTable* driver = DrivenProduct::driverFor(both, {}, position);
    // A join keeps the summed variables too: its key may pass what the
    // result's does, within largestKeyBits.
    std::vector<int> joinedSizes = pair.first->sizes;
    for (size_t v = 0; v < pair.second->scope.size(); ++v)
      if (scopeIndex(*pair.first, pair.second->scope[v]) < 0) joinedSizes.push_back(pair.second->sizes[v]);
    if (driver == nullptr || expectedJoin(*pair.first, *pair.second) > largest || keyBits(joinedSizes) > largestKeyBits)
      return counted(TrieJoin(rest, summed, position, left).run());
    SparseProduct product = DrivenProduct(*driver, both, {}, position, left).run();
    if (!product.made) return counted(std::move(product));
    terms += product.terms;
    left.maxTerms -= product.terms;
    joined.push_back(std::move(product.table));
    rest.erase(std::remove_if(rest.begin(), rest.end(),
                              [&](const SparseTable* t) { return t == pair.first || t == pair.second; }),
               rest.end());
    rest.push_back(&joined.back());
  }
}

namespace {

// One sum of a table onto a target (SumsOnto). The target's keys ascend,
// so entries come to it in the order of their keys cut down to the
// target's variables, each run of them walked beside the target's keys
// from where the run starts. A range of the table's entries in which each
// variable the target lacks holds one value is in that order already;
// where the target lacks a variable that varies, a large range is cut into
// the ranges of its values, or of the target's variables above it, and
// only a small one is sorted.
class RangedSum {
 public:
  RangedSum(const SparseTable& table, const SparseTable& target, std::vector<double>& sums)
      : table(table), target(target), sums(sums), offsets(keyOffsets(table.sizes)), listed(table.scope.size(), 0) {
    for (size_t v = 0; v < target.scope.size(); ++v) {
      const int at = scopeIndex(table, target.scope[v]);
      assert(at >= 0);
      const int width = valueBits(target.sizes[v]);
      listed[static_cast<size_t>(at)] = 1;
      appendField(fields, offsets[static_cast<size_t>(at)], width, cutWidth);
      cutWidth += width;
    }
  }

  // The bits at the top of the entries' keys cut down that ascend through
  // the whole table: parts that differ in them reach different entries of
  // the target.
  int ascendingBits() const { return table.keys.empty() ? 0 : shapeOf(0, table.keys.size()).ascendingBits; }

  uint64_t cut(size_t entry) const { return gather(table.keys[entry], fields); }
  int cutBits() const { return cutWidth; }

  // Adds the entries from `first` to `last` onto the sums.
  void add(size_t first, size_t last, std::vector<KeyedEntry>& block, std::vector<KeyedEntry>& scratch) {
    if (first == last) return;
    const Shape shape = shapeOf(first, last);
    if (shape.varying < 0) {
      walk(first, last);
      return;
    }
    if (last - first < cutAbove) {
      sortBlocks(first, last, cutWidth - shape.ascendingBits, block, scratch);
      return;
    }
    // Where every variable above the varying one holds one value, the
    // ranges of its values; else those that agree on every bit above it,
    // each holding the target's variables there at one value. Either lies
    // side by side, found by halving.
    const size_t varying = static_cast<size_t>(shape.varying);
    const int shift = offsets[varying] + (shape.aboveHeld ? 0 : valueBits(table.sizes[varying]));
    for (size_t from = first; from < last;) {
      const uint64_t top = table.keys[from] >> shift;
      const size_t to = static_cast<size_t>(std::partition_point(table.keys.begin() + static_cast<std::ptrdiff_t>(from),
                                                                 table.keys.begin() + static_cast<std::ptrdiff_t>(last),
                                                                 [&](uint64_t key) { return key >> shift == top; }) -
                                            table.keys.begin());
      add(from, to, block, scratch);
      from = to;
    }
  }

 private:
  // Ranges this small are sorted: they sort in the cache.
  static constexpr size_t cutAbove = size_t{1} << 14;

  const SparseTable& table;
  const SparseTable& target;
  std::vector<double>& sums;
  const std::vector<int> offsets;
  std::vector<char> listed;  // per variable of the table, whether the target lists it
  std::vector<BitField> fields;
  int cutWidth = 0;  // the bits of a key cut down to the target's variables

  struct Shape {
    int ascendingBits = 0;  // at the top of the keys cut down, in order through the range
    int varying = -1;       // the highest variable the target lacks that varies in the range; -1: none
    bool aboveHeld = true;  // whether every variable above it holds one value in the range
  };

  // The range's keys ascend, so a variable holds one value through it where
  // its first and last keys agree on it and on every bit above.
  Shape shapeOf(size_t first, size_t last) const {
    const uint64_t differing = table.keys[first] ^ table.keys[last - 1];
    Shape shape;
    for (size_t v = table.scope.size(); v-- > 0;) {
      const bool held = (differing >> offsets[v]) == 0;
      if (listed[v]) {
        shape.ascendingBits += valueBits(table.sizes[v]);
        shape.aboveHeld = shape.aboveHeld && held;
      } else if (!held) {
        shape.varying = static_cast<int>(v);
        return shape;
      }
    }
    return shape;
  }

  // Entries in the order of their keys cut down: beside the target's keys.
  void walk(size_t first, size_t last) {
    size_t place = startOf(cut(first));
    for (size_t entry = first; entry < last && place < target.keys.size(); ++entry)
      addAt(place, cut(entry), table.values[entry]);
  }

  size_t startOf(uint64_t key) const {
    return static_cast<size_t>(std::lower_bound(target.keys.begin(), target.keys.end(), key) - target.keys.begin());
  }

  // Adds `value` to the target's entry of `key`, if it has one, `place`
  // moving on from where the key before, no larger, left it.
  void addAt(size_t& place, uint64_t key, double value) {
    while (place < target.keys.size() && target.keys[place] < key) ++place;
    if (place < target.keys.size() && target.keys[place] == key) sums[place] += value;
  }

  // Each run of entries that agree on the cut keys' bits above `unsortedBits`, sorted, then walked.
  void sortBlocks(size_t first, size_t last, int unsortedBits, std::vector<KeyedEntry>& block,
                  std::vector<KeyedEntry>& scratch) {
    for (size_t entry = first; entry < last;) {
      block.clear();
      const uint64_t top = cut(entry) >> unsortedBits;
      for (; entry < last; ++entry) {
        const uint64_t key = cut(entry);
        if (key >> unsortedBits != top) break;
        block.emplace_back(key, table.values[entry]);
      }
      sortByLowBits(block, unsortedBits, scratch);
      size_t place = startOf(block.front().first);
      for (size_t k = 0; k < block.size() && place < target.keys.size(); ++k)
        addAt(place, block[k].first, block[k].second);
    }
  }
};

}  // namespace

void SumsOnto::operator()(const SparseTable& table, const SparseTable& target, std::vector<double>& sums, int threads) {
  RangedSum sum(table, target, sums);
  const size_t entries = table.keys.size();
  // Parts of whole runs that agree on the ascending bits, one per thread:
  // the target's entries that two parts reach differ in them, so no sum has
  // two writers.
  const int below = sum.cutBits() - sum.ascendingBits();
  const auto runOf = [&](size_t entry) { return sum.cut(entry) >> below; };
  constexpr size_t entriesPerThread = size_t{1} << 16;  // a part is worth a thread's start
  const size_t parts = std::clamp<size_t>(entries / entriesPerThread, 1, static_cast<size_t>(std::max(threads, 1)));
  std::vector<size_t> partStart(parts + 1, entries);
  partStart[0] = 0;
  for (size_t part = 1; part < parts; ++part) {
    size_t at = std::max(partStart[part - 1], entries / parts * part);
    while (at > 0 && at < entries && runOf(at) == runOf(at - 1)) ++at;
    partStart[part] = at;
  }
  if (buffers.size() < parts) buffers.resize(parts);
  runPieces(parts, threads, [&](size_t part) {
    sum.add(partStart[part], partStart[part + 1], buffers[part].block, buffers[part].scratch);
  });
}

SparseTable entriesWithValue(const SparseTable& table, int variable, int value) {
  const int at = scopeIndex(table, variable);
  assert(at >= 0);
  const int offset = keyOffsets(table.sizes)[static_cast<size_t>(at)];
  const uint64_t mask = lowBits(valueBits(table.sizes[static_cast<size_t>(at)]));
  const auto valueOf = [&](uint64_t key) { return static_cast<int>((key >> offset) & mask); };
  const auto first =
      std::partition_point(table.keys.begin(), table.keys.end(), [&](uint64_t key) { return valueOf(key) < value; });
  const auto last = std::partition_point(first, table.keys.end(), [&](uint64_t key) { return valueOf(key) <= value; });
  SparseTable slice;
  slice.scope = table.scope;
  slice.sizes = table.sizes;
  slice.keys.assign(first, last);
  slice.values.assign(table.values.begin() + (first - table.keys.begin()),
                      table.values.begin() + (last - table.keys.begin()));
  return slice;
}

std::vector<double> sumOntoFirstVariable(const SparseTable& table) {
  std::vector<double> sums(table.sizes.empty() ? 0 : static_cast<size_t>(table.sizes[0]), 0.0);
  if (sums.empty()) return sums;
  const uint64_t mask = lowBits(valueBits(table.sizes[0]));
  for (size_t entry = 0; entry < table.keys.size(); ++entry) sums[table.keys[entry] & mask] += table.values[entry];
  return sums;
}

long long sumOutFirstVariableInPlace(SparseTable& table) {
  const long long terms = static_cast<long long>(table.keys.size());
  if (table.scope.empty()) return 0;
  const int bits = valueBits(table.sizes[0]);
  size_t made = 0;
  for (size_t first = 0; first < table.keys.size();) {
    const uint64_t group = table.keys[first] >> bits;
    double sum = 0.0;
    size_t entry = first;
    for (; entry < table.keys.size() && table.keys[entry] >> bits == group; ++entry) sum += table.values[entry];
    if (sum != 0.0) {
      table.keys[made] = group;
      table.values[made] = sum;
      ++made;
    }
    first = entry;
  }
  table.keys.resize(made);
  table.values.resize(made);
  releaseUnusedPages(table.keys);
  releaseUnusedPages(table.values);
  table.scope.erase(table.scope.begin());
  table.sizes.erase(table.sizes.begin());
  return terms;
}
