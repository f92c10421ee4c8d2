/*
 * Maintains the interaction graph of the tables' variables and serves, from an ordered queue, the
 * candidate whose elimination adds the fewest edges, then makes the smallest table, then has the
 * lowest rank and id. The constructor builds sorted, symmetric neighbour lists and scores every
 * variable. A caller takes the front with next(), then must call eliminate() or block() on it, or
 * next() gives the same variable again. Eliminating joins the neighbours into a clique and updates
 * just the scores this changes.
 */
#include "transform/EliminationOrder.h"

#include <algorithm>
#include <cassert>

namespace {

// Larger than any table: Cpt counts below 2^31 entries.
constexpr long long beyondAnyTable = 1LL << 62;

// splitmix64: a well-mixed rank from a seed and a variable.
unsigned long long rank(unsigned seed, size_t variable) {
  // The seed takes the upper 32 bits, so different pairs of seed and id start from different
  // values.
  unsigned long long z = (static_cast<unsigned long long>(seed) << 32) + variable + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

EliminationOrder::EliminationOrder(const std::vector<int>& domainSizes, const std::vector<std::vector<int>>& scopes,
                                   const std::vector<char>& candidates, long long maxEntries, unsigned tieSeed)
    : domains(domainSizes.begin(), domainSizes.end()),
      adjacent(domainSizes.size()),
      sizes(domainSizes.size(), 0),
      fills(domainSizes.size(), 0),
      candidate(candidates),
      blocked(domainSizes.size(), 0),
      ranks(domainSizes.size(), 0),
      queued(domainSizes.size(), Key{-1, -1, 0, -1}),
      maxEntries(maxEntries) {
  // With seed 0 all ranks stay 0 and ties fall to the lower id.
  if (tieSeed != 0)
    for (size_t variable = 0; variable < ranks.size(); ++variable) ranks[variable] = rank(tieSeed, variable);
  for (const std::vector<int>& scope : scopes)
    for (int a : scope)
      for (int b : scope)
        if (a != b) adjacent[a].push_back(b);
  // Binary searches and sorted inserts below rely on lists being ascending without duplicates.
  for (std::vector<int>& list : adjacent) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  for (size_t variable = 0; variable < adjacent.size(); ++variable) rescore(static_cast<int>(variable));
}

// Saturating sum: comparing with the room left, rather than adding first, avoids overflow.
long long addEntries(long long total, long long more) {
  return more >= beyondAnyTable - total ? beyondAnyTable : total + more;
}

long long EliminationOrder::productEntries(int variable) const {
  const long long values = std::max(domains[variable], 1LL);
  return sizes[variable] >= beyondAnyTable / values ? beyondAnyTable : sizes[variable] * values;
}

int EliminationOrder::next() const { return queue.empty() ? -1 : std::get<3>(*queue.begin()); }

bool EliminationOrder::areAdjacent(int a, int b) const {
  return std::binary_search(adjacent[a].begin(), adjacent[a].end(), b);
}

// Erases by the key stored at insertion, so fills and sizes may change before the call.
void EliminationOrder::dequeue(int variable) {
  if (std::get<3>(queued[variable]) < 0) return;
  queue.erase(queued[variable]);
  queued[variable] = Key{-1, -1, 0, -1};
}

void EliminationOrder::requeue(int variable) {
  dequeue(variable);
  if (!candidate[variable] || blocked[variable] || sizes[variable] > maxEntries) return;
  queued[variable] = Key{fills[variable], sizes[variable], ranks[variable], variable};
  queue.insert(queued[variable]);
}

// Recomputes both scores from the neighbour lists. Neighbours of sizes 2, 3 and 4 give a table of
// 24 entries; if just one pair of the three is adjacent, the fill is 2.
void EliminationOrder::rescore(int variable) {
  long long size = 1;
  for (int other : adjacent[variable])
    size = domains[other] > 0 && size > beyondAnyTable / domains[other] ? beyondAnyTable : size * domains[other];
  sizes[variable] = size;
  fills[variable] = 0;
  // Only a variable that fits the limit can be picked: the fill of the others is not needed.
  if (size <= maxEntries) {
    const std::vector<int>& around = adjacent[variable];
    steps += static_cast<long long>(around.size() * around.size() / 2);
    for (size_t i = 0; i < around.size(); ++i)
      for (size_t j = i + 1; j < around.size(); ++j) fills[variable] += !areAdjacent(around[i], around[j]);
  }
  requeue(variable);
}

void EliminationOrder::block(int variable) {
  blocked[variable] = 1;
  dequeue(variable);
}

void EliminationOrder::eliminate(int variable) {
  dequeue(variable);
  candidate[variable] = 0;
  // Taken out first, as the loops below edit the lists; a moved-from vector has unspecified
  // contents, hence the clear.
  const std::vector<int> around = std::move(adjacent[variable]);
  adjacent[variable].clear();
  for (int other : around) {
    std::vector<int>& list = adjacent[other];
    list.erase(std::lower_bound(list.begin(), list.end(), variable));
  }
  std::vector<std::pair<int, int>> added;
  steps += static_cast<long long>(around.size() * around.size() / 2);
  for (size_t i = 0; i < around.size(); ++i)
    for (size_t j = i + 1; j < around.size(); ++j) {
      const int a = around[i], b = around[j];
      if (areAdjacent(a, b)) continue;
      adjacent[a].insert(std::lower_bound(adjacent[a].begin(), adjacent[a].end(), b), b);
      adjacent[b].insert(std::lower_bound(adjacent[b].begin(), adjacent[b].end(), a), a);
      added.emplace_back(a, b);
    }
  // A variable outside the clique keeps its neighbours; each added edge
  // between two of them is one fill edge fewer.
  std::vector<int> common;
  for (const auto& [a, b] : added) {
    common.clear();
    std::set_intersection(adjacent[a].begin(), adjacent[a].end(), adjacent[b].begin(), adjacent[b].end(),
                          std::back_inserter(common));
    for (int other : common) {
      // Clique members are rescored in full below, and an oversized variable has no fill counted
      // to decrement.
      if (std::binary_search(around.begin(), around.end(), other) || sizes[other] > maxEntries) continue;
      --fills[other];
      requeue(other);
    }
  }
  for (int other : around) {
    // A neighbour's tables have changed, so a blocked one may be tried again; the flag must clear
    // before rescore() requeues it.
    blocked[other] = 0;
    rescore(other);
  }
}
