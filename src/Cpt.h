// Cpt and WeightedCube: a table of the network, held not as a list of numbers
// but as groups of equal weight. Each group (a weighted cube) is one weight and
// the cubes that carry it, a cube being a conjunction of variable values written
// as global value indexes. The encoders turn each group into one weight and
// clauses, so grouping equal weights is what keeps the output small.
// The multi-valued Quine/McCluskey simplification (PrimeImplicants.cpp)
// rewrites the cubes of a group into fewer, shorter cubes that stand for the
// same tuples.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "CubeList.h"
#include "Variable.h"

class WeightedCube {
 public:
  using DomainSizes = std::shared_ptr<const std::vector<unsigned>>;

  WeightedCube(double weight, const std::vector<Variable*>& scope);
  // The weighted cubes of one table share its domain sizes.
  WeightedCube(double weight, DomainSizes domainSizes);

  // Replaces the tuples of `cubes` by a cover of prime implicants that stands
  // for exactly the same tuples; returns how many cubes fewer there are.
  // `flags` has one flag per global value index of the scope, all zero
  // between uses: the values of the cube being examined, so that membership
  // is a single look-up.
  int primeImplicantReduction(std::vector<char>& flags);

  // Keeps a cover of `tuples` among `primes` (working cubes, -1 for a free
  // position) and rewrites the kept ones without their -1 entries; returns how
  // many primes were dropped.
  static int makeEssential(std::vector<std::vector<int>>& primes, const std::vector<std::vector<int>>& tuples);

  // Compares cube `index` of `list` with the current cube, whose values are
  // set in `flags`. Records the index under the position of a single
  // difference; returns false when the compared cube contains the current one.
  static bool computeMapDiffOne(const std::vector<std::vector<int>>& list, int index,
                                std::vector<std::vector<int>>& mapDiffOne, const std::vector<char>& flags);

  void print() const;

  double weight;
  CubeList cubes;
  DomainSizes domainSizes;  // domain size at each scope position
  int nbVariables;
  // Whether each cube holds Boolean literals of the domain encoding, as the
  // -s min cover writes them, rather than global value indexes.
  bool cubesAreLiterals = false;
};

class Cpt {
 public:
  explicit Cpt(const std::vector<Variable*>& scope);

  // Number of entries the table must have: the product of its scope's domain
  // sizes, or tooManyEntries when that exceeds the int range.
  long long maxNbCubes() const;
  static constexpr long long tooManyEntries = 1LL << 31;

  // Groups the entries, given in row-major order of the scope (the last scope
  // variable changing fastest), into weighted cubes by equal weight, in the
  // order of each weight's first occurrence. +0.0 and -0.0 are one weight.
  void assignDistrib(const std::vector<double>& distrib);

  // Simplifies every weighted cube, unless the scope lists a variable twice:
  // the flags could not tell its two positions apart, so such a table is kept.
  void simplify();

  bool hasRepeatedVariable() const;

  // Drops the cubes holding a flagged value, and the weighted cubes left
  // without cubes; returns how many cubes were dropped.
  long long dropCubesWith(const std::vector<char>& flaggedValues);

  void print() const;

  std::vector<Variable*> variables;
  // Whether each row (the entries that share the values of all but the last
  // scope variable) sums to 1 within rowSumTolerance, as the reader found it
  // in a Bayesian network; the entries of a Markov table are not rows.
  bool rowsSumToOne = true;
  static constexpr double rowSumTolerance = 1e-6;
  std::vector<std::unique_ptr<WeightedCube>> weightedCubes;

 private:
  WeightedCube::DomainSizes domainSizes;
};
