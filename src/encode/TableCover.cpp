/*
 * Brings a problem's tables into the form the translation takes, with fewer cubes where a
 * simplification is asked for. The domains are encoded first, since the min cover asks the encoder
 * which cubes it can state; then contradicted entries are dropped, and the tables are simplified
 * last. For min, a table becomes one label per entry, each label is covered, and the covers return
 * as literals that replace the table's cubes.
 */
#include "encode/TableCover.h"

#include <cassert>

#include "transform/PrimeImplicants.h"
#include "transform/TableSimplification.h"

void coverWithValueSets(Cpt& cpt, const BooleanVariableEncoder& encoder) {
  assert(cpt.cubesAreEntries());
  if (cpt.hasRepeatedVariable() || cpt.groupCount() == 0) return;
  std::vector<unsigned> domainSizes;
  for (const Variable* variable : cpt.variables) domainSizes.push_back(variable->domainSize);
  const ValueSetCover cover(domainSizes, encoder.cubeForm());

  // The cover numbers entries in the table's own row-major order.
  const EntryGroups groupOfEntry = cpt.entryGroups();
  // Entries start as dontCare and only kept ones get their group's number. With groups 0, 1 and a
  // dropped entry between them, the labels read 0, dontCare, 1.
  std::vector<int> labels(cover.entryCount(), ValueSetCover::dontCare);
  for (size_t entry = 0; entry < groupOfEntry.size(); ++entry)
    if (groupOfEntry[entry] != groupOfEntry.dropped()) labels[entry] = static_cast<int>(groupOfEntry[entry]);

  const auto covers = cover.cover(labels, static_cast<int>(cpt.groupCount()));
  GroupedCubes covered(true);
  std::vector<int> literals;
  for (const auto& groupCover : covers) {
    // One cube without literals is the whole table: the group gets no cube.
    const bool wholeTable = groupCover.size() == 1 && cover.literalCount(groupCover[0]) == 0;
    if (!wholeTable) {
      for (const ValueSetCover::Cube& cube : groupCover) {
        literals.clear();
        for (size_t p = 0; p < domainSizes.size(); ++p)
          encoder.appendCubeLiterals(*cpt.variables[p], cover, cube, p, literals);
        covered.push_back(literals);
      }
    }
    // Ends the group even when no cube was pushed, so that the groups keep the order of their
    // labels.
    covered.endGroup();
  }
  cpt.rewriteCubes(std::move(covered));
}

void simplifyTables(Problem& problem, ReportSink& report, Simplification simplification,
                    const BooleanVariableEncoder& domains, Progress& progress) {
  const long long entries = problem.getSizeCpts();
  long long done = 0;
  for (auto& cpt : problem.cpts) {
    progress.show("simplifying", done, entries, "entries");
    // Counted before the rewrite, which can change the number of cubes.
    done += cpt.cubeCount();
    // The cubes a clause can state depend on the domain encoding.
    if (simplification == Simplification::min)
      coverWithValueSets(cpt, domains);
    else
      simplifyIntoPrimeImplicants(cpt);
  }
  report.line("Number of remaining tuples in all CPTs after simplification: %lld", problem.getSizeCpts());
}

void prepareTablesForTranslation(Problem& problem, BooleanVariableEncoder& domains, Simplification simplification,
                                 Progress& progress, ReportSink& report) {
  domains.encode(problem.variables);
  dropContradictedEntries(problem, report, false, simplification);
  if (simplification != Simplification::none) simplifyTables(problem, report, simplification, domains, progress);
}
