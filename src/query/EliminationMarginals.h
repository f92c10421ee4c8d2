// EliminationMarginals: posterior marginals by variable elimination, passed
// up and back down. Summing the variables out one at a time in the min-fill
// order makes each variable's bucket: the tables whose first variable to go
// it is, and the tables the buckets before it made. Upward, a bucket's
// product summed over its variable goes to the bucket of the first variable
// of its scope to go next, and the roots' sums multiply into the partition
// function. Downward, from the roots, a bucket's product with what came from
// above is the joint of its variables with the evidence; its sum onto a
// child's scope, divided by what that child sent up, is what the child
// receives. Each variable's marginal is then read from its own bucket's table.
//
// Every table carries its own power of two, as in -eliminate: the values are
// kept with their largest magnitude in [0.5, 1), and tables are multiplied
// together only while their spans of magnitude add up to what normal doubles
// hold (more go through partial products, each brought back to that scale),
// so nothing non-zero vanishes. A bucket's joint on the way down may span
// more than that even so, when what comes back down is far from what went
// up: it is then made in long double, and its sums brought back to doubles
// at the unit scale, where only what lies below its largest by more than
// doubles span goes, and with it nothing a marginal can show. Division is sound where every weight is
// non-negative (a child's sum is 0 only where all its terms are); a network
// with a negative weight is left to other engines.
//
// Planning (the order, the tables made dense and laid out for it) is apart
// from answering, so that one plan serves evidence set after evidence set,
// each multiplied in as tables over one variable, which change no bucket.
#pragma once

#include <string>
#include <vector>

#include "StopRequest.h"
#include "model/Likelihood.h"
#include "model/Problem.h"
#include "model/ScaledProduct.h"
#include "transform/DenseTable.h"

struct EliminationMarginals {
  bool answered = false;
  std::string whyNot;                         // when not answered
  bool overLimit = false;                     // why: the limit on a table's entries
  bool numbers = false;                       // why: negative weights, or magnitudes too far apart
  ScaledProduct partition;                    // the partition function restricted to the evidence
  std::vector<std::vector<double>> marginal;  // per variable id; empty for one not asked for
  long long plannedProductEntries = 0;        // of every bucket's product, in the order planned
  long long largestPlanned = 0;               // entries of the largest table the order makes
  bool heldBack = false;                      // the order would make one larger than the caller's bound
  double planningSeconds = 0.0;               // the order's, wall-clock
  long long largestTable = 0;                 // entries, of a bucket's product
  long long entriesCreated = 0;               // over every product and every message
};

// A table at the unit scale: its largest magnitude in [0.5, 1), its power
// of two gone into the partition function.
struct ScaledTable {
  DenseTable dense;
  int span = 0;  // binary orders of magnitude from its largest to its smallest non-zero value
};

// A bucket of the pass up without evidence: what it multiplied and what it
// sent, which an evidence set that observes nothing below it sends again.
struct PlannedBucket {
  int variable = -1;
  std::vector<long long> inputs;  // the plan's tables by index, and -1 - b for the message of bucket b
  ScaledTable message;            // over no variable: the number it put into the partition function
  long long exponent = 0;         // the powers of two it put into the partition function
};

// What every evidence set asked of one network shares: its tables dense, at
// the unit scale and laid out in the order planned, and that order. Made
// once; read, never changed, by every answer on it, on any thread.
struct EliminationPlan {
  std::string whyNot;  // when elimination cannot answer on this network
  bool overLimit = false;
  bool numbers = false;             // why: a negative weight
  bool zero = false;                // a table is all zeros: every answer is 0
  ScaledProduct factor;             // the constant factor, the tables' powers of two and the numbers among them
  std::vector<ScaledTable> tables;  // those with a variable, their scopes in the order planned
  std::vector<int> planned;         // per variable id: its place in the order; -1 for none
  unsigned orderSeed = 0;           // of that order's ties
  long long plannedProductEntries = 0;
  long long largestPlanned = 0;        // entries of the largest table the order makes
  std::vector<PlannedBucket> buckets;  // the pass without evidence, when recorded; else every answer orders its own
};

// Plans elimination on `problem`, whose cubes must be its entries, none
// dropped. A bucket whose product would have more than `maxEntries` entries,
// products of more than `maxProductEntries` entries in all, or a negative
// weight leave the plan without an answer, saying why.
EliminationPlan planElimination(const Problem& problem, long long maxEntries, long long maxProductEntries,
                                StopFlag stop = nullptr);

// Records the pass up without evidence in `plan`, made for `problem`, so
// that each evidence set follows its buckets and sums again only those it
// changes.
void recordPassWithoutEvidence(const Problem& problem, EliminationPlan& plan, long long maxEntries,
                               StopFlag stop = nullptr);

// Answers, on the plan of `problem` (the same as planned), for the
// variables flagged in `asked` (per variable id, none pruned; empty: the
// partition function alone) under `evidence`. Each marginal
// sums to 1, unless the partition function is 0, when none is given.
// Magnitudes too far apart leave the answer out, saying why.
EliminationMarginals marginalsOnPlan(const Problem& problem, const EliminationPlan& plan, long long maxEntries,
                                     const std::vector<char>& asked, const std::vector<Likelihood>& evidence,
                                     StopFlag stop = nullptr);

// Plans and answers at once, for one evidence set already in the tables of
// `problem`. With `heldAbove` (0 or more), a plan that would make a table
// of more entries answers nothing (`heldBack`): a caller may rather
// condition.
EliminationMarginals marginalsByElimination(const Problem& problem, const std::vector<char>& asked,
                                            long long maxEntries, long long maxProductEntries, StopFlag stop = nullptr,
                                            long long heldAbove = -1);
