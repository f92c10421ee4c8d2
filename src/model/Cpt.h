// Cpt: a table of the network, held not as a list of numbers but as groups
// of equal weight. A group (a weighted cube) is one weight and the cubes that
// carry it, a cube being a conjunction of variable values; the encoders turn
// each group into one weight and clauses, so grouping equal weights is what
// keeps the output small.
//
// Tables of millions of entries are the norm, so a table holds no object per
// group: its distinct weights in the order they first occur, and the group of
// each entry in the narrowest integer that can hold it. The cubes of a group
// are then its entries, each standing for the tuple its index spells in
// row-major order. A simplification that rewrites the cubes of the groups
// keeps them in one arena per table. TableGroups gathers either form into a
// view of each group's cubes, for the walks over the tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/CubeList.h"
#include "model/SmallArray.h"
#include "model/Variable.h"

// One group with its cubes, on its own: what a debug dump prints and what
// tests compare.
struct WeightedCube {
  double weight = 0.0;
  CubeList cubes;

  void print() const;
};

// The group of each entry of a table, one, two or four bytes each: as few as
// the table's groups allow. A view of bytes the table owns.
class EntryGroups {
 public:
  EntryGroups(const unsigned char* bytes, size_t entries, uint32_t mark)
      : bytes(bytes), entries(entries), width(widthFor(mark)), mark(mark) {}
  size_t size() const { return entries; }
  uint32_t operator[](size_t entry) const;
  // Stands for an entry dropped from every group: no group is numbered as high.
  uint32_t dropped() const { return mark; }

  // Bytes per entry when groups are numbered below `mark`.
  static unsigned widthFor(uint32_t mark) { return mark <= UINT8_MAX ? 1 : mark <= UINT16_MAX ? 2 : 4; }
  static void write(unsigned char* bytes, unsigned width, size_t entry, uint32_t group);

 private:
  const unsigned char* bytes;
  size_t entries;
  unsigned width;
  uint32_t mark;
};

// Cubes that replace the entries of a table, as a simplification writes
// them: group after group, in group order, all in one arena.
class GroupedCubes {
 public:
  // Cubes of Boolean literals of the domain encoding (as the -s min cover
  // writes them), or of global value indexes.
  explicit GroupedCubes(bool literals) : literals(literals) {}

  // Adds a cube to the group being written.
  void push_back(const std::vector<int>& cube) { cubes.push_back(cube); }
  // Ends the group being written with the cubes added since the last end:
  // none makes a group that holds everywhere.
  void endGroup() { starts.push_back(cubes.size()); }

  size_t groupCount() const { return starts.size() - 1; }
  // Where each group's cubes start, and one past the last group's.
  const std::vector<size_t>& groupStarts() const { return starts; }
  const CubeList& allCubes() const { return cubes; }
  bool areLiterals() const { return literals; }

 private:
  std::vector<size_t> starts{0};
  CubeList cubes;
  bool literals;
};

class Cpt {
 public:
  explicit Cpt(const std::vector<Variable*>& scope) : variables(scope.data(), scope.data() + scope.size()) {}

  // Number of entries the table must have: the product of its scope's domain
  // sizes, or tooManyEntries when that exceeds the int range.
  long long maxNbCubes() const;
  static constexpr long long tooManyEntries = 1LL << 31;

  // Groups the entries, given in row-major order of the scope (the last scope
  // variable changing fastest), by equal weight, in the order of each
  // weight's first occurrence. +0.0 and -0.0 are one weight.
  void assignDistrib(const std::vector<double>& distrib);

  size_t groupCount() const { return groups; }
  double weight(size_t group) const;
  // Cubes over all groups: the entries kept, or the cubes a simplification left.
  long long cubeCount() const;
  // Bytes of the block of weights and entry groups, while the cubes are the
  // entries: what the table frees when it is emptied.
  size_t storageBytes() const { return size_t{mark} * sizeof(double) + size_t{entries} * EntryGroups::widthFor(mark); }
  // Whether the cubes are Boolean literals of the domain encoding (as the
  // -s min cover writes them) rather than global value indexes.
  bool cubesAreLiterals() const { return rewritten != nullptr && rewritten->areLiterals(); }
  // Whether the cubes are still the entries: no simplification rewrote them.
  bool cubesAreEntries() const { return rewritten == nullptr; }
  // Group `group` with its cubes, copied out.
  WeightedCube weightedCube(size_t group) const;

  // Replaces the cubes of every group by those of `cubes`, which has as many groups.
  void rewriteCubes(GroupedCubes cubes);


  bool hasRepeatedVariable() const;

  // Drops the entries holding a flagged value, and the groups left without
  // entries; returns how many entries were dropped. Only entries can be
  // dropped: this comes before any simplification.
  long long dropCubesWith(const std::vector<char>& flaggedValues);

  // Writes the global value index of each scope variable's value at `entry`
  // into `tuple`.
  void entryTuple(size_t entry, std::vector<int>& tuple) const;
  // The group of each entry, while the cubes are the entries (nothing dropped
  // has a group below groupCount()).
  EntryGroups entryGroups() const { return EntryGroups(groupBytes(), entries, mark); }

  void print() const;

  SmallArray<Variable*> variables;
  // How far from 1 a Bayesian row may sum without a warning, and a table
  // summed out by -prune over a variable.
  static constexpr double rowSumTolerance = 1e-6;

 private:
  friend class TableGroups;

  // The weight of each group, then the group of each entry while the cubes
  // are the entries, in one block: a table costs one heap block.
  std::unique_ptr<unsigned char[]> storage;
  std::unique_ptr<GroupedCubes> rewritten;  // once a simplification wrote the cubes
  uint32_t groups = 0;
  uint32_t mark = 0;  // the weights the block has room for, and the group of a dropped entry
  uint32_t entries = 0;

  void setWeight(size_t group, double weight);
  unsigned char* groupBytes() const { return storage.get() + mark * sizeof(double); }
};

// The groups of one table with their cubes gathered, for a walk over the
// tables that reuses one of these from table to table.
class TableGroups {
 public:
  void gather(const Cpt& cpt);

  size_t size() const { return cpt->groupCount(); }
  double weight(size_t group) const { return cpt->weight(group); }
  size_t cubeCount(size_t group) const { return first[group + 1] - first[group]; }
  bool cubesAreLiterals() const { return cpt->cubesAreLiterals(); }

  // Calls onCube(begin, end) with the ints of each cube of `group`, in order.
  template <class OnCube>
  void forEachCube(size_t group, OnCube onCube) {
    for (size_t k = first[group]; k < first[group + 1]; ++k) {
      if (cpt->rewritten != nullptr) {
        const CubeList::View cube = cpt->rewritten->allCubes()[k];
        onCube(cube.begin(), cube.end());
      } else {
        cpt->entryTuple(entries[k], tuple);
        onCube(tuple.data(), tuple.data() + tuple.size());
      }
    }
  }

 private:
  const Cpt* cpt = nullptr;
  std::vector<size_t> first;      // of each group's cubes, and one past the last
  std::vector<uint32_t> entries;  // the entries of the groups in group order, while cubes are entries
  std::vector<size_t> fill;       // where the next entry of each group goes, while gathering
  std::vector<int> tuple;
};
