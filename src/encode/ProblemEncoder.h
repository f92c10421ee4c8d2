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
// Evidence becomes unit clauses after all others. Outputs: the variable map
// ("i = [[lits][lits]...]" per network variable), the weight file ("v w", "-v
// w" per weight variable, then "0 factor") and the DIMACS CNF, which is held in
// memory until its header can be written. In the model counting competition's
// format the weights and the constant factor go into the CNF file instead.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Progress.h"
#include "Choices.h"
#include "encode/BooleanVariableEncoder.h"
#include "encode/ConstantFactor.h"
#include "encode/WeightPairs.h"
#include "model/Problem.h"
#include "write/OutputFile.h"
#include "write/Report.h"

// What, beside the domain encoding, decides how the tables are written.
struct EncodingChoices {
  OutputFormat format = OutputFormat::split;
  bool implicit = false;  // each table's most frequent non-zero weight goes into the constant factor
  bool atMost = false;    // clauses that forbid two weight variables of a table together
  // In the mcc format, whether the constant factor goes into the CNF as
  // forced variables; without, its count must be multiplied by factor().
  bool foldConstantFactor = true;
};

class ProblemEncoder {
 public:
  // Numbers the weight variables of `problem`, whose domains `domains` has
  // encoded, computes their weights and the constant factor, and counts the
  // CNF, checking that it stays within the int range of DIMACS. Done before
  // any output is opened, so that a network too large to encode leaves no
  // output behind; and since the CNF's header is then known, its clauses are
  // written as they are made, never held.
  ProblemEncoder(const Problem& problem, const BooleanVariableEncoder& domains, const EncodingChoices& choices,
                 Progress& progress, ReportSink& report);

  // Writes the outputs; `weights` is null in the mcc format, which carries
  // the weights in the CNF file.
  void write(OutputFile& cnf, OutputFile* weights, OutputFile& map);

  // The constant factor: the network's, times the weights the CNF leaves out.
  const ScaledProduct& factor() const { return constantFactor; }
  // The weights to be written below 2^-1022 (subnormal), which counters'
  // readers refuse: those of tables whose weights span too wide a range for
  // any power of two to lift them all.
  long long subnormalWeights() const { return subnormal; }

 private:
  const Problem& problem;
  const BooleanVariableEncoder& domains;
  const EncodingChoices choices;
  Progress& progress;  // shows the clauses written
  ReportSink& report;
  OutputFile* cnfFile = nullptr;
  OutputFile* weightFile = nullptr;
  OutputFile* mapFile = nullptr;
  ScaledProduct constantFactor;  // the network's, times the weights the CNF leaves out
  int variableCount = 0;         // of the CNF, without those of the constant factor
  long long clauseCount = 0;
  long long subnormal = 0;  // weights to be written below 2^-1022

  // The group of a table whose weight goes into the constant factor, or
  // TableWeighting::noGroup when every group is encoded.
  size_t implicitGroup(const TableGroups& groups) const;

  // Walks the tables in order, numbering weight variables from the domain
  // encoding's nextVariable on and multiplying `factor` by the weights left
  // out of the CNF. Calls onGroup(groups, group, weightVariable, weighting)
  // for every group that gets clauses (weightVariable 0 for a zero weight;
  // weighting says how its table's weights are written) and, after each
  // table, onTableEnd(index, its weight variables, weighting). Stops when
  // `factor` is or becomes zero; returns the next weight variable.
  template <class OnGroup, class OnTableEnd>
  int walkTables(ScaledProduct& factor, OnGroup onGroup, OnTableEnd onTableEnd) const;
  // Calls onPair(weightVariable, positive, negative) for every weight
  // variable in order: walking again costs less than holding them all.
  template <class OnPair>
  void forEachWeightPair(OnPair onPair) const;

  // The literals that state an observed value: each becomes a unit clause.
  CubeList::View evidenceLiterals(const Problem::Observation& observation) const;
  void writeMap();
  void writeWeightPairs();
  // The header and the weight lines of the CNF file; the mcc format adds the
  // variables that carry the constant factor, numbered from variableCount + 1.
  void writeCnfHead(const std::vector<double>& factors);
  void writeClauses();
};
