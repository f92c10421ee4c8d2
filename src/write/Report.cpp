#include "write/Report.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "InputPlaces.h"
#include "StandardStreams.h"

std::vector<std::string> warningLines(const char* path, const InputWarnings& warnings) {
  const auto& shown = warnings.shownWarnings();
  std::vector<long long> offsets;
  for (const auto& warning : shown) offsets.push_back(warning.offset);
  const std::vector<std::string> places = describePlaces(path, offsets);
  std::vector<std::string> lines;
  for (size_t k = 0; k < shown.size(); ++k)
    lines.push_back("zorbin: warning: " + places[k] + ": " + visibleText(shown[k].message));
  const struct {
    InputWarnings::Kind kind;
    const char* what;
  } kinds[] = {{InputWarnings::rowSum, "rows that do not sum to 1"},
               {InputWarnings::negativeWeight, "tables with negative weights"},
               {InputWarnings::unobservedState, "cells that leave unobserved a variable they name a state of"}};
  const std::string file = namesStandardInput(path) ? "standard input" : path;
  for (const auto& [kind, what] : kinds)
    if (warnings.unshown(kind) > 0)
      lines.push_back("zorbin: warning: " + file + ": " + std::to_string(warnings.unshown(kind)) + " more " + what);
  if (warnings.count(InputWarnings::rowSum) > 0)
    lines.push_back(
        "zorbin: warning: " + file +
        ": a table that holds counts rather than probabilities is divided by its rows' sums with -normalize");
  return lines;
}

void printWarnings(const char* path, const InputWarnings& warnings) {
  for (const std::string& line : warningLines(path, warnings)) std::fprintf(stderr, "%s\n", line.c_str());
}

void ReportSink::line(const char* format, ...) {
  if (!shown) return;
  std::fputs("c ", stdout);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
}

void ReportSink::blank() {
  if (shown) std::puts("c");
}

void ReportSink::flush() {
  if (shown) std::fflush(stdout);
}

void printInstanceReport(const Problem& problem, ReportSink& report) {
  report.line("=================== Information about the instance ======================");
  report.line("Number of CPTs: %zu", problem.cpts.size());
  report.line("Number of tuples for all the CPTs: %lld", problem.getSizeCpts());
  report.line("Number of variables: %zu", problem.variables.size());
  report.line("Number of values: %d", problem.valueCount());
  report.blank();
  report.flush();
}

std::string failureText(const Failure& failure) {
  std::string text = failure.what();
  if (failure.inputOffset >= 0 && !failure.inputFile.empty())
    text += "\nzorbin: " + describePlaces(failure.inputFile.c_str(), {failure.inputOffset})[0];
  return text;
}

int reportFailure(const Failure& failure) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", failureText(failure).c_str());
  return static_cast<int>(failure.status);
}
