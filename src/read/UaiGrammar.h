// UaiGrammar: a network in the UAI text format (header, domain sizes,
// scopes, then the entries of each table), read in the format's order into a
// Problem. Doubtful but valid entries are noted as warnings on the way. Lines
// that begin with '#' are comments, as aGrUM writes them: no UAI token begins
// with '#', so such a line cannot be data.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Error.h"
#include "model/Problem.h"
#include "read/EntryCheck.h"
#include "read/Tokenizer.h"

// Skips blanks and '#' comment lines up to the next token; returns its offset.
// A '#' after a token on its line is refused: only whole lines are comments.
template <class Buffer>
long long uaiToken(Buffer& in, bool atLineStart = false) {
  for (;; ++in) {
    if (*in == '#') {
      if (!atLineStart) failAt(in.offset(), "PARSE ERROR! A '#' comment must take a whole line");
      while (*in != endOfInput && *in != '\n') ++in;
    }
    if (*in == '\n') {
      atLineStart = true;
    } else if (!isBlank(*in)) {
      return in.offset();
    }
  }
}

template <class Buffer, class ProblemType>
void parse_uai(Buffer& in, ProblemType& problem) {
  uaiToken(in, true);
  if (*in == endOfInput) unexpectedChar(in);
  const auto headerError = [&in] {
    throw Failure(ExitStatus::headerError,
                  "Our soft only tackles MARKOV and BAYES format: see the UAI webpage competion for more details",
                  in.offset());
  };
  if (*in != 'M' && *in != 'B') headerError();
  if (*in == 'M' && !eagerMatch(in, "MARKOV")) headerError();
  const bool bayes = *in == 'B';
  if (bayes && !eagerMatch(in, "BAYES")) headerError();
  problem.bayesian = bayes;

  uaiToken(in);
  const int variableCount = parseInt(in);
  long long valueCount = problem.valueCount();
  for (int i = 0; i < variableCount; ++i) {
    const long long start = uaiToken(in);
    const int domainSize = parseInt(in);
    if (domainSize < 0) failAt(start, "PARSE ERROR! Domain size of variable %d is negative: %d", i, domainSize);
    valueCount += domainSize;
    if (valueCount > INT_MAX) failAt(start, "PARSE ERROR! The domain sizes add up to more than %d values", INT_MAX);
    problem.addVariable(domainSize);
  }

  uaiToken(in);
  const int tableCount = parseInt(in);
  std::vector<int> scope;
  for (int t = 0; t < tableCount; ++t) {
    uaiToken(in);
    const int scopeSize = parseInt(in);
    scope.clear();
    for (int k = 0; k < scopeSize; ++k) {
      const long long start = uaiToken(in);
      const int position = parseInt(in);
      if (position < 0 || position >= static_cast<int>(problem.variables.size()))
        failAt(start, "PARSE ERROR! Table %d: variable %d is not declared (variables are 0..%d)", t, position,
               static_cast<int>(problem.variables.size()) - 1);
      scope.push_back(position);
    }
    problem.addNewCpt(scope);
    if (problem.cpts.back().maxNbCubes() == Cpt::tooManyEntries)
      failAt(in.offset(), "PARSE ERROR! Table %d has more than %d entries", t, INT_MAX);
  }

  std::vector<double> distrib;
  std::string scratch;
  for (int t = 0; t < tableCount; ++t) {
    const long long start = uaiToken(in);
    const int declared = parseInt(in);
    const long long entryCount = declared > 0 ? declared : 0;
    const long long expected = problem.cpts[t].maxNbCubes();
    if (entryCount != expected)
      failAt(start, "PARSE ERROR! Table %d declares %lld entries, its scope needs %lld", t, entryCount, expected);
    distrib.clear();
    const auto& tableScope = problem.cpts[t].variables;
    const long long rowWidth = tableScope.empty() ? 1 : tableScope.back()->domainSize;
    EntryCheck check(problem.warnings, "table " + std::to_string(t), rowWidth, bayes);
    for (long long i = 0; i < entryCount; ++i) {
      const long long offset = uaiToken(in);
      const double weight = parseDouble(in, scratch);
      distrib.push_back(weight);
      check.add(i, weight, offset);
    }
    check.finish();
    problem.cpts[t].assignDistrib(distrib);
  }

  uaiToken(in);
  if (*in != endOfInput) unexpectedChar(in);
}
