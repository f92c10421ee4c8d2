// EntryCheck: the doubtful entries of one table, noted as they are read,
// whatever the format: a negative weight, and in a Bayesian network a row (the
// entries that share the values of all but the last scope variable) whose sum
// differs from 1. Every reader warns alike through it.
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
    if (weight < 0)
      warnings.add(InputWarnings::negativeWeight, offset, table + " has a negative weight, " + shortText(weight));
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

 private:
  InputWarnings& warnings;
  std::string table;
  long long rowWidth;
  bool rows;
  double rowSum = 0.0;
  long long rowStart = 0;
};
