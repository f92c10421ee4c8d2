// PrimeImplicants: the multi-valued Quine/McCluskey simplification of the
// cubes of one group (the -s prime option). Working cubes have one entry per scope
// position, -1 where the variable is free; a removed cube is an empty vector,
// so indexes into a list stay valid while cubes are cleared.
//
// The cubes that matter to a cube c are few and of known shapes: those that
// differ from it at a single position, and those that contain it. All cubes
// of a pass have the same number of free positions, and those the pass makes
// have one more, so each of these shapes is c with one, two or three entries
// changed to "free" or to "any value". They are found by hashing cubes with
// such entries masked, instead of comparing c with every cube: a pass costs
// about (cubes × positions²) rather than cubes².
#include "transform/PrimeImplicants.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int freeEntry = -1;
constexpr int maskedEntry = -2;  // "any value" in a lookup key

// A cube's hash is the sum of one pseudo-random key per (position, entry), so
// that changing an entry changes the hash by a difference of two keys.
uint64_t entryKey(size_t position, int entry) {
  uint64_t x = (static_cast<uint64_t>(position) << 32) ^ static_cast<uint32_t>(entry);
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

uint64_t cubeHash(const std::vector<int>& cube) {
  uint64_t hash = 0;
  for (size_t k = 0; k < cube.size(); ++k) hash += entryKey(k, cube[k]);
  return hash;
}

// The hash of `hash`'s cube with its entry at `position` changed from `from` to `to`.
uint64_t rehash(uint64_t hash, size_t position, int from, int to) {
  return hash - entryKey(position, from) + entryKey(position, to);
}

// Cubes of a list by hash, and by hash with one fixed position masked.
// Entries are kept in a sorted array when the list is complete before the
// first look-up, in a hash table when it grows between look-ups.
template <class Entries>
class CubeIndex {
 public:
  void add(const std::vector<int>& cube, int index) {
    const uint64_t hash = cubeHash(cube);
    insert(exact, hash, index);
    for (size_t k = 0; k < cube.size(); ++k)
      if (cube[k] != freeEntry) insert(masked, rehash(hash, k, cube[k], maskedEntry), index);
  }
  void clear() {
    exact.clear();
    masked.clear();
  }
  // Makes the entries added so far ready for look-ups.
  void seal() {
    if constexpr (!isHashTable) {
      std::sort(exact.begin(), exact.end());
      std::sort(masked.begin(), masked.end());
    }
  }
  template <class Visit>
  void withExact(uint64_t hash, Visit visit) const {
    visitAll(exact, hash, visit);
  }
  template <class Visit>
  void withMasked(uint64_t hash, Visit visit) const {
    visitAll(masked, hash, visit);
  }

 private:
  static constexpr bool isHashTable = std::is_same_v<Entries, std::unordered_multimap<uint64_t, int>>;

  static void insert(Entries& entries, uint64_t hash, int index) {
    if constexpr (isHashTable)
      entries.emplace(hash, index);
    else
      entries.emplace_back(hash, index);
  }
  template <class Visit>
  static void visitAll(const Entries& entries, uint64_t hash, Visit visit) {
    if constexpr (isHashTable) {
      for (auto [it, end] = entries.equal_range(hash); it != end; ++it) visit(it->second);
    } else {
      auto it = std::lower_bound(entries.begin(), entries.end(), std::pair<uint64_t, int>(hash, INT_MIN));
      for (; it != entries.end() && it->first == hash; ++it) visit(it->second);
    }
  }

  Entries exact, masked;
};

using SealedCubeIndex = CubeIndex<std::vector<std::pair<uint64_t, int>>>;
using GrowingCubeIndex = CubeIndex<std::unordered_multimap<uint64_t, int>>;

void setFlags(const std::vector<int>& cube, char flag, std::vector<char>& flags) {
  for (int value : cube)
    if (value != freeEntry) flags[value] = flag;
}

// Compares cube `index` of `list` with the current cube, whose values are
// set in `flags`. Records the index under the position of a single
// difference; returns false when the compared cube contains the current one.
bool computeMapDiffOne(const std::vector<std::vector<int>>& list, int index, std::vector<std::vector<int>>& mapDiffOne,
                       const std::vector<char>& flags) {
  const std::vector<int>& other = list[index];
  int cpt = 0;
  int pos = -1;
  for (size_t k = 0; k < other.size() && cpt < 2; ++k) {
    if (other[k] != freeEntry && !flags[other[k]]) {
      ++cpt;
      pos = static_cast<int>(k);
    }
  }
  assert(cpt != 1 || pos != -1);
  if (cpt == 1) mapDiffOne[pos].push_back(index);
  return cpt != 0;
}

}  // namespace

int reduceToPrimeImplicants(std::vector<std::vector<int>>& cubes, const std::vector<unsigned>& domainSizes,
                            std::vector<char>& flags) {
  std::vector<std::vector<int>> toBeExplored = cubes;
  const std::vector<std::vector<int>> initialCubes = toBeExplored;
  std::vector<std::vector<int>> nextToBeExplored, primes;
  const int entryCount = static_cast<int>(cubes.size());

  SealedCubeIndex laterIndex;
  GrowingCubeIndex nextIndex;
  std::vector<int> counted;  // values flagged while counting at one position
  std::vector<size_t> fixed, freed;
  while (!toBeExplored.empty()) {
    nextToBeExplored.clear();
    nextIndex.clear();
    laterIndex.clear();
    for (size_t j = 0; j < toBeExplored.size(); ++j)
      if (!toBeExplored[j].empty()) laterIndex.add(toBeExplored[j], static_cast<int>(j));
    laterIndex.seal();
    bool changed = false;
    const int passSize = static_cast<int>(toBeExplored.size());
    for (int t = 0; t < passSize; ++t) {
      std::vector<int>& current = toBeExplored[t];
      if (current.empty()) continue;
      const size_t width = current.size();
      const uint64_t hash = cubeHash(current);
      fixed.clear();
      freed.clear();
      for (size_t k = 0; k < width; ++k) (current[k] == freeEntry ? freed : fixed).push_back(k);
      setFlags(current, 1, flags);
      std::vector<std::vector<int>> mapDiffOneToBeExplored(width), mapDiffOneNext(width);

      // A new cube contains the current one when it is the current one with
      // one fixed position freed.
      bool containedInNew = false;
      for (size_t m : fixed)
        nextIndex.withExact(rehash(hash, m, current[m], freeEntry), [&](int o) {
          if (!computeMapDiffOne(nextToBeExplored, o, mapDiffOneNext, flags)) containedInNew = true;
        });
      if (containedInNew) {
        setFlags(current, 0, flags);
        current.clear();
        continue;
      }

      // Neighbours differing at one position l only. Among the new cubes
      // (one more free position): l fixed here and one other fixed position
      // freed there, or l free here and two fixed positions freed there.
      // Among the later cubes of the pass: l fixed here and agreeing
      // elsewhere, or l free here and one fixed position freed there.
      const auto collectNew = [&](uint64_t key) {
        nextIndex.withMasked(key, [&](int o) { computeMapDiffOne(nextToBeExplored, o, mapDiffOneNext, flags); });
      };
      const auto collectLater = [&](uint64_t key) {
        laterIndex.withMasked(key, [&](int j) {
          if (j <= t || toBeExplored[j].empty()) return;
          bool notIn = computeMapDiffOne(toBeExplored, j, mapDiffOneToBeExplored, flags);
          assert(notIn);
          (void)notIn;
        });
      };
      for (size_t l = 0; l < width; ++l) {
        const uint64_t maskedHash = rehash(hash, l, current[l], maskedEntry);
        if (current[l] != freeEntry) {
          collectLater(maskedHash);
          for (size_t m : fixed)
            if (m != l) collectNew(rehash(maskedHash, m, current[m], freeEntry));
        } else {
          for (size_t a = 0; a < fixed.size(); ++a) {
            const uint64_t oneFreed = rehash(maskedHash, fixed[a], current[fixed[a]], freeEntry);
            collectLater(oneFreed);
            for (size_t b = a + 1; b < fixed.size(); ++b)
              collectNew(rehash(oneFreed, fixed[b], current[fixed[b]], freeEntry));
          }
        }
      }

      bool merged = false;
      for (size_t l = 0; l < width; ++l) {
        const std::vector<int>& neighbours = mapDiffOneToBeExplored[l];
        const std::vector<int>& newNeighbours = mapDiffOneNext[l];
        // Reaching every value needs at least domainSize - 1 neighbours.
        if (neighbours.size() + newNeighbours.size() + 1 >= domainSizes[l]) {
          unsigned reached = current[l] != freeEntry ? 1 : 0;
          counted.clear();
          auto count = [&](int value) {
            if (!flags[value]) {
              flags[value] = 1;
              counted.push_back(value);
              ++reached;
            }
          };
          for (int index : neighbours) count(toBeExplored[index][l]);
          for (int index : newNeighbours) count(nextToBeExplored[index][l]);
          for (int value : counted) flags[value] = 0;

          if (reached == domainSizes[l]) {
            merged = true;
            if (current[l] != freeEntry) {
              std::vector<int> freedCube = current;
              freedCube[l] = freeEntry;
              nextIndex.add(freedCube, static_cast<int>(nextToBeExplored.size()));
              nextToBeExplored.push_back(std::move(freedCube));
              for (int index : neighbours) toBeExplored[index].clear();
            }
          }
        }
        if (current[l] != freeEntry) flags[current[l]] = 0;
      }

      if (merged) {
        changed = true;
        current.clear();
      } else {
        primes.push_back(current);
      }
    }
    toBeExplored.swap(nextToBeExplored);
    if (!changed) break;
  }

  makeEssential(primes, initialCubes);
  assert(toBeExplored.size() == 0);
  cubes = std::move(primes);
  return entryCount - static_cast<int>(cubes.size());
}

// Removes the first occurrence of `value`, moving the last element into its place.
static void removeUnordered(std::vector<int>& list, int value) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == value) {
      list[i] = list.back();
      list.pop_back();
      return;
    }
  }
}

int makeEssential(std::vector<std::vector<int>>& primes, const std::vector<std::vector<int>>& tuples) {
  const int primeCount = static_cast<int>(primes.size());
  const int tupleCount = static_cast<int>(tuples.size());
  std::vector<bool> selected(primeCount, false);
  std::vector<bool> covered(tupleCount, false);
  std::vector<std::vector<int>> mintermsOfPrime(primeCount);
  std::vector<std::vector<int>> primesOfMinterm(tupleCount);

  // The tuples a prime covers are found by filling its free positions with
  // every value that the tuples hold there and looking the result up, so the
  // cross-index costs what it holds, not primes × tuples.
  std::unordered_multimap<uint64_t, int> tupleByHash;
  std::vector<std::vector<int>> valuesAt(tupleCount > 0 ? tuples[0].size() : 0);
  for (int i = 0; i < tupleCount; ++i) {
    tupleByHash.emplace(cubeHash(tuples[i]), i);
    for (size_t k = 0; k < valuesAt.size(); ++k) valuesAt[k].push_back(tuples[i][k]);
  }
  for (auto& values : valuesAt) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
  }
  std::vector<size_t> freePositions, choice;
  for (int j = 0; j < primeCount; ++j) {
    std::vector<int> tuple = primes[j];
    if (tuple.size() != valuesAt.size()) continue;
    freePositions.clear();
    for (size_t k = 0; k < tuple.size(); ++k)
      if (tuple[k] == freeEntry) freePositions.push_back(k);
    choice.assign(freePositions.size(), 0);
    for (bool more = true; more;) {
      for (size_t f = 0; f < freePositions.size(); ++f) tuple[freePositions[f]] = valuesAt[freePositions[f]][choice[f]];
      for (auto [it, end] = tupleByHash.equal_range(cubeHash(tuple)); it != end; ++it) {
        if (tuples[it->second] != tuple) continue;
        primesOfMinterm[it->second].push_back(j);
        mintermsOfPrime[j].push_back(it->second);
      }
      // Next choice of values, like an odometer.
      more = false;
      for (size_t f = freePositions.size(); f-- > 0;) {
        if (++choice[f] < valuesAt[freePositions[f]].size()) {
          more = true;
          break;
        }
        choice[f] = 0;
      }
    }
  }

  // Selecting a prime never changes the candidates of an uncovered tuple, so
  // the primes selected in one sweep do not depend on the order of the
  // tuples: only the tuples that a drop has left with a single candidate
  // need a visit. Covered tuples stay in the lists of the primes and are
  // skipped where they would matter.
  std::vector<int> singles;
  for (int i = 0; i < tupleCount; ++i)
    if (primesOfMinterm[i].size() == 1) singles.push_back(i);
  int undecided = 0;  // no prime below it is undecided
  while (true) {
    bool changed = false;
    while (!singles.empty()) {
      const int i = singles.back();
      singles.pop_back();
      if (covered[i] || primesOfMinterm[i].size() != 1) continue;
      const int p = primesOfMinterm[i][0];
      selected[p] = true;
      for (int m : mintermsOfPrime[p]) {
        covered[m] = true;
        primesOfMinterm[m].clear();
      }
      changed = true;
    }
    while (undecided < primeCount && (selected[undecided] || primes[undecided].empty())) ++undecided;
    if (undecided < primeCount) {
      for (int m : mintermsOfPrime[undecided]) {
        if (covered[m]) continue;
        removeUnordered(primesOfMinterm[m], undecided);
        if (primesOfMinterm[m].size() == 1) singles.push_back(m);
      }
      primes[undecided].clear();
    } else if (!changed) {
      break;
    }
  }

  int kept = 0;
  for (int p = 0; p < primeCount; ++p) {
    if (!selected[p] || primes[p].empty()) continue;
    std::vector<int> finalCube;
    for (int value : primes[p])
      if (value != freeEntry) finalCube.push_back(value);
    primes[kept++] = std::move(finalCube);
  }
  primes.resize(kept);
  return primeCount - kept;
}

void simplifyIntoPrimeImplicants(Cpt& cpt) {
  assert(cpt.cubesAreEntries());
  if (cpt.hasRepeatedVariable()) return;
  int valueLimit = 0;
  std::vector<unsigned> domainSizes;
  for (const Variable* variable : cpt.variables) {
    valueLimit = std::max(valueLimit, variable->values.limit());
    domainSizes.push_back(variable->domainSize);
  }
  std::vector<char> flags(valueLimit, 0);
  TableGroups groups;
  groups.gather(cpt);
  GroupedCubes primes(false);
  std::vector<std::vector<int>> cubes;
  for (size_t group = 0; group < groups.size(); ++group) {
    cubes.clear();
    groups.forEachCube(group, [&](const int* first, const int* last) { cubes.emplace_back(first, last); });
    reduceToPrimeImplicants(cubes, domainSizes, flags);
    for (const std::vector<int>& cube : cubes) primes.push_back(cube);
    primes.endGroup();
  }
  cpt.rewriteCubes(std::move(primes));
}
