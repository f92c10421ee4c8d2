#include "TableCover.h"

void coverWithValueSets(Cpt& cpt, const BooleanVariableEncoder& encoder) {
  if (cpt.hasRepeatedVariable() || cpt.groupCount() == 0 || cpt.cubesAreLiterals()) return;
  std::vector<unsigned> domainSizes;
  for (const Variable* variable : cpt.variables) domainSizes.push_back(variable->domainSize);
  const ValueSetCover cover(domainSizes, encoder.cubeForm());

  // The cover numbers entries in the table's own row-major order.
  const EntryGroups groupOfEntry = cpt.entryGroups();
  std::vector<int> labels(cover.entryCount(), ValueSetCover::dontCare);
  for (size_t entry = 0; entry < groupOfEntry.size(); ++entry)
    if (groupOfEntry[entry] != groupOfEntry.dropped()) labels[entry] = static_cast<int>(groupOfEntry[entry]);

  const auto covers = cover.cover(labels, static_cast<int>(cpt.groupCount()));
  std::vector<CubeList> cubesOfGroup(covers.size());
  std::vector<int> literals;
  for (size_t group = 0; group < covers.size(); ++group) {
    if (covers[group].size() == 1 && cover.literalCount(covers[group][0]) == 0) continue;
    for (const ValueSetCover::Cube& cube : covers[group]) {
      literals.clear();
      for (size_t p = 0; p < domainSizes.size(); ++p)
        encoder.appendCubeLiterals(*cpt.variables[p], cover, cube, p, literals);
      cubesOfGroup[group].push_back(literals);
    }
  }
  cpt.rewriteCubes(std::move(cubesOfGroup), true);
}
