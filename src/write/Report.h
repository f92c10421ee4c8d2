// Report: what a run tells its user besides its outputs. The report proper
// goes to standard output as DIMACS comment lines ("c ..."), flushed at the
// end of each phase; warnings about doubtful input and the one message of a
// failure go to standard error, with the file, line and column they concern.
// The encoders add their own lines as they write, so that outputs sharing
// standard output keep their order with the report.
#pragma once

#include <string>
#include <vector>

#include "Error.h"
#include "model/Problem.h"
#include "model/InputWarnings.h"

// The report proper. Every stage writes its lines through one sink, so their
// form lives here: each is a DIMACS comment, "c " and the text.
class ReportSink {
 public:
  // A sink that writes nothing, for a library call that has no report to give.
  explicit ReportSink(bool shown = true) : shown(shown) {}
  // One line, printf-style.
  void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The line "c" alone, which ends a section.
  void blank();
  // Hands what was written to standard output, at the end of a phase, for a
  // user who follows the report in a file.
  void flush();

 private:
  bool shown;
};

// The warnings about doubtful input found while reading `path`, one line
// each ("zorbin: warning: file:line:column: ..."), the first few of each
// kind, then how many more.
std::vector<std::string> warningLines(const char* path, const InputWarnings& warnings);

// Prints them on standard error.
void printWarnings(const char* path, const InputWarnings& warnings);

// The instance: tables, entries, variables and values as read.
void printInstanceReport(const Problem& problem, ReportSink& report);

// The failure's message, and for a parse error the line that says where it
// was found.
std::string failureText(const Failure& failure);

// The failure's message on standard error, and for a parse error where it was
// found; returns the exit status.
int reportFailure(const Failure& failure);
