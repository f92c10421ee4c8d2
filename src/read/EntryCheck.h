// EntryCheck: the doubtful entries of one table, noted as they are read,
// whatever the format: negative weights (one warning per table, at the first:
// published files carry rounding noise such as -1.1920929E-7 by the dozen),
// and in a Bayesian network a row (the entries that share the values of all
// but the last scope variable) whose sum differs from 1. Every reader warns
// alike through it.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "model/Cpt.h"
#include "model/InputWarnings.h"

// A number for a message: nine significant digits.
inline std::string shortText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

class EntryCheck {
 public:
  // `table` names the table in messages ("table 4"); rows of `rowWidth`
  // entries are summed only when `rows` is set (a Bayesian network).
  EntryCheck(InputWarnings& warnings, std::string table, long long rowWidth, bool rows)
      : warnings(warnings), table(std::move(table)), rowWidth(rowWidth), rows(rows) {}

  // Notes entry `entry` of the table, of `weight`, found at `offset`.
  void add(long long entry, double weight, long long offset) {
    if (weight < 0 && negatives++ == 0) {
      firstNegative = weight;
      firstNegativeOffset = offset;
    }
    if (!rows) return;
    if (entry % rowWidth == 0) {
      rowSum = 0.0;
      rowStart = offset;
    }
    rowSum += weight;
    if (entry % rowWidth == rowWidth - 1 && std::fabs(rowSum - 1.0) > Cpt::rowSumTolerance) {
      warnings.add(InputWarnings::rowSum, rowStart,
                   table + ", row " + std::to_string(entry / rowWidth) + " sums to " + shortText(rowSum) + ", not 1");
    }
  }

  // Once the table is read: its negative weights, in one warning at the first.
  void finish() {
    if (negatives == 0) return;
    warnings.add(InputWarnings::negativeWeight, firstNegativeOffset,
                 table + (negatives == 1 ? " has a negative weight, "
                                         : " has " + std::to_string(negatives) + " negative weights, the first ") +
                     shortText(firstNegative));
  }

 private:
  InputWarnings& warnings;
  std::string table;
  long long rowWidth;
  bool rows;
  double rowSum = 0.0;
  long long rowStart = 0;
  long long negatives = 0;
  double firstNegative = 0.0;
  long long firstNegativeOffset = 0;
};
