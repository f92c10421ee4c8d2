/*
 * Unfolds each conditional table into one number per entry, rescales those numbers row by row, and
 * hands them back to the table only if a division took place.
 */
#include "transform/Normalization.h"

#include <cmath>
#include <vector>

NormalizedTables normalizeConditionalTables(Problem& problem) {
  NormalizedTables normalized;
  if (!problem.bayesian) return normalized;
  for (size_t table = 0; table < problem.cpts.size(); ++table) {
    Cpt& cpt = problem.cpts[table];
    const EntryGroups groups = cpt.entryGroups();
    std::vector<double> entries(groups.size());
    for (size_t entry = 0; entry < entries.size(); ++entry) entries[entry] = cpt.weight(groups[entry]);
    // The child, last in the scope, varies fastest, so a row is a run of consecutive entries; a
    // table without variables is a single row of width 1.
    const size_t rowWidth = cpt.variables.size() == 0 ? 1 : static_cast<size_t>(cpt.variables.back()->domainSize);
    bool changed = false;
    for (size_t start = 0; start + rowWidth <= entries.size(); start += rowWidth) {
      double sum = 0.0;
      for (size_t entry = start; entry < start + rowWidth; ++entry) sum += entries[entry];
      if (sum == 0.0) {
        if (normalized.zeroRows++ == 0)
          normalized.firstZeroRow = (problem.hasNames() && !cpt.variables.empty()
                                         ? "the table of '" + problem.variableName(cpt.variables.back()->id) + "'"
                                         : "table " + std::to_string(table)) +
                                    ", row " + std::to_string(start / rowWidth);
        continue;
      }
      // The comparison is exact, so a sum off by rounding alone is divided and counted too. Counts
      // 2 and 6 sum to 8 and become 0.25 and 0.75.
      if (sum == 1.0) continue;
      for (size_t entry = start; entry < start + rowWidth; ++entry) entries[entry] /= sum;
      ++normalized.rowsDivided;
      changed = true;
    }
    if (changed) cpt.assignDistrib(entries);
  }
  return normalized;
}
