// EvidenceGrammar: an evidence file, in any of the three UAI layouts in use
// (by index) or in the named layout ("HR = HIGH" per line, "#" comments),
// read into the observations of an already read Problem.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Error.h"
#include "model/Problem.h"
#include "read/InputStream.h"
#include "read/Observations.h"
#include "read/Tokenizer.h"

// Reads evidence by index into problem.evidence. Three layouts exist: "n v1
// x1 … vn xn", the same preceded by a sample count of 1, and "n" followed by n
// lines "v x"; they are told apart by their number of integers. "0" alone is
// no evidence.
template <class Buffer, class ProblemType>
void parse_indexed_evidence(Buffer& in, ProblemType& problem) {
  std::vector<int> tokens;
  std::vector<long long> offsets;
  for (skipWhitespace(in); *in != endOfInput; skipWhitespace(in)) {
    if (*in == '/') {
      skipComment(in);
      continue;
    }
    offsets.push_back(in.offset());
    tokens.push_back(parseInt(in));
    if (*in != endOfInput && !isBlank(*in)) unexpectedChar(in);
  }
  if (tokens.empty()) failAt(in.offset(), "PARSE ERROR! Unexpected end of file");

  const long long count = tokens.size();
  size_t first = 1;  // index of the first variable of the sample
  if (count != 1 + 2LL * tokens[0]) {
    if (tokens[0] == 1 && count >= 2 && count == 2 + 2LL * tokens[1]) {
      first = 2;
    } else if (tokens[0] > 1) {
      failAt(offsets[0], "PARSE ERROR! The evidence holds %d samples or a wrong count; only one sample is supported",
             tokens[0]);
    } else {
      failAt(offsets[0], "PARSE ERROR! The evidence count %d does not match the %lld integers of the file", tokens[0],
             count);
    }
  }

  std::vector<int> valueOf(problem.variables.size(), -1);
  for (size_t i = first; i + 1 < tokens.size(); i += 2) {
    const int variable = tokens[i], value = tokens[i + 1];
    if (variable < 0 || variable >= static_cast<int>(problem.variables.size()))
      failAt(offsets[i], "PARSE ERROR! Evidence on variable %d, which is not declared (variables are 0..%d)", variable,
             static_cast<int>(problem.variables.size()) - 1);
    if (value < 0 || value >= problem.variables[variable].domainSize)
      failAt(offsets[i + 1], "PARSE ERROR! Evidence value %d is outside the domain of variable %d (0..%d)", value,
             variable, problem.variables[variable].domainSize - 1);
    if (valueOf[variable] != -1 && valueOf[variable] != value)
      failAt(offsets[i], "PARSE ERROR! Evidence gives variable %d both the values %d and %d", variable,
             valueOf[variable], value);
    if (valueOf[variable] == -1) problem.evidence.push_back({variable, value});
    valueOf[variable] = value;
  }
}

// Whether `text` is in the named layout: its first line that is neither blank
// nor a comment holds a '='.
inline bool isNamedEvidence(std::string_view text) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string_view::npos && line[first] != '#' && line.substr(first, 2) != "//" &&
        line.substr(first, 2) != "/*")
      return line.find('=') != std::string_view::npos;
    start = end + 1;
  }
  return false;
}

// Reads the named layout: one "NAME = STATE" per line, blanks around either
// side ignored (a state name may hold blanks inside), names bare or quoted as
// -observe takes them, "#" outside quotes a comment to the end of the line.
inline void parse_named_evidence(std::string_view text, Problem& problem) {
  Observations observations(problem, false);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    NameScanner line(text.substr(start, end - start), static_cast<long long>(start), "");
    if (line.peek() != '\0' && line.peek() != '#') {
      long long variableOffset = 0, stateOffset = 0;
      const std::string variable = line.name("=#", variableOffset);
      if (line.take() != '=') failAt(variableOffset, "PARSE ERROR! Expected NAME = STATE");
      const std::string state = line.name("#", stateOffset);
      observations.observe(variable, variableOffset, state, stateOffset);
    }
    start = end + 1;
  }
}

// Reads an evidence file, in whichever layout it is, into problem.evidence.
template <class Buffer>
void parse_evidence(Buffer& in, Problem& problem) {
  std::string text;
  for (; *in != endOfInput; ++in) text.push_back(static_cast<char>(*in));
  if (isNamedEvidence(text)) {
    parse_named_evidence(text, problem);
    return;
  }
  TextBuffer indexed(text);
  parse_indexed_evidence(indexed, problem);
}
