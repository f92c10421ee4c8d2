// Error: the one way a run stops early. The module that finds a fault throws
// a Failure carrying the exit status and the message; the driver reports it
// once on standard error and exits, so no module prints or exits on its own
// and every fault is testable as a value.
#pragma once

#include <stdexcept>
#include <string>

enum class ExitStatus : int {
  success = 0,
  ioError = 1,      // a file that cannot be opened, read or written
  usageError = 2,   // a bad command line
  parseError = 3,   // malformed input
  headerError = 4,  // a kind of network not translated: neither MARKOV nor BAYES, or beyond a Bayesian network
  engineFailure = 5,  // a query's engine gave no answer: no counter, a counter that crashed, a table too large
  timeout = 6,        // a query ran out of the time -timeout gave it
  stopped = 130,      // a library call its caller stopped (see StopRequest.h), as Ctrl-C ends a run
};

class Failure : public std::runtime_error {
 public:
  Failure(ExitStatus status, const std::string& message, long long inputOffset = -1)
      : std::runtime_error(message), status(status), inputOffset(inputOffset) {}

  ExitStatus status;
  // Byte offset in the (uncompressed) input where a parse error was found, or -1.
  long long inputOffset;
  // The input file that the offset refers to, set by whoever opened it.
  std::string inputFile;
};

// `text` as a terminal shows it legibly: every character that shows nothing
// (a control character, a byte order mark U+FEFF, a no-break space...) and
// every byte that is no UTF-8 written by its code, "<U+FEFF>" or "<byte 0xEF>",
// for a message that quotes a file's bytes must not hide them. Line ends stay.
std::string visibleText(const std::string& text);

// "a" or "an", as `word` (a node type: decision, utility, equation...) takes it.
const char* indefiniteArticle(const char* word);

// Formats a message printf-style, made visible, and throws it as a Failure.
[[noreturn]] void fail(ExitStatus status, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The same, for a parse error found at a byte offset of the input.
[[noreturn]] void failAt(long long inputOffset, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The same, for a network read well but of a kind that is not translated
// (a continuous variable, a decision node, a table given as a function).
[[noreturn]] void refuseAt(long long inputOffset, const char* format, ...) __attribute__((format(printf, 2, 3)));
