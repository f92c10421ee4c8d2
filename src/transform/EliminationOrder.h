// EliminationOrder: which variable variable elimination sums out next. It
// keeps the interaction graph of the tables (two variables are neighbours
// when a table lists both), in which summing a variable out joins its
// neighbours into one table, and so into a clique. Greedily, the next
// variable is the one whose elimination adds the fewest edges (min-fill);
// ties go to the smaller table, then to the lower id, or, for a restart, to
// a fixed pseudo-random rank of each variable. Only a variable whose
// table would have at most a given number of entries qualifies. (Min-fill
// sums out more of the 2014 competition's networks within a given table size
// than picking the smallest table first, and makes fewer entries on the way.)
//
// The scores stay exact as the graph changes: an elimination changes the
// neighbourhood of the eliminated variable's neighbours only, whose scores are
// computed again, and lowers by one the fill of every other variable next to
// both ends of an added edge.
#pragma once

#include <set>
#include <tuple>
#include <vector>

// Restarts with ties broken otherwise (seeds 1, 2, ...) find orders that
// make far fewer entries where min-fill's ties abound: on the 2014
// competition's networks, the best of 8 orders made half the entries in all
// on Grids_15 (largest table 2^28 rather than 2^29) and linkage_21, 26 times
// fewer on linkage_26 and 8,600 times fewer on linkage_11. A plan runs the order on
// the scopes with each seed in turn, the first (seed 0) the plain one,
// while the orders' work, counted in the graph's steps so that the choice
// is the same on every machine, stays within restartWork; a dense graph
// whose one order costs more gets no restart.
constexpr unsigned orderRestarts = 8;
constexpr long long restartWork = 100000000;

// The best of the restarts: planOf(seed) gives a plan with its order's
// `work`, better(a, b) whether plan a beats plan b. Each restart is taken
// to cost what the first order did.
template <typename PlanOf, typename Better>
auto bestOfRestarts(PlanOf planOf, Better better) {
  auto best = planOf(0u);
  const long long firstWork = best.work;
  for (unsigned seed = 1; seed < orderRestarts && (seed + 1) * firstWork <= restartWork; ++seed) {
    auto restart = planOf(seed);
    if (better(restart, best)) best = std::move(restart);
  }
  return best;
}

// `total` entries and `more`, saturating at 2^62, beyond any table.
long long addEntries(long long total, long long more);

class EliminationOrder {
 public:
  // The graph of the tables of `scopes` (variable ids) over variables of
  // `domainSizes`, of which those flagged in `candidates` may be eliminated,
  // when the table they create has at most `maxEntries` entries. Ties of
  // min-fill and size go to the lower id with `tieSeed` 0, else to a rank
  // drawn from it.
  EliminationOrder(const std::vector<int>& domainSizes, const std::vector<std::vector<int>>& scopes,
                   const std::vector<char>& candidates, long long maxEntries, unsigned tieSeed = 0);

  // The graph's steps taken so far (pairs of neighbours looked at).
  long long work() const { return steps; }

  // The best variable that qualifies, or -1 when none does.
  int next() const;
  // Sums `variable` out of the graph: its neighbours become a clique.
  void eliminate(int variable);
  // Keeps `variable` from qualifying until its neighbourhood changes.
  void block(int variable);
  bool isBlocked(int variable) const { return blocked[variable] != 0; }
  long long domainSize(int variable) const { return domains[variable]; }
  // Whether `variable` may be eliminated and has not been.
  bool isCandidate(int variable) const { return candidate[variable] != 0; }

  // The current neighbours of `variable`, in increasing order: the scope of
  // the table its elimination creates.
  const std::vector<int>& neighbours(int variable) const { return adjacent[variable]; }
  // Entries of the table that eliminating `variable` creates now, or more
  // than any table can have.
  long long createdEntries(int variable) const { return sizes[variable]; }
  // Entries of the product that eliminating `variable` sums out now: the
  // created table's times its values (an empty domain counting one),
  // saturating as addEntries does.
  long long productEntries(int variable) const;
  // Edges that eliminating `variable` would add now, when it fits the limit.
  long long fill(int variable) const { return fills[variable]; }

 private:
  using Key = std::tuple<long long, long long, unsigned long long, int>;  // fill, size, rank, id

  std::vector<long long> domains;
  std::vector<std::vector<int>> adjacent;
  std::vector<long long> sizes, fills;
  std::vector<char> candidate, blocked;
  std::vector<unsigned long long> ranks;  // of each variable, for ties; all 0 for the plain order
  long long steps = 0;
  std::vector<Key> queued;  // the key of each variable in the queue
  std::set<Key> queue;      // the variables that qualify, best first
  long long maxEntries;

  bool areAdjacent(int a, int b) const;
  // Computes the size and, when it fits, the fill of `variable`, and queues it if it qualifies.
  void rescore(int variable);
  void requeue(int variable);
  void dequeue(int variable);
};
