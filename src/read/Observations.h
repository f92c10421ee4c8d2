// Observations: evidence given by the network's own names ("HR = HIGH"), from
// the command line (-observe) or from the named layout of an evidence file,
// checked and added to the problem's evidence. A network that names nothing
// (UAI) names its variables and states by their indexes ("3 = 1"). An unknown
// name or state, or one variable observed in two states, is refused.
#pragma once

#include <string>
#include <vector>

#include "model/Problem.h"
#include "read/NameIndex.h"

class Observations {
 public:
  // Observations added to those `problem` holds already.
  explicit Observations(Problem& problem);

  // Observes `state` of `variable`. A fault is reported at the offset of the
  // name or the state in the input being read; `where` ends the message (" in
  // -observe" for the command line, whose offsets are -1).
  void observe(const std::string& variable, long long variableOffset, const std::string& state, long long stateOffset,
               const char* where = "");

  // The variable `name` names (its index for a network that names nothing), or -1.
  int findVariable(const std::string& name) const;

 private:
  int findState(int variable, const std::string& name) const;

  Problem& problem;
  NameIndex variableIndex;   // for a network with names
  std::vector<int> stateOf;  // per variable, its observed state or -1
};

// Adds the observations of -observe's value "NAME=STATE[,NAME=STATE...]".
void observeFromCommandLine(const char* text, Problem& problem);
