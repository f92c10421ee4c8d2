// ProblemEncoder: turns the network into the three outputs of a run.
//
// Every weighted cube of non-zero weight gets a weight variable v, and each of
// its cubes the clause "cube implies v"; a cube of weight 0 becomes a clause
// that forbids it. Weighted by the weight file, the models of the CNF then
// count the network's partition function, up to the constant factor written
// last in the weight file. The implicit strategy leaves each table's most
// frequent non-zero weight out of the CNF and divides the table's other
// weights by it, which saves one weight variable and its clauses per table.
//
// Outputs: the variable map ("i = [[lits][lits]...]" per network variable),
// the weight file ("v w", "-v w" per weight variable, then "0 factor") and the
// DIMACS CNF, which is held in memory until its header can be written.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "BooleanVariableEncoder.h"
#include "Problem.h"

// A text output whose every write is checked when it is finished. The path
// "/dev/stdout" is the process's own standard output stream, so that outputs
// sent there keep their order with the report even when it is a file.
class OutputFile {
 public:
  explicit OutputFile(const char* path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  void text(const char* text);
  void character(char c) { putc_unlocked(c, file); }
  void integer(long long value);
  void weight(double value);

  // Flushes the stream; fails naming the output if any write went wrong.
  void finish();

 private:
  FILE* file;
  std::string name;
};

// Writes `value` so that it reads back as exactly the same double: with six
// decimals when they suffice, otherwise with the fewest decimals that do.
// Returns the length written into `text`, which needs 400 characters.
int formatWeight(double value, char* text);

class ProblemEncoder {
 public:
  virtual ~ProblemEncoder() = default;

  // Encodes the domains and checks that the CNF stays within the int range of
  // DIMACS; done before any output is opened, so that a network too large to
  // encode leaves no output behind.
  void prepare(bool atMost);

  // Writes the three outputs; prepare must have run.
  void encode(bool atMost);

  Problem* problem = nullptr;
  BooleanVariableEncoder* variableEncoder = nullptr;
  OutputFile* cnfFile = nullptr;
  OutputFile* weightFile = nullptr;
  OutputFile* mapFile = nullptr;

 protected:
  // The weighted cube of `cpt` whose weight goes into the constant factor, or
  // nullptr when every weighted cube is encoded.
  virtual const WeightedCube* implicitCube(const Cpt& cpt) const = 0;
  virtual const char* banner() const = 0;

 private:
  void writeMap();
};

class ClassicalCNFProblemEncoder : public ProblemEncoder {
 protected:
  const WeightedCube* implicitCube(const Cpt&) const override { return nullptr; }
  const char* banner() const override;
};

class HiddenCNFProblemEncoder : public ProblemEncoder {
 protected:
  // The non-zero weighted cube with the most cubes, the earliest on a tie.
  const WeightedCube* implicitCube(const Cpt& cpt) const override;
  const char* banner() const override;
};
