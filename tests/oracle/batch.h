// zorbin's answers to rows of evidence (-evid-rows) on random networks,
// checked row by row against enumeration: P(e) to 1e-9 relative and every
// marginal to 1e-9 absolute, under hard evidence (a state) and soft evidence
// (a weight per state, zeros among them), unobserved cells in every
// spelling, and rows whose evidence has probability 0 (P(e) 0, marginals
// empty, the run going on). Hard rows are also checked against the single
// query of the same evidence, -evid in a file of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

struct BatchCheck {
  std::string binary;               // zorbin
  std::string query;                // "pr" or "mar"
  std::vector<std::string> engine;  // e.g. {"-engine", "circuit", "-compiler", PATH}
  std::vector<int> threads;         // each run once with -threads N
  std::uint64_t seeds = 100;
};

// What the seeds went through, for a suite to require that they reached it.
struct BatchCoverage {
  int rows = 0;            // answered and checked
  int softRows = 0;        // with a likelihood
  int impossibleRows = 0;  // evidence of probability 0
  int singleQueriesMatched = 0;
  int refused = 0;  // the engine cannot answer: magnitudes too far apart
};

// Runs the check, reporting each failing seed (a few at most) as a test failure.
BatchCoverage checkRandomBatches(const BatchCheck& check);

}  // namespace oracle
