// Problem: the whole network as read, its variables in declaration order and
// its tables in declaration order. It owns both, and the constant factor that
// the transforms multiply by what they take out of the tables.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "model/Cpt.h"
#include "model/ScaledProduct.h"
#include "model/Variable.h"
#include "model/InputWarnings.h"

class Problem {
 public:
  // Appends a variable, numbering it and its values after those already there.
  void addVariable(int domainSize);
  // Values of all variables so far: one past the last global value index.
  int valueCount() const { return values; }

  // Appends the table over the variables at the given positions, which the
  // reader has checked to lie within `variables`.
  void addNewCpt(const std::vector<int>& scopePositions);

  // Cubes over all tables: the number of entries before the simplification,
  // the number of cubes left after it.
  long long getSizeCpts() const;

  // Drops every tuple that contradicts the evidence: the evidence gives it
  // weight 0 anyway, and without it the groups, the simplification and the
  // implicit weight work on fewer tuples. Returns how many were dropped.
  long long dropContradictedTuples();

  void print() const;

  // An independent copy of the network, its evidence and its constant
  // factor, for a query that rewrites its tables while others read the
  // original; its tables' cubes must be their entries, none dropped. The
  // warnings stay with the original.
  Problem copy() const;

  // The name of a variable and of one of its states: those the network gave,
  // or their indexes for a network that names nothing (UAI).
  std::string variableName(int variable) const;
  std::string stateName(int variable, int state) const;
  bool hasNames() const { return !names.empty(); }

  bool bayesian = false;  // the header: BAYES rather than MARKOV
  Variables variables;

  struct Names {
    std::string variable;
    std::vector<std::string> states;
  };
  // Per variable in declaration order, for a network whose format names them;
  // empty otherwise. Apart from the variables, so that UAI input pays nothing;
  // in a deque, so that the names stay where they are as more are added.
  std::deque<Names> names;
  // In a deque, as the variables: no copy of all of them as they grow.
  std::deque<Cpt> cpts;

  struct Observation {
    int variable;                  // position in `variables`
    int value;                     // position of the observed value in its domain
    bool fromCommandLine = false;  // -observe, rather than the evidence file
  };
  std::vector<Observation> evidence;  // in the order of the evidence file, one per variable

  // The partition function is the tables' times this (1 as read).
  ScaledProduct constantFactor;

  InputWarnings warnings;  // about the network, found while reading it

 private:
  int values = 0;
};
