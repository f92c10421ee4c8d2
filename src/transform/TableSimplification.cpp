#include "transform/TableSimplification.h"

#include <string>


void dropContradictedEntries(Problem& problem, ReportSink& report, bool showCount, Simplification simplification) {
  std::string steps = showCount ? "drop of entries contradicting the evidence" : "";
  if (simplification != Simplification::none) {
    steps += steps.empty() ? "" : ", ";
    steps += simplification == Simplification::prime ? "Quine/McCluskey" : "cover by cubes of value sets";
  }
  report.line("===================        Preprocessing (%s)         ======================",
              steps.empty() ? "none" : steps.c_str());
  const long long dropped = problem.dropContradictedTuples();
  if (showCount) report.line("Number of tuples contradicting the evidence, dropped: %lld", dropped);
}
