#include "model/Cpt.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>


void WeightedCube::print() const {
  std::printf("========= %lf =========\n", weight);
  for (size_t j = 0; j < cubes.size(); ++j) {
    std::printf("%zu: ", j);
    for (int value : cubes[j]) std::printf("%d ", value);
    std::printf("\n");
  }
}

uint32_t EntryGroups::operator[](size_t entry) const {
  const unsigned char* at = bytes + entry * width;
  if (width == 1) return *at;
  if (width == 2) {
    uint16_t group;
    std::memcpy(&group, at, sizeof group);
    return group;
  }
  uint32_t group;
  std::memcpy(&group, at, sizeof group);
  return group;
}

void EntryGroups::write(unsigned char* bytes, unsigned width, size_t entry, uint32_t group) {
  unsigned char* at = bytes + entry * width;
  if (width == 1) {
    *at = static_cast<unsigned char>(group);
  } else if (width == 2) {
    const uint16_t narrow = static_cast<uint16_t>(group);
    std::memcpy(at, &narrow, sizeof narrow);
  } else {
    std::memcpy(at, &group, sizeof group);
  }
}

double Cpt::weight(size_t group) const {
  double value;
  std::memcpy(&value, storage.get() + group * sizeof value, sizeof value);
  return value;
}

void Cpt::setWeight(size_t group, double value) {
  std::memcpy(storage.get() + group * sizeof value, &value, sizeof value);
}

long long Cpt::maxNbCubes() const {
  long long product = 1;
  for (const Variable* variable : variables)
    if (variable->domainSize == 0) return 0;
  for (const Variable* variable : variables) {
    product *= variable->domainSize;
    if (product >= tooManyEntries) return tooManyEntries;
  }
  return product;
}

// Equal weights share one key; +0.0 and -0.0 compare equal, so they share one too.
static uint64_t weightKey(double weight) {
  if (weight == 0.0) weight = 0.0;
  uint64_t bits;
  std::memcpy(&bits, &weight, sizeof bits);
  return bits;
}

namespace {

// The group of each weight key seen so far: open addressing in one
// block that doubles as it fills, rather than a heap node per distinct weight.
class WeightIndex {
 public:
  // Room for `expected` weights without growing.
  explicit WeightIndex(size_t expected) {
    size_t size = 16;
    while (size < 2 * expected) size *= 2;
    rehash(size);
  }

  // The slot of `key`: its group, or noGroup for the caller to fill.
  uint32_t& slotOf(uint64_t key) {
    if (2 * (used + 1) > keys.size()) rehash(2 * keys.size());
    const size_t slot = find(key);
    if (groups[slot] == noGroup) {
      keys[slot] = key;
      ++used;
    }
    return groups[slot];
  }

  static constexpr uint32_t noGroup = UINT32_MAX;

 private:
  size_t find(uint64_t key) const {
    size_t slot = (key * 0x9E3779B97F4A7C15ULL) >> shift;
    while (groups[slot] != noGroup && keys[slot] != key) slot = (slot + 1) & (keys.size() - 1);
    return slot;
  }

  // Moves every entry into a table of `size` slots, a power of two.
  void rehash(size_t size) {
    std::vector<uint64_t> oldKeys = std::move(keys);
    std::vector<uint32_t> oldGroups = std::move(groups);
    keys.assign(size, 0);
    groups.assign(size, noGroup);
    shift = 64 - __builtin_ctzll(size);
    for (size_t i = 0; i < oldKeys.size(); ++i) {
      if (oldGroups[i] == noGroup) continue;
      const size_t slot = find(oldKeys[i]);
      keys[slot] = oldKeys[i];
      groups[slot] = oldGroups[i];
    }
  }

  std::vector<uint64_t> keys;
  std::vector<uint32_t> groups;
  size_t used = 0;
  int shift = 64;  // of the hash, leaving log2(size) bits
};

}  // namespace

void Cpt::assignDistrib(const std::vector<double>& distrib) {
  assert(maxNbCubes() == static_cast<long long>(distrib.size()));
  // Sized for a table whose weights all differ, up to a point: beyond it
  // repeated weights are the rule and the index grows as it must.
  WeightIndex groupOfWeight(std::min<size_t>(distrib.size(), size_t{1} << 16));
  std::vector<uint32_t> groupOf(distrib.size());
  std::vector<double> distinct;
  for (size_t entry = 0; entry < distrib.size(); ++entry) {
    uint32_t& group = groupOfWeight.slotOf(weightKey(distrib[entry]));
    if (group == WeightIndex::noGroup) {
      group = static_cast<uint32_t>(distinct.size());
      distinct.push_back(distrib[entry]);
    }
    groupOf[entry] = group;
  }
  this->groups = mark = static_cast<uint32_t>(distinct.size());
  entries = static_cast<uint32_t>(distrib.size());
  const unsigned width = EntryGroups::widthFor(mark);
  storage = std::make_unique<unsigned char[]>(size_t{mark} * sizeof(double) + size_t{entries} * width);
  for (size_t group = 0; group < distinct.size(); ++group) setWeight(group, distinct[group]);
  for (size_t entry = 0; entry < groupOf.size(); ++entry)
    EntryGroups::write(groupBytes(), width, entry, groupOf[entry]);
  rewritten.reset();
}

long long Cpt::cubeCount() const {
  if (rewritten != nullptr) return static_cast<long long>(rewritten->allCubes().size());
  // Counted rather than kept: a table is one of hundreds of thousands, and this is asked for rarely.
  const EntryGroups groupOfEntry = entryGroups();
  long long kept = 0;
  for (size_t entry = 0; entry < entries; ++entry) kept += groupOfEntry[entry] != mark;
  return kept;
}

void Cpt::entryTuple(size_t entry, std::vector<int>& tuple) const {
  tuple.resize(variables.size());
  // Row-major order: the last scope position is the lowest digit.
  for (size_t k = variables.size(); k-- > 0;) {
    const size_t size = variables[k]->domainSize;
    tuple[k] = variables[k]->values[entry % size];
    entry /= size;
  }
}

WeightedCube Cpt::weightedCube(size_t group) const {
  WeightedCube result;
  result.weight = weight(group);
  TableGroups groups;
  groups.gather(*this);
  groups.forEachCube(group, [&](const int* first, const int* last) { result.cubes.push_back(first, last); });
  return result;
}

void Cpt::rewriteCubes(GroupedCubes cubes) {
  assert(cubes.groupCount() == groups);
  rewritten = std::make_unique<GroupedCubes>(std::move(cubes));
  entries = 0;
}

bool Cpt::hasRepeatedVariable() const {
  for (size_t i = 0; i < variables.size(); ++i)
    for (size_t j = i + 1; j < variables.size(); ++j)
      if (variables[i] == variables[j]) return true;
  return false;
}

long long Cpt::dropCubesWith(const std::vector<char>& flaggedValues) {
  assert(cubesAreEntries());
  const EntryGroups groupOfEntry = entryGroups();
  const unsigned width = EntryGroups::widthFor(mark);
  std::vector<size_t> kept(groups, 0);
  std::vector<int> tuple;
  long long dropped = 0;
  for (size_t entry = 0; entry < entries; ++entry) {
    const uint32_t group = groupOfEntry[entry];
    if (group == mark) continue;
    entryTuple(entry, tuple);
    if (std::any_of(tuple.begin(), tuple.end(), [&](int value) { return flaggedValues[value] != 0; })) {
      EntryGroups::write(groupBytes(), width, entry, mark);
      ++dropped;
    } else {
      ++kept[group];
    }
  }
  if (dropped == 0) return 0;

  // A group left without entries would read as one that holds everywhere:
  // it goes, and the groups after it move up, in place.
  std::vector<uint32_t> renumbered(groups);
  uint32_t keptGroups = 0;
  for (size_t group = 0; group < groups; ++group) {
    renumbered[group] = keptGroups;
    if (kept[group] != 0) setWeight(keptGroups++, weight(group));
  }
  for (size_t entry = 0; entry < entries; ++entry) {
    const uint32_t group = groupOfEntry[entry];
    if (group != mark) EntryGroups::write(groupBytes(), width, entry, renumbered[group]);
  }
  groups = keptGroups;
  return dropped;
}

void Cpt::print() const {
  std::printf("\nSet of Cpt's variables\n");
  for (const Variable* variable : variables) variable->print();
  std::printf("\nSet of weighted cubes\n");
  for (size_t group = 0; group < groups; ++group) weightedCube(group).print();
}

void TableGroups::gather(const Cpt& table) {
  cpt = &table;
  if (table.rewritten != nullptr) {
    first = table.rewritten->groupStarts();
    return;
  }
  const EntryGroups groupOf = table.entryGroups();
  const size_t groupCount = table.groupCount();
  // A counting sort of the entries by group keeps each group's entries in row-major order.
  first.assign(groupCount + 1, 0);
  for (size_t entry = 0; entry < groupOf.size(); ++entry)
    if (groupOf[entry] != groupOf.dropped()) ++first[groupOf[entry] + 1];
  for (size_t group = 0; group < groupCount; ++group) first[group + 1] += first[group];
  entries.resize(first[groupCount]);
  fill.assign(first.begin(), first.end() - 1);
  for (size_t entry = 0; entry < groupOf.size(); ++entry)
    if (groupOf[entry] != groupOf.dropped()) entries[fill[groupOf[entry]]++] = static_cast<uint32_t>(entry);
}
