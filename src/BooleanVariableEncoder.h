// BooleanVariableEncoder: the Boolean representation of every network
// variable's domain. For each global value index it gives the literals whose
// conjunction says "the variable takes this value", and it gives the domain
// clauses that let each variable take exactly one value. Two strategies:
// direct (one Boolean variable per value) and logarithmic (the base-2 code of
// the value's position, fewer variables for large domains).
#pragma once

#include <memory>
#include <vector>

#include "CubeList.h"
#include "ValueSetCover.h"
#include "Variable.h"

class BooleanVariableEncoder {
 public:
  virtual ~BooleanVariableEncoder() = default;

  // Encodes the domains of `variables`, but for the pruned ones, from scratch
  // on every call. Fails before allocating when the Boolean variables or the
  // domain clauses would outnumber what DIMACS can count.
  virtual void encode(const std::vector<std::unique_ptr<Variable>>& variables) = 0;

  // What one clause can say about a variable in this encoding: the form of
  // the cubes that the -s min cover may use.
  virtual ValueSetCover::Form cubeForm() const = 0;

  // Appends the literals whose conjunction says that `variable`, at
  // `position` of `cover`'s table, takes a value that `cube` allows there;
  // none when it allows every value. encode must have run.
  virtual void appendCubeLiterals(const Variable& variable, const ValueSetCover& cover, const ValueSetCover::Cube& cube,
                                  size_t position, std::vector<int>& literals) const = 0;

  void print() const;

  CubeList mapValue;    // literals of each global value index, none for a pruned variable's
  CubeList clauses;     // the domain clauses, in order
  int nextVariable = 0;  // first Boolean variable not used

  // What the domain of one variable costs.
  struct DomainCost {
    long long variables;
    long long clauses;
    long long clauseLiterals;
    long long valueLiterals;  // over all its values
  };

 protected:
  // Checks that the domains fit in the int range of DIMACS, given the cost of
  // one domain of n values, then empties both lists and makes room for them.
  void reset(const std::vector<std::unique_ptr<Variable>>& variables, DomainCost (*cost)(long long n));
  // Gives the values of a pruned variable no literal.
  void skip(const Variable& variable);
};

class BooleanVariableDirectEncoder : public BooleanVariableEncoder {
 public:
  void encode(const std::vector<std::unique_ptr<Variable>>& variables) override;
  ValueSetCover::Form cubeForm() const override { return ValueSetCover::Form::valueSets; }
  // The one positive literal of a single value, else the negative literals of the values left out.
  void appendCubeLiterals(const Variable& variable, const ValueSetCover& cover, const ValueSetCover::Cube& cube,
                          size_t position, std::vector<int>& literals) const override;
};

class BooleanVariableLogEncoder : public BooleanVariableEncoder {
 public:
  void encode(const std::vector<std::unique_ptr<Variable>>& variables) override;
  ValueSetCover::Form cubeForm() const override { return ValueSetCover::Form::codePatterns; }
  // One literal per fixed bit of the code.
  void appendCubeLiterals(const Variable& variable, const ValueSetCover& cover, const ValueSetCover::Cube& cube,
                          size_t position, std::vector<int>& literals) const override;
};
