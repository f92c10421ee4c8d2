#include "transform/TableSimplification.h"

#include <string>

#include "transform/PrimeImplicants.h"
#include "transform/TableCover.h"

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

void simplifyTables(Problem& problem, ReportSink& report, Simplification simplification,
                    const BooleanVariableEncoder& domains, Progress& progress) {
  const long long entries = problem.getSizeCpts();
  long long done = 0;
  for (auto& cpt : problem.cpts) {
    progress.show("simplifying", done, entries, "entries");
    done += cpt.cubeCount();
    // The cubes a clause can state depend on the domain encoding.
    if (simplification == Simplification::min)
      coverWithValueSets(cpt, domains);
    else
      simplifyIntoPrimeImplicants(cpt);
  }
  report.line("Number of remaining tuples in all CPTs after simplification: %lld", problem.getSizeCpts());
}
