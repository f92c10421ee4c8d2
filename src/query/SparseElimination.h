// SparseElimination: the probability of the evidence by variable elimination
// on tables that keep their non-zero entries alone (SparseTable), for the
// networks whose best order needs dense tables beyond memory while most of
// their entries are zeros: genetic linkage networks, whose genotypes follow
// their parents' through deterministic tables, and circuits turned into
// networks. A dense entry costs 8 bytes and a sparse one 16 with its key,
// and a sparse term tens of nanoseconds where a dense entry takes a few:
// the sparse form pays where the tables are nine tenths zeros or more, and
// its tables fit where the dense ones would not.
//
// The order is the one whose products are expected to hold the fewest
// entries, of min-fill's with its restarts and of a greedy order on that
// expectation itself: each table's density (its share of non-zero
// entries), a product's the product of its tables' as if their zeros fell
// independently, and a sum over d values non-zero where any of its d terms
// is. The expectation only chooses the order and whether to try: the
// tables made are counted as they are, and a table that would take more
// than the memory allowed ends the run, answered otherwise.
//
// Arithmetic in doubles as dense elimination's: every table at the unit
// scale, its power of two into the answer, and a variable summed only when
// the products it forms stay normal doubles.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "StopRequest.h"
#include "model/Problem.h"
#include "model/ScaledProduct.h"
#include "transform/SparseTable.h"

struct SparseLimits {
  long long budgetBytes = 0;  // of the tables held at once, the one being made included
  long long maxEntries = -1;  // of any table made; -1: only the budget bounds them
  double maxWork = 0;         // entries of all the products, as expected, beyond which it is not tried
  long long maxTerms = std::numeric_limits<long long>::max();  // non-zero terms of all the products, summed as made
  int threads = 1;                                             // that a product may run on
  // The terms may reach this share of all the entries expected before the
  // rule on terms outrunning the expectation applies: 0 where a faster
  // engine may come next, as the counter does on circuits turned into
  // networks, whose non-zeros go together.
  double trustedShare = 0;
  // The terms that may run past twice the entries expected (or a quarter of
  // all those expected) before they are taken for outrunning them: early
  // products stray most.
  long long outrunSlack = 10000000;
};

struct SparseSum {
  bool answered = false;
  ScaledProduct total;         // the partition function, the problem's constant factor included
  std::string whyNot;          // when not answered
  bool overWork = false;       // not tried for its expected products alone
  bool overTerms = false;      // stopped for its terms: past the bound, or outrunning the expectation
  double zeroShare = 0;        // of the entries of the tables as given
  double expectedEntries = 0;  // of all the products, along the order chosen
  double largestDense = 0;     // entries of the largest table along it, were it dense
  long long largestTable = 0;  // entries of the largest table, of the network or made
  long long termsSummed = 0;   // non-zero terms of all the products
  double planningSeconds = 0;  // choosing the order, wall-clock
};

// The order of a network's sparse elimination and what it foresees, planned
// once for every attempt on that network, whatever their bounds.
struct SparseOrder {
  std::string whyNot;              // why there is none: empty where the order sums the network out
  double zeroShare = 0;            // of the entries of the tables as given
  double expectedEntries = 0;      // of all the products
  double largestDense = 0;         // entries of the largest table along it, were it dense
  double planningSeconds = 0;      // wall-clock
  std::vector<int> sequence;       // the variables in the order they go
  std::vector<double> expectedBy;  // per variable of the sequence, the entries expected up to its product
};

// The pass up, kept for a pass down (SparseMarginals): every table it
// multiplied, what each bucket multiplied and what it sent.
struct SparseFactor {
  SparseTable table;  // at the unit scale
  int span = 0;       // of its magnitudes, in binary orders
  int sentBy = -1;    // the bucket whose message it is; -1 for a table of the network
};

struct SparseBucket {
  int variable = -1;
  std::vector<size_t> inputs;  // the factors it multiplied
  long long message = -1;      // the factor it sent; -1 for a number, into the partition function
};

struct SparsePass {
  std::vector<SparseFactor> factors;  // a table over no variable holds no entry
  std::vector<SparseBucket> buckets;  // in the order they went
  std::vector<int> position;          // per variable id, when it went: the tables' keys follow it
  long long heldBytes = 0;            // of all the factors' tables
};

// Sums `problem` (conditioned on its evidence, its cubes its entries) out on
// sparse tables; not answered, with the reason, when the order's expected
// products exceed `limits.maxWork`, a key would exceed its bits, the
// magnitudes span too far for doubles, a table would exceed the memory, or
// the terms summed would pass `limits.maxTerms` (the expectation can be far
// below them: on 2bitcomp_5 of the 2014 competition, 3*10^7 expected took
// 33 s).
// With `kept`, every table stays, within the same budget, and the pass is
// kept there when answered. Along `planned`, the order planned for this
// problem before, where given; else planned here.
SparseSum sumBySparseElimination(const Problem& problem, const SparseLimits& limits, StopFlag stop = nullptr,
                                 SparsePass* kept = nullptr, const SparseOrder* planned = nullptr);

// The order sumBySparseElimination follows on `problem`, its candidates
// planned on up to `threads` threads (the order the same on any number).
SparseOrder planSparseElimination(const Problem& problem, int threads = 1);
