#include "TableCover.h"

void coverWithValueSets(Cpt& cpt, const BooleanVariableEncoder& encoder) {
  if (cpt.hasRepeatedVariable() || cpt.weightedCubes.empty()) return;
  std::vector<unsigned> domainSizes;
  for (const Variable* variable : cpt.variables) domainSizes.push_back(variable->domainSize);
  const ValueSetCover cover(domainSizes, encoder.cubeForm());

  std::vector<int> labels(cover.entryCount(), ValueSetCover::dontCare);
  std::vector<unsigned> positions(cpt.variables.size());
  for (size_t group = 0; group < cpt.weightedCubes.size(); ++group)
    for (CubeList::View tuple : cpt.weightedCubes[group]->cubes) {
      for (size_t p = 0; p < positions.size(); ++p) positions[p] = tuple[p] - cpt.variables[p]->values[0];
      labels[cover.entryIndex(positions)] = static_cast<int>(group);
    }

  const auto covers = cover.cover(labels, static_cast<int>(cpt.weightedCubes.size()));
  std::vector<int> literals;
  for (size_t group = 0; group < covers.size(); ++group) {
    WeightedCube& weightedCube = *cpt.weightedCubes[group];
    weightedCube.cubes.clear();
    weightedCube.cubesAreLiterals = true;
    if (covers[group].size() == 1 && cover.literalCount(covers[group][0]) == 0) continue;
    for (const ValueSetCover::Cube& cube : covers[group]) {
      literals.clear();
      for (size_t p = 0; p < positions.size(); ++p)
        encoder.appendCubeLiterals(*cpt.variables[p], cover, cube, p, literals);
      weightedCube.cubes.push_back(literals);
    }
  }
}
