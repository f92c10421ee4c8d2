// SparseMarginals: the posterior marginals by elimination on sparse tables,
// for the networks mostly of zeros whose dense tables would not fit
// (SparseElimination). The pass up is sparse elimination's, every table
// kept; the pass down goes from the last bucket to the first, each making
// its joint (its tables' product with what came down to it, nothing summed)
// and summing it onto its variable, for the marginal, and onto each message
// that came up to it, divided by that message, for the bucket that sent it.
// A joint is non-zero only where each message is, so what goes down has the
// message's keys, no more. A joint beyond the memory left is made a slice
// at a time, its last variables held at each of their values in turn: the
// memory the pass up keeps leaves the largest joints of the linkage
// networks no room whole.
#pragma once

#include <string>
#include <vector>

#include "StopRequest.h"
#include "model/Problem.h"
#include "query/SparseElimination.h"

// An entry of a joint, made where the memory left holds it twice, while it
// grows: its sums onto the messages that came up hold the sums alone
// besides (SumsOnto), counted apart.
constexpr long long bytesPerJointEntry = 2 * bytesPerSparseEntry;

struct SparseMarginals {
  bool answered = false;
  SparseSum up;                               // the pass up: the partition function and its figures
  std::string whyNot;                         // when not answered
  bool overTerms = false;                     // why: the terms of a pass
  std::vector<std::vector<double>> marginal;  // per variable id; empty for one not asked for
  long long upBytes = 0;                      // of the tables the pass up kept for the pass down
  long long termsDown = 0;                    // non-zero terms of the joints made on the way down
  long long largestJoint = 0;                 // entries, of a joint or of a slice of one
  long long slicedJoints = 0;                 // joints, or slices of them, made a slice at a time
  double upSeconds = 0, downSeconds = 0;      // each pass's, wall-clock
};

// The marginals of the variables `asked` (per variable id) of `problem`
// (conditioned on its evidence) and its partition function; not answered
// where the pass up is not (for the reasons of sumBySparseElimination), or
// where a slice of a joint on the way down over its bucket's variable alone
// would take more than the memory left, its terms pass `limits.maxTerms`,
// or its magnitudes span too far for doubles.
// The pass up follows `planned` where given, as sumBySparseElimination does.
SparseMarginals marginalsBySparseElimination(const Problem& problem, const std::vector<char>& asked,
                                             const SparseLimits& limits, StopFlag stop = nullptr,
                                             const SparseOrder* planned = nullptr);
