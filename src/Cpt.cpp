#include "Cpt.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

std::vector<char> WeightedCube::markedCurrentCube;

CubeList::View CubeList::operator[](size_t i) const {
  const size_t first = starts.empty() ? i * width : starts[i];
  const size_t last = starts.empty() ? first + width : i + 1 < count ? starts[i + 1] : values.size();
  return View(values.data() + first, values.data() + last);
}

void CubeList::push_back(const int* first, const int* last) {
  const size_t length = last - first;
  if (count == 0 && starts.empty()) width = length;
  if (starts.empty() && length != width) {
    starts.reserve(count + 1);
    for (size_t i = 0; i < count; ++i) starts.push_back(i * width);
  }
  if (!starts.empty() || length != width) starts.push_back(values.size());
  values.insert(values.end(), first, last);
  ++count;
}

void CubeList::clear() {
  values.clear();
  starts.clear();
  width = 0;
  count = 0;
}

std::vector<std::vector<int>> CubeList::toVectors() const {
  std::vector<std::vector<int>> result;
  result.reserve(count);
  for (View cube : *this) result.emplace_back(cube.begin(), cube.end());
  return result;
}

void CubeList::assign(const std::vector<std::vector<int>>& cubes) {
  clear();
  for (const auto& cube : cubes) push_back(cube);
}

WeightedCube::WeightedCube(double weight, const std::vector<Variable*>& scope)
    : weight(weight), nbVariables(static_cast<int>(scope.size())) {
  domainSizes.reserve(scope.size());
  for (const Variable* variable : scope) domainSizes.push_back(variable->domainSize);
  if (markedCurrentCube.size() < static_cast<size_t>(Variable::globalIdxValue))
    markedCurrentCube.resize(Variable::globalIdxValue, 0);
}

void WeightedCube::print() const {
  std::printf("========= %lf =========\n", weight);
  for (size_t j = 0; j < cubes.size(); ++j) {
    std::printf("%zu: ", j);
    for (int value : cubes[j]) std::printf("%d ", value);
    std::printf("\n");
  }
}

Cpt::Cpt(const std::vector<Variable*>& scope) : variables(scope) {}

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

void Cpt::assignDistrib(const std::vector<double>& distrib) {
  const long long entryCount = maxNbCubes();
  assert(entryCount == static_cast<long long>(distrib.size()));
  if (entryCount == 0) return;

  std::unordered_map<uint64_t, WeightedCube*> cubeOfWeight;
  std::vector<int> counters(variables.size(), 0);
  std::vector<int> cube(variables.size());
  for (double weight : distrib) {
    auto [slot, isNew] = cubeOfWeight.try_emplace(weightKey(weight), nullptr);
    if (isNew) {
      weightedCubes.push_back(std::make_unique<WeightedCube>(weight, variables));
      slot->second = weightedCubes.back().get();
    }
    for (size_t k = 0; k < variables.size(); ++k) cube[k] = variables[k]->values[counters[k]];
    slot->second->cubes.push_back(cube);

    // Odometer over the scope, the last position turning fastest.
    for (size_t k = variables.size(); k-- > 0;) {
      if (++counters[k] < variables[k]->domainSize) break;
      counters[k] = 0;
    }
  }
}

bool Cpt::hasRepeatedVariable() const {
  for (size_t i = 0; i < variables.size(); ++i)
    for (size_t j = i + 1; j < variables.size(); ++j)
      if (variables[i] == variables[j]) return true;
  return false;
}

long long Cpt::dropCubesWith(const std::vector<char>& flaggedValues) {
  long long dropped = 0;
  for (auto& weightedCube : weightedCubes) {
    CubeList kept;
    for (CubeList::View cube : weightedCube->cubes)
      if (std::none_of(cube.begin(), cube.end(), [&](int value) { return flaggedValues[value] != 0; }))
        kept.push_back(cube.begin(), cube.end());
    dropped += weightedCube->cubes.size() - kept.size();
    weightedCube->cubes = std::move(kept);
  }
  // A weighted cube left without cubes would read as one that holds everywhere.
  weightedCubes.erase(std::remove_if(weightedCubes.begin(), weightedCubes.end(),
                                     [](const auto& weightedCube) { return weightedCube->cubes.empty(); }),
                      weightedCubes.end());
  return dropped;
}

void Cpt::simplify() {
  if (hasRepeatedVariable()) return;
  for (auto& weightedCube : weightedCubes) weightedCube->primeImplicantReduction();
}

void Cpt::print() const {
  std::printf("\nSet of Cpt's variables\n");
  for (const Variable* variable : variables) variable->print();
  std::printf("\nSet of weighted cubes\n");
  for (const auto& weightedCube : weightedCubes) weightedCube->print();
}

// ---------------------------------------------------------------------------
// Multi-valued Quine/McCluskey. Working cubes have one entry per scope
// position, -1 where the variable is free; a removed cube is an empty vector,
// so indexes into a list stay valid while cubes are cleared.

static void setFlags(const std::vector<int>& cube, char flag) {
  for (int value : cube)
    if (value != -1) WeightedCube::markedCurrentCube[value] = flag;
}

bool WeightedCube::computeMapDiffOne(const std::vector<std::vector<int>>& list, int index,
                                     std::vector<std::vector<int>>& mapDiffOne) {
  const std::vector<int>& other = list[index];
  int cpt = 0;
  int pos = -1;
  for (size_t k = 0; k < other.size() && cpt < 2; ++k) {
    if (other[k] != -1 && !markedCurrentCube[other[k]]) {
      ++cpt;
      pos = static_cast<int>(k);
    }
  }
  assert(cpt != 1 || pos != -1);
  if (cpt == 1) mapDiffOne[pos].push_back(index);
  return cpt != 0;
}

int WeightedCube::primeImplicantReduction() {
  std::vector<std::vector<int>> toBeExplored = cubes.toVectors();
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
        if (!nextToBeExplored[o].empty())
          containedInNew = !computeMapDiffOne(nextToBeExplored, o, mapDiffOneNext);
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
            if (!markedCurrentCube[value]) {
              markedCurrentCube[value] = 1;
              counted.push_back(value);
              ++reached;
            }
          };
          for (int index : neighbours) count(toBeExplored[index][l]);
          for (int index : newNeighbours) count(nextToBeExplored[index][l]);
          for (int value : counted) markedCurrentCube[value] = 0;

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
        if (current[l] != -1) markedCurrentCube[current[l]] = 0;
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
  cubes.assign(primes);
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

static bool covers(const std::vector<int>& prime, const std::vector<int>& tuple) {
  for (size_t k = 0; k < prime.size(); ++k)
    if (prime[k] != -1 && prime[k] != tuple[k]) return false;
  return true;
}

int WeightedCube::makeEssential(std::vector<std::vector<int>>& primes,
                                const std::vector<std::vector<int>>& tuples) {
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
