// InputWarnings: doubtful but valid input, found while reading. A Bayesian
// table row that does not sum to 1, or a negative weight, is no error (the
// translation stays exact), yet it is most often a slip worth a word. The
// first few of each kind are kept with the byte offset where they were found,
// the rest only counted, so that the driver can name file, line and column
// once reading is done without tracking lines on every character.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

class InputWarnings {
 public:
  enum Kind {
    rowSum,
    negativeWeight,
    unobservedState,  // a bare ?, NA or * in rows of evidence, which its variable names a state
    kindCount
  };
  static constexpr long long shownPerKind = 3;

  struct Warning {
    Kind kind;
    long long offset;
    std::string message;
  };

  void add(Kind kind, long long offset, std::string message) {
    if (counts[kind]++ < shownPerKind) shown.push_back({kind, offset, std::move(message)});
  }
  // Forgets the warnings of `kind`: what they warned of has been mended.
  void forget(Kind kind) {
    shown.erase(std::remove_if(shown.begin(), shown.end(), [kind](const Warning& w) { return w.kind == kind; }),
                shown.end());
    counts[kind] = 0;
  }
  long long count(Kind kind) const { return counts[kind]; }
  const std::vector<Warning>& shownWarnings() const { return shown; }
  // How many of `kind` were found beyond those shown.
  long long unshown(Kind kind) const { return counts[kind] > shownPerKind ? counts[kind] - shownPerKind : 0; }

 private:
  std::vector<Warning> shown;
  long long counts[kindCount] = {};
};
