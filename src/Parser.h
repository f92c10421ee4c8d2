// Parser: reads a network in the UAI text format into a Problem.
//
// Three layers: StreamBuffer hands out the characters of a plain or gzip file
// alike (zlib decompresses transparently), the tokenizer turns characters into
// integers and reals, and parse_uai follows the order of the format. The
// tokenizer and the grammar are templates over the buffer, so tests can feed
// them a string. Every fault is thrown as a Failure before the faulty value is
// used, with the byte offset at which it was found.
#pragma once

#include <zlib.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Error.h"
#include "Problem.h"

constexpr int endOfInput = -1;

class StreamBuffer {
 public:
  static constexpr int blockSize = 1 << 20;

  StreamBuffer(gzFile file, const char* name)
      : file(file), name(name), block(new unsigned char[blockSize]) {
    refill();
  }

  // The current character (0 … 255), or endOfInput.
  int operator*() const { return position < filled ? block[position] : endOfInput; }

  // Moves to the next character; only called while not at the end of input.
  void operator++() {
    if (++position >= filled) refill();
  }

  // Offset of the current character in the uncompressed input.
  long long offset() const { return consumed + position; }

 private:
  void refill() {
    consumed += filled;
    position = 0;
    filled = gzread(file, block.get(), blockSize);
    // zlib ends a truncated gzip stream like a complete one, but leaves an error.
    int code = Z_OK;
    const char* reason = gzerror(file, &code);
    if (filled < 0 || (filled == 0 && code != Z_OK)) {
      if (code == Z_ERRNO) fail(ExitStatus::ioError, "zorbin: cannot read '%s': %s", name, std::strerror(errno));
      // zlib prefixes its messages with the path, which ours names already.
      const size_t nameLength = std::strlen(name);
      if (std::strncmp(reason, name, nameLength) == 0 && std::strncmp(reason + nameLength, ": ", 2) == 0)
        reason += nameLength + 2;
      // A damaged or truncated stream; zlib's own words say where it broke.
      if (code == Z_DATA_ERROR || code == Z_BUF_ERROR)
        fail(ExitStatus::ioError, "zorbin: cannot read '%s': corrupt compressed data (%s)", name, reason);
      fail(ExitStatus::ioError, "zorbin: cannot read '%s': %s", name, reason);
    }
  }

  gzFile file;
  const char* name;
  std::unique_ptr<unsigned char[]> block;
  int position = 0;
  int filled = 0;
  long long consumed = 0;
};

inline bool isBlank(int c) { return c == ' ' || (c >= 9 && c <= 13); }
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }

template <class Buffer>
void skipWhitespace(Buffer& in) {
  while (isBlank(*in)) ++in;
}

// Matches `text` character by character, consuming what matches.
template <class Buffer>
bool eagerMatch(Buffer& in, const char* text) {
  for (; *text; ++text) {
    if (*in != static_cast<unsigned char>(*text)) return false;
    ++in;
  }
  return true;
}

template <class Buffer>
[[noreturn]] void unexpectedChar(Buffer& in) {
  if (*in == endOfInput) failAt(in.offset(), "PARSE ERROR! Unexpected end of file");
  failAt(in.offset(), "PARSE ERROR! Unexpected char: %c", *in);
}

// Skips blanks and fails at the end of input, where a token must follow.
template <class Buffer>
void skipToToken(Buffer& in) {
  skipWhitespace(in);
  if (*in == endOfInput) unexpectedChar(in);
}

// Reads a run of digits; the value saturates just above the int range, so
// that any longer run still reads as out of range.
template <class Buffer>
long long readDigits(Buffer& in) {
  long long value = 0;
  for (; isDigit(*in); ++in)
    if (value <= INT_MAX) value = value * 10 + (*in - '0');
  return value;
}

template <class Buffer>
int parseInt(Buffer& in) {
  skipToToken(in);
  const long long start = in.offset();
  bool negative = false;
  if (*in == '-' || *in == '+') {
    negative = *in == '-';
    ++in;
  }
  if (!isDigit(*in)) unexpectedChar(in);
  const long long value = negative ? -readDigits(in) : readDigits(in);
  if (value > INT_MAX || value < INT_MIN) failAt(start, "PARSE ERROR! Integer out of range");
  return static_cast<int>(value);
}

// Skips to the next token and returns its offset, for messages about its value.
template <class Buffer>
long long tokenOffset(Buffer& in) {
  skipToToken(in);
  return in.offset();
}

// Reads a real: [sign] digits [. digits] [(e|E) [sign] digits], where the
// digits of the mantissa may be missing on either side of the point (".5",
// "5.", ".") and those of the exponent altogether ("1e" is 1). The value is
// the double nearest to the text. `text` is scratch space kept by the caller
// so that entries are read without allocating.
template <class Buffer>
double parseDouble(Buffer& in, std::string& text) {
  skipToToken(in);
  const long long start = in.offset();
  text.clear();
  bool negative = false;
  if (*in == '-' || *in == '+') {
    negative = *in == '-';
    ++in;
  }
  if (!isDigit(*in) && *in != '.') unexpectedChar(in);
  for (; isDigit(*in); ++in) text.push_back(static_cast<char>(*in));
  if (*in == '.') {
    text.push_back('.');
    for (++in; isDigit(*in); ++in) text.push_back(static_cast<char>(*in));
  }
  const bool hasMantissaDigits = text != ".";
  if (*in == 'e' || *in == 'E') {
    ++in;
    bool negativeExponent = false;
    if (*in == '-' || *in == '+') {
      negativeExponent = *in == '-';
      ++in;
    }
    if (isDigit(*in)) {
      const long long exponent = readDigits(in);
      if (exponent > (negativeExponent ? INT_MAX + 1LL : INT_MAX))
        failAt(start, "PARSE ERROR! Integer out of range");
      text += negativeExponent ? "e-" : "e";
      text += std::to_string(exponent);
    }
  }
  double value = 0.0;
  if (hasMantissaDigits) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
      // Overflow is an error; a value too small for a double rounds to zero.
      if (std::strtod(text.c_str(), nullptr) != 0.0)
        failAt(start, "PARSE ERROR! Weight out of the range of double");
      value = 0.0;
    }
    (void)end;
  }
  return negative ? -value : value;
}

template <class Buffer, class ProblemType>
void parse_uai(Buffer& in, ProblemType& problem) {
  skipToToken(in);
  const auto headerError = [&in] {
    throw Failure(ExitStatus::headerError,
                  "Our soft only tackles MARKOV and BAYES format: see the UAI webpage competion for more details",
                  in.offset());
  };
  if (*in != 'M' && *in != 'B') headerError();
  problem.bayesian = *in == 'B';
  if (*in == 'M' && !eagerMatch(in, "MARKOV")) headerError();
  if (*in == 'B' && !eagerMatch(in, "BAYES")) headerError();

  const int variableCount = parseInt(in);
  long long valueCount = Variable::globalIdxValue;
  for (int i = 0; i < variableCount; ++i) {
    const long long start = tokenOffset(in);
    const int domainSize = parseInt(in);
    if (domainSize < 0)
      failAt(start, "PARSE ERROR! Domain size of variable %d is negative: %d", i, domainSize);
    valueCount += domainSize;
    if (valueCount > INT_MAX)
      failAt(start, "PARSE ERROR! The domain sizes add up to more than %d values", INT_MAX);
    problem.variables.push_back(std::make_unique<Variable>(domainSize));
  }

  const int tableCount = parseInt(in);
  std::vector<int> scope;
  for (int t = 0; t < tableCount; ++t) {
    const int scopeSize = parseInt(in);
    scope.clear();
    for (int k = 0; k < scopeSize; ++k) {
      const long long start = tokenOffset(in);
      const int position = parseInt(in);
      if (position < 0 || position >= static_cast<int>(problem.variables.size()))
        failAt(start, "PARSE ERROR! Table %d: variable %d is not declared (variables are 0..%d)", t,
               position, static_cast<int>(problem.variables.size()) - 1);
      scope.push_back(position);
    }
    problem.addNewCpt(scope);
    if (problem.cpts.back()->maxNbCubes() == Cpt::tooManyEntries)
      failAt(in.offset(), "PARSE ERROR! Table %d has more than %d entries", t, INT_MAX);
  }

  std::vector<double> distrib;
  std::string scratch;
  for (int t = 0; t < tableCount; ++t) {
    const long long start = tokenOffset(in);
    const int declared = parseInt(in);
    const long long entryCount = declared > 0 ? declared : 0;
    const long long expected = problem.cpts[t]->maxNbCubes();
    if (entryCount != expected)
      failAt(start, "PARSE ERROR! Table %d declares %lld entries, its scope needs %lld", t,
             entryCount, expected);
    distrib.clear();
    for (long long i = 0; i < entryCount; ++i) distrib.push_back(parseDouble(in, scratch));
    problem.cpts[t]->assignDistrib(distrib);
  }

  skipWhitespace(in);
  if (*in != endOfInput) unexpectedChar(in);
}

// Skips a comment ("/* … */" or "//" to the end of the line) at a "/".
template <class Buffer>
void skipComment(Buffer& in) {
  const long long start = in.offset();
  ++in;
  if (*in == '/') {
    while (*in != endOfInput && *in != '\n') ++in;
  } else if (*in == '*') {
    ++in;
    for (int previous = 0; !(previous == '*' && *in == '/'); previous = *in, ++in)
      if (*in == endOfInput) failAt(start, "PARSE ERROR! Unterminated comment");
    ++in;
  } else {
    unexpectedChar(in);
  }
}

// Reads an evidence file into problem.evidence. Three layouts exist: "n v1 x1
// … vn xn", the same preceded by a sample count of 1, and "n" followed by n
// lines "v x"; they are told apart by their number of integers. "0" alone is
// no evidence.
template <class Buffer, class ProblemType>
void parse_evidence(Buffer& in, ProblemType& problem) {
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
      failAt(offsets[0], "PARSE ERROR! The evidence count %d does not match the %lld integers of the file",
             tokens[0], count);
    }
  }

  std::vector<int> valueOf(problem.variables.size(), -1);
  for (size_t i = first; i + 1 < tokens.size(); i += 2) {
    const int variable = tokens[i], value = tokens[i + 1];
    if (variable < 0 || variable >= static_cast<int>(problem.variables.size()))
      failAt(offsets[i], "PARSE ERROR! Evidence on variable %d, which is not declared (variables are 0..%d)",
             variable, static_cast<int>(problem.variables.size()) - 1);
    if (value < 0 || value >= problem.variables[variable]->domainSize)
      failAt(offsets[i + 1], "PARSE ERROR! Evidence value %d is outside the domain of variable %d (0..%d)", value,
             variable, problem.variables[variable]->domainSize - 1);
    if (valueOf[variable] != -1 && valueOf[variable] != value)
      failAt(offsets[i], "PARSE ERROR! Evidence gives variable %d both the values %d and %d", variable,
             valueOf[variable], value);
    if (valueOf[variable] == -1) problem.evidence.push_back({variable, value});
    valueOf[variable] = value;
  }
}

// Reads `file` (named `name` in messages) into `problem`: a network for the
// format "uai", the evidence on an already read network for "evid".
template <class ProblemType>
void parser(gzFile file, const char* name, const char* format, ProblemType& problem) {
  StreamBuffer in(file, name);
  if (std::strcmp(format, "uai") == 0) parse_uai(in, problem);
  if (std::strcmp(format, "evid") == 0) parse_evidence(in, problem);
}

// Line and column (both from 1) of a byte offset of a plain or gzip file,
// found by reading it again: tracking them while parsing would cost every
// character of every run for the sake of the rare failing one.
inline std::pair<long long, long long> locateOffset(const char* path, long long offset) {
  long long line = 1, column = 1;
  gzFile file = gzopen(path, "rb");
  if (file == nullptr) return {line, column};
  std::unique_ptr<unsigned char[]> block(new unsigned char[StreamBuffer::blockSize]);
  long long seen = 0;
  int filled;
  while (seen < offset && (filled = gzread(file, block.get(), StreamBuffer::blockSize)) > 0) {
    for (int i = 0; i < filled && seen < offset; ++i, ++seen) {
      if (block[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
  }
  gzclose(file);
  return {line, column};
}
