// Exact weighted model counting of a DIMACS CNF, written for checking the
// translator's output: unit propagation, decomposition into independent
// components, a cache of component counts, and a work budget so that a test
// can tell "too hard" apart from a wrong answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "real.h"

namespace oracle {

struct Cnf {
  int numVars = 0;
  std::vector<std::vector<int>> clauses;
};

// Throws std::runtime_error when the header is missing, a literal lies
// outside 1..N, a clause is unterminated or the clause count is wrong.
Cnf parseDimacs(const std::string& text);

struct LiteralWeights {
  // Indexed by variable 1..N (entry 0 unused); 1 where the file says nothing.
  std::vector<Real> positive, negative;
  std::vector<char> listed;      // variable has at least one weight line
  std::optional<Real> constant;  // the "0 c" line
  // Listed variables: each pair w(v) + w(-v) may miss 1 by one rounding,
  // which moves a count by as much relative to its size.
  std::size_t weightedVariables = 0;
  // Sum of |w(v)| + |w(-v)| - |w(v) + w(-v)|: how far a pair of opposite
  // signs makes a count's terms cancel, and so its rounding grow.
  long double cancellation = 0.0L;
};

// "v w" / "-v w" lines and a last "0 c" line. Throws std::runtime_error on a
// literal outside 1..numVars, a literal given twice or text after "0 c".
LiteralWeights parseWeights(const std::string& text, int numVars);

// The weights of a single-file weighted CNF: "c t wmc" first, then
// "c p weight L W 0" lines among the comments. Its constant is 1, the file's
// count being the answer. Throws std::runtime_error as parseWeights does, and
// on a missing "c t wmc" or a malformed weight line.
LiteralWeights parseMccWeights(const std::string& text, int numVars);

struct CountLimits {
  double seconds = 0.0;                                // wall clock; 0 means unlimited
  std::uint64_t maxDecisions = 0;                      // 0 means unlimited
  std::size_t maxCacheEntries = std::size_t{1} << 23;  // cache is flushed beyond this
};

struct CountResult {
  bool finished = false;  // false: the budget ran out, count is meaningless
  Real count;
  std::uint64_t decisions = 0;
  std::uint64_t cacheHits = 0;
};

// Sum over all assignments of variables 1..N that satisfy every clause of the
// product of their literal weights. Variables in no clause still contribute
// w(v) + w(-v). Weights may be negative or zero; nothing is pruned on sign.
CountResult weightedModelCount(const Cnf& cnf, const LiteralWeights& weights, const CountLimits& limits = {});

}  // namespace oracle
