// Observations: evidence given by the network's own names ("HR = HIGH"), from
// the command line (-observe) or from the named layout of an evidence file,
// checked and added to the problem's evidence. A network that names nothing
// (UAI) names its variables and states by their indexes ("3 = 1"). An unknown
// name or state, or one variable observed in two states, is refused. Names
// are bare or quoted as the -names output writes them, so that they read back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/Problem.h"
#include "read/NameIndex.h"

// The names of a list such as "Temp=\"low, or cold\",HR=HIGH". A name is bare,
// up to the character that ends it and without blanks at either end, or in
// double quotes, where a backslash takes the next character as it is (as BIF
// and Hugin NET quote names): a quoted name may hold blanks, commas, '=', '#'
// and quotes.
class NameScanner {
 public:
  // Over `text`, whose first character is at `offset` in the file being read
  // (-1: the command line, where no place is given); `where` ends messages.
  NameScanner(std::string_view text, long long offset, const char* where);

  // The next character that is not a blank, not consumed; '\0' at the end.
  char peek();
  // The next name, which ends before any character of `ends` or at the end;
  // `nameOffset` gets the offset where it begins. An unterminated quote, or
  // anything but blanks between a closing quote and the end, is refused.
  std::string name(std::string_view ends, long long& nameOffset);
  // The character that ended the last name, consumed; '\0' at the end.
  char take();

 private:
  void skipBlanks();
  long long offsetOf(size_t position) const;

  std::string_view text;
  size_t at = 0;
  long long offset;
  const char* where;
};

// The variables and states of a network by their names, or by their
// indexes for a network that names nothing.
class NetworkNames {
 public:
  explicit NetworkNames(const Problem& problem);

  // The variable `name` names, or -1.
  int findVariable(const std::string& name) const;
  // " (did you mean 'X'?)" for the variable `name` most likely means, or "".
  std::string suggestVariable(const std::string& name) const;
  // The state of `variable` that `name` names, or -1.
  int findState(int variable, const std::string& name) const;

  // The same, refusing a name that names none (status 3) at `offset` in the
  // file being read (-1: no place), the message ending with `where`.
  int variable(const std::string& name, long long offset, const char* where) const;
  int state(int variable, const std::string& name, long long offset, const char* where) const;

 private:
  const Problem& problem;
  NameIndex variableIndex;  // for a network with names
};

class Observations {
 public:
  // Observations added to those `problem` holds already, from the command
  // line (-observe) or else from the evidence file.
  Observations(Problem& problem, bool fromCommandLine);

  // Observes `state` of `variable`. A fault is reported at the offset of the
  // name or the state in the evidence file, or said to be in -observe.
  void observe(const std::string& variable, long long variableOffset, const std::string& state, long long stateOffset);

  // The variable `name` names (its index for a network that names nothing), or -1.
  int findVariable(const std::string& name) const { return names.findVariable(name); }

 private:

  // Where an observation came from, in messages that compare two.
  static const char* origin(bool fromCommandLine) { return fromCommandLine ? "-observe" : "-evid"; }

  Problem& problem;
  bool fromCommandLine;
  const char* where;         // ends a message: " in -observe", or nothing for a file, which is located
  NetworkNames names;
  std::vector<int> stateOf;  // per variable, its observed state or -1
};

// Adds the observations of -observe's value "NAME=STATE[,NAME=STATE...]".
void observeFromCommandLine(const char* text, Problem& problem);
