// EvidenceRows: many evidence sets in one CSV file, one per row, for a model
// prepared once and asked row after row. The header row names a variable
// per column (its index for a network that names nothing); each cell of a
// row below observes its column's variable in the state it names (or whose
// index it gives), leaves it unobserved when empty or `?`, `NA` or `*`, or
// weighs its states by the numbers it lists, separated by semicolons
// (`0.2;0.8`, soft evidence). Fields are as RFC 4180 has them: separated by
// commas, in double quotes when they hold one (a quote inside doubled), rows
// ended by LF or CRLF; blanks around a field go. An empty line is a row that
// observes nothing (the one cell of a one-column file may be empty), but for
// those that end the file.
//
// Every fault refuses the whole file at its place, with status 3: an
// unknown variable, one named twice, a row with another number of cells than
// the header, an unknown state, a likelihood with a wrong count of weights or
// a weight that is negative, infinite or no number.
#pragma once

#include <vector>

#include "model/InputWarnings.h"
#include "model/Problem.h"
#include "read/InputStream.h"

struct EvidenceCell {
  int variable = -1;
  int state = -1;               // the state observed; -1 for a likelihood
  std::vector<double> weights;  // the likelihood, a weight per state
};

struct EvidenceRows {
  std::vector<int> columns;                     // the variable of each column
  std::vector<std::vector<EvidenceCell>> rows;  // the cells observed, by row
  // A bare ?, NA or * in the column of a variable with a state of that name:
  // unobserved all the same, as documented, but likely meant as the state.
  InputWarnings warnings;
};

// Reads the rows of `in`, whose names are those of `problem`.
EvidenceRows parseEvidenceRows(StreamBuffer& in, const Problem& problem);
