// The straightforward multi-valued Quine/McCluskey: every cube compared with
// every other of its pass, every prime with every tuple. The fast version in
// src/ must give exactly its cubes, in its order, with its counts.
#include "ReferenceSimplification.h"

#include <cassert>
#include <cstddef>
#include <vector>

using std::size_t;

namespace {

// One flag per global value index; the tests use small indexes.
std::vector<char> flags(1024, 0);

void setFlags(const std::vector<int>& cube, char flag) {
  for (int value : cube)
    if (value != -1) flags[value] = flag;
}

bool computeMapDiffOne(const std::vector<std::vector<int>>& list, int index,
                       std::vector<std::vector<int>>& mapDiffOne) {
  const std::vector<int>& other = list[index];
  int cpt = 0;
  int pos = -1;
  for (size_t k = 0; k < other.size() && cpt < 2; ++k) {
    if (other[k] != -1 && !flags[other[k]]) {
      ++cpt;
      pos = static_cast<int>(k);
    }
  }
  assert(cpt != 1 || pos != -1);
  if (cpt == 1) mapDiffOne[pos].push_back(index);
  return cpt != 0;
}

// Removes the first occurrence of `value`, moving the last element into its place.
void removeUnordered(std::vector<int>& list, int value) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == value) {
      list[i] = list.back();
      list.pop_back();
      return;
    }
  }
}

bool covers(const std::vector<int>& prime, const std::vector<int>& tuple) {
  for (size_t k = 0; k < prime.size(); ++k)
    if (prime[k] != -1 && prime[k] != tuple[k]) return false;
  return true;
}

}  // namespace

int referencePrimeImplicantReduction(std::vector<std::vector<int>>& cubes, const std::vector<unsigned>& domainSizes) {
  std::vector<std::vector<int>> toBeExplored = cubes;
  const std::vector<std::vector<int>> initialCubes = toBeExplored;
  std::vector<std::vector<int>> nextToBeExplored, primes;
  const int entryCount = static_cast<int>(cubes.size());

  std::vector<int> counted;  // values flagged while counting at one position
  while (!toBeExplored.empty()) {
    nextToBeExplored.clear();
    bool changed = false;
    const int passSize = static_cast<int>(toBeExplored.size());
    for (int t = 0; t < passSize; ++t) {
      std::vector<int>& current = toBeExplored[t];
      if (current.empty()) continue;
      const size_t width = current.size();
      setFlags(current, 1);
      std::vector<std::vector<int>> mapDiffOneToBeExplored(width), mapDiffOneNext(width);

      bool containedInNew = false;
      for (int o = 0; o < static_cast<int>(nextToBeExplored.size()) && !containedInNew; ++o)
        if (!nextToBeExplored[o].empty()) containedInNew = !computeMapDiffOne(nextToBeExplored, o, mapDiffOneNext);
      if (containedInNew) {
        setFlags(current, 0);
        current.clear();
        continue;
      }

      for (int j = t + 1; j < passSize; ++j) {
        if (toBeExplored[j].empty()) continue;
        bool notIn = computeMapDiffOne(toBeExplored, j, mapDiffOneToBeExplored);
        assert(notIn);
        (void)notIn;
      }

      bool merged = false;
      for (size_t l = 0; l < width; ++l) {
        const std::vector<int>& neighbours = mapDiffOneToBeExplored[l];
        const std::vector<int>& newNeighbours = mapDiffOneNext[l];
        // Reaching every value needs at least domainSize - 1 neighbours.
        if (neighbours.size() + newNeighbours.size() + 1 >= domainSizes[l]) {
          unsigned reached = current[l] != -1 ? 1 : 0;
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
            if (current[l] != -1) {
              std::vector<int> freed = current;
              freed[l] = -1;
              nextToBeExplored.push_back(std::move(freed));
              for (int index : neighbours) toBeExplored[index].clear();
            }
          }
        }
        if (current[l] != -1) flags[current[l]] = 0;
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

  referenceMakeEssential(primes, initialCubes);
  assert(toBeExplored.size() == 0);
  cubes = primes;
  return entryCount - static_cast<int>(cubes.size());
}

int referenceMakeEssential(std::vector<std::vector<int>>& primes, const std::vector<std::vector<int>>& tuples) {
  const int primeCount = static_cast<int>(primes.size());
  const int tupleCount = static_cast<int>(tuples.size());
  std::vector<bool> selected(primeCount, false);
  std::vector<bool> covered(tupleCount, false);
  std::vector<std::vector<int>> mintermsOfPrime(primeCount);
  std::vector<std::vector<int>> primesOfMinterm(tupleCount);
  for (int i = 0; i < tupleCount; ++i) {
    for (int j = 0; j < primeCount; ++j) {
      if (covers(primes[j], tuples[i])) {
        primesOfMinterm[i].push_back(j);
        mintermsOfPrime[j].push_back(i);
      }
    }
  }

  // Selects every prime that is the last candidate of an uncovered tuple.
  auto sweep = [&] {
    bool changed = false;
    for (int i = 0; i < tupleCount; ++i) {
      if (covered[i] || primesOfMinterm[i].size() != 1) continue;
      const int p = primesOfMinterm[i][0];
      selected[p] = true;
      for (int m : mintermsOfPrime[p]) {
        covered[m] = true;
        for (int q : primesOfMinterm[m])
          if (q != p) removeUnordered(mintermsOfPrime[q], m);
        primesOfMinterm[m].clear();
      }
      changed = true;
    }
    return changed;
  };

  while (true) {
    const bool changed = sweep();
    int dropped = 0;
    while (dropped < primeCount && (selected[dropped] || primes[dropped].empty())) ++dropped;
    if (dropped < primeCount) {
      for (int m : mintermsOfPrime[dropped]) removeUnordered(primesOfMinterm[m], dropped);
      primes[dropped].clear();
    } else if (!changed) {
      break;
    }
  }

  int kept = 0;
  for (int p = 0; p < primeCount; ++p) {
    if (!selected[p] || primes[p].empty()) continue;
    std::vector<int> finalCube;
    for (int value : primes[p])
      if (value != -1) finalCube.push_back(value);
    primes[kept++] = std::move(finalCube);
  }
  primes.resize(kept);
  return primeCount - kept;
}
