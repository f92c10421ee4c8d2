// Problem: the whole network as read, its variables in declaration order and
// its tables in declaration order. It owns both.
#pragma once

#include <memory>
#include <vector>

#include "Cpt.h"
#include "Variable.h"

class Problem {
 public:
  // Appends the table over the variables at the given positions, which the
  // reader has checked to lie within `variables`.
  void addNewCpt(const std::vector<int>& scopePositions);

  // Cubes over all tables: the number of entries before the simplification,
  // the number of cubes left after it.
  long long getSizeCpts() const;

  void print() const;

  std::vector<std::unique_ptr<Variable>> variables;
  std::vector<std::unique_ptr<Cpt>> cpts;
};
