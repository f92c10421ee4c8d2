#include "Cpt.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <utility>

// The domain size at each position of a scope.
static WeightedCube::DomainSizes domainSizesOf(const std::vector<Variable*>& scope) {
  auto sizes = std::make_shared<std::vector<unsigned>>();
  sizes->reserve(scope.size());
  for (const Variable* variable : scope) sizes->push_back(variable->domainSize);
  return sizes;
}

WeightedCube::WeightedCube(double weight, const std::vector<Variable*>& scope)
    : WeightedCube(weight, domainSizesOf(scope)) {}

WeightedCube::WeightedCube(double weight, DomainSizes domainSizes)
    : weight(weight), domainSizes(std::move(domainSizes)), nbVariables(static_cast<int>(this->domainSizes->size())) {}

void WeightedCube::print() const {
  std::printf("========= %lf =========\n", weight);
  for (size_t j = 0; j < cubes.size(); ++j) {
    std::printf("%zu: ", j);
    for (int value : cubes[j]) std::printf("%d ", value);
    std::printf("\n");
  }
}

Cpt::Cpt(const std::vector<Variable*>& scope) : variables(scope), domainSizes(domainSizesOf(scope)) {}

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

// The weighted cube of each weight key seen so far: open addressing in one
// block that doubles as it fills, rather than a heap node per distinct weight.
class WeightIndex {
 public:
  // Room for `expected` weights without growing.
  explicit WeightIndex(size_t expected) {
    size_t size = 16;
    while (size < 2 * expected) size *= 2;
    rehash(size);
  }

  // The slot of `key`: its weighted cube, or nullptr for the caller to fill.
  WeightedCube*& slotOf(uint64_t key) {
    if (2 * (used + 1) > keys.size()) rehash(2 * keys.size());
    const size_t slot = find(key);
    if (cubes[slot] == nullptr) {
      keys[slot] = key;
      ++used;
    }
    return cubes[slot];
  }

 private:
  size_t find(uint64_t key) const {
    size_t slot = (key * 0x9E3779B97F4A7C15ULL) >> shift;
    while (cubes[slot] != nullptr && keys[slot] != key) slot = (slot + 1) & (keys.size() - 1);
    return slot;
  }

  // Moves every entry into a table of `size` slots, a power of two.
  void rehash(size_t size) {
    std::vector<uint64_t> oldKeys = std::move(keys);
    std::vector<WeightedCube*> oldCubes = std::move(cubes);
    keys.assign(size, 0);
    cubes.assign(size, nullptr);
    shift = 64 - __builtin_ctzll(size);
    for (size_t i = 0; i < oldKeys.size(); ++i) {
      if (oldCubes[i] == nullptr) continue;
      const size_t slot = find(oldKeys[i]);
      keys[slot] = oldKeys[i];
      cubes[slot] = oldCubes[i];
    }
  }

  std::vector<uint64_t> keys;
  std::vector<WeightedCube*> cubes;
  size_t used = 0;
  int shift = 64;  // of the hash, leaving log2(size) bits
};

}  // namespace

void Cpt::assignDistrib(const std::vector<double>& distrib) {
  const long long entryCount = maxNbCubes();
  assert(entryCount == static_cast<long long>(distrib.size()));
  if (entryCount == 0) return;

  // Sized for a table whose weights all differ, up to a point: beyond it
  // repeated weights are the rule and the index grows as it must.
  const size_t expectedWeights = static_cast<size_t>(std::min(entryCount, 1LL << 16));
  WeightIndex cubeOfWeight(expectedWeights);
  std::vector<int> counters(variables.size(), 0);
  std::vector<int> cube(variables.size());
  for (double weight : distrib) {
    WeightedCube*& weightedCube = cubeOfWeight.slotOf(weightKey(weight));
    if (weightedCube == nullptr) {
      weightedCubes.push_back(std::make_unique<WeightedCube>(weight, domainSizes));
      weightedCube = weightedCubes.back().get();
    }
    for (size_t k = 0; k < variables.size(); ++k) cube[k] = variables[k]->values[counters[k]];
    weightedCube->cubes.push_back(cube);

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
  int valueLimit = 0;
  for (const Variable* variable : variables) valueLimit = std::max(valueLimit, variable->values.limit());
  std::vector<char> flags(valueLimit, 0);
  for (auto& weightedCube : weightedCubes) weightedCube->primeImplicantReduction(flags);
}

void Cpt::print() const {
  std::printf("\nSet of Cpt's variables\n");
  for (const Variable* variable : variables) variable->print();
  std::printf("\nSet of weighted cubes\n");
  for (const auto& weightedCube : weightedCubes) weightedCube->print();
}
