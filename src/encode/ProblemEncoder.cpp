#include "encode/ProblemEncoder.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Error.h"
#include "encode/WeightPairs.h"

size_t ProblemEncoder::implicitGroup(const TableGroups& groups) const {
  return choices.implicit ? mostFrequentWeight(groups) : TableWeighting::noGroup;
}

template <class OnGroup, class OnTableEnd>
int ProblemEncoder::walkTables(ScaledProduct& factor, OnGroup onGroup, OnTableEnd onTableEnd) const {
  int nextWeightVariable = domains.nextVariable;
  if (factor.isZero()) return nextWeightVariable;
  std::vector<int> weightVariables;
  TableGroups groups;
  for (size_t t = 0; t < problem.cpts.size(); ++t) {
    groups.gather(problem.cpts[t]);
    const TableWeighting weighting =
        avoidingSubnormalWeights(groups, chooseTableWeighting(groups, implicitGroup(groups)));
    weightVariables.clear();
    for (size_t group = 0; group < groups.size(); ++group) {
      if (groups.cubeCount(group) == 0 || group == weighting.implicit) {
        // A group without cubes holds for every tuple of its table.
        factor.multiply(groups.weight(group));
        if (factor.isZero()) return nextWeightVariable;
        continue;
      }
      int weightVariable = 0;
      if (groups.weight(group) != 0.0) {
        weightVariable = nextWeightVariable++;
        weightVariables.push_back(weightVariable);
      }
      onGroup(groups, group, weightVariable, weighting);
    }
    factor.multiplyByPowerOfTwo(weighting.scaleExponent);
    onTableEnd(t, weightVariables, weighting);
  }
  return nextWeightVariable;
}

template <class OnPair>
void ProblemEncoder::forEachWeightPair(OnPair onPair) const {
  ScaledProduct replayed = problem.constantFactor;  // so that the walk stops where the first one did
  walkTables(
      replayed,
      [&](TableGroups& groups, size_t group, int weightVariable, const TableWeighting& weighting) {
        if (weightVariable == 0) return;
        const double positive = weighting.positive(groups.weight(group));
        onPair(weightVariable, positive, weighting.negative(positive));
      },
      [](size_t, const std::vector<int>&, const TableWeighting&) {});
}

ProblemEncoder::ProblemEncoder(const Problem& problem, const BooleanVariableEncoder& domains,
                               const EncodingChoices& choices, Progress& progress, ReportSink& report)
    : problem(problem),
      domains(domains),
      choices(choices),
      progress(progress),
      report(report),
      constantFactor(problem.constantFactor) {
  clauseCount = domains.clauseCount();
  long long variables = domains.nextVariable - 1;
  long long atMostClauses = 0;           // those only -atMost asks for
  const long long limit = INT_MAX - 64;  // room for the variables of the constant factor
  const int nextWeightVariable = walkTables(
      constantFactor,
      [&](TableGroups& groups, size_t group, int weightVariable, const TableWeighting& weighting) {
        clauseCount += groups.cubeCount(group);
        if (weightVariable != 0 && std::fabs(weighting.positive(groups.weight(group))) < DBL_MIN) ++subnormal;
      },
      [&](size_t table, const std::vector<int>& weightVariables, const TableWeighting& weighting) {
        const long long k = weightVariables.size();
        variables += k;
        if (choices.atMost || weighting.exclusive) clauseCount += k * (k - 1) / 2;
        if (choices.atMost && !weighting.exclusive) atMostClauses += k * (k - 1) / 2;
        if (variables > limit || clauseCount > limit)
          fail(ExitStatus::parseError, "zorbin: table %zu takes the CNF beyond %lld %s, more than DIMACS can count",
               table, limit, variables > limit ? "variables" : "clauses");
      });
  // Quadratic in the weights of a table, they can dwarf the rest of the CNF.
  if (atMostClauses > 10 * (clauseCount - atMostClauses))
    std::fprintf(stderr, "zorbin: warning: -atMost adds %lld clauses, more than ten times the %lld others\n",
                 atMostClauses, clauseCount - atMostClauses);
  variableCount = nextWeightVariable - 1;
  if (constantFactor.isZero()) {
    // A zero constant factor makes the count 0 whatever the clauses: the CNF
    // is then the smallest unsatisfiable formula, so that it still reads as DIMACS.
    variableCount = std::max(variableCount, 1);
    clauseCount = 2;
    return;
  }
  for (const Problem::Observation& observation : problem.evidence) clauseCount += evidenceLiterals(observation).size();
}

CubeList::View ProblemEncoder::evidenceLiterals(const Problem::Observation& observation) const {
  return domains.mapValue[problem.variables[observation.variable].values[observation.value]];
}

void ProblemEncoder::writeMap() {
  for (const auto& variable : problem.variables) {
    mapFile->integer(variable.id);
    mapFile->text(" = [");
    // A pruned variable has no literal, not even the empty conjunction of each value.
    const ValueRange values = variable.pruned ? ValueRange(0, 0) : variable.values;
    for (int value : values) {
      mapFile->character('[');
      const char* separator = "";
      for (int literal : domains.mapValue[value]) {
        mapFile->text(separator);
        mapFile->integer(literal);
        separator = ", ";
      }
      mapFile->character(']');
    }
    mapFile->text("]\n");
  }
}

void ProblemEncoder::writeWeightPairs() {
  forEachWeightPair([this](int variable, double positive, double negative) {
    weightFile->integer(variable);
    weightFile->character(' ');
    weightFile->weight(positive);
    weightFile->text("\n-");
    weightFile->integer(variable);
    weightFile->character(' ');
    weightFile->weight(negative);
    weightFile->character('\n');
  });
}

void ProblemEncoder::writeCnfHead(const std::vector<double>& factors) {
  if (choices.format == OutputFormat::mcc) cnfFile->text("c t wmc\n");
  cnfFile->text("p cnf ");
  cnfFile->integer(variableCount + static_cast<long long>(factors.size()));
  cnfFile->character(' ');
  cnfFile->integer(clauseCount + static_cast<long long>(factors.size()));
  cnfFile->character('\n');
  if (choices.format != OutputFormat::mcc) return;
  const auto weightLine = [this](long long literal, double weight) {
    cnfFile->text("c p weight ");
    cnfFile->integer(literal);
    cnfFile->character(' ');
    cnfFile->text(shortestWeight(weight).c_str());
    cnfFile->text(" 0\n");
  };
  forEachWeightPair([&](int variable, double positive, double negative) {
    weightLine(variable, positive);
    weightLine(-variable, negative);
  });
  for (size_t k = 0; k < factors.size(); ++k) {
    weightLine(variableCount + 1 + k, factors[k]);
    weightLine(-(variableCount + 1 + k), 1.0);
  }
}

void ProblemEncoder::writeClauses() {
  long long written = domains.clauseCount();
  domains.forEachClause([this](const int* begin, const int* end) { cnfFile->clause(begin, end); });
  std::vector<int> clause;
  ScaledProduct replayed = problem.constantFactor;  // so that the walk stops where the first one did
  walkTables(
      replayed,
      [&](TableGroups& groups, size_t group, int weightVariable, const TableWeighting&) {
        const bool literals = groups.cubesAreLiterals();
        groups.forEachCube(group, [&](const int* first, const int* last) {
          progress.tick("writing", ++written, clauseCount, "clauses");
          clause.clear();
          for (const int* item = first; item != last; ++item) {
            if (literals)
              clause.push_back(-*item);
            else
              for (int literal : domains.mapValue[*item]) clause.push_back(-literal);
          }
          if (weightVariable != 0) clause.push_back(weightVariable);
          cnfFile->clause(clause.data(), clause.data() + clause.size());
        });
      },
      [&](size_t, const std::vector<int>& weightVariables, const TableWeighting& weighting) {
        if (!choices.atMost && !weighting.exclusive) return;
        for (size_t i = 0; i < weightVariables.size(); ++i) {
          for (size_t j = i + 1; j < weightVariables.size(); ++j) {
            const int pair[] = {-weightVariables[i], -weightVariables[j]};
            cnfFile->clause(pair, pair + 2);
          }
        }
      });
  for (const Problem::Observation& observation : problem.evidence)
    for (int literal : evidenceLiterals(observation)) cnfFile->clause(&literal, &literal + 1);
}

void ProblemEncoder::write(OutputFile& cnf, OutputFile* weights, OutputFile& map) {
  cnfFile = &cnf;
  weightFile = weights;
  mapFile = &map;
  report.line(choices.implicit ? "================= Transformation information - Implicit =================="
                               : "===================  Transformation information   ======================");
  report.line("Number of Boolean variables used to encode the domains: %d", domains.nextVariable - 1);
  report.line("Number of clauses used to encode the domains: %lld", domains.clauseCount());
  if (!problem.evidence.empty()) {
    size_t evidenceClauses = 0;
    for (const Problem::Observation& observation : problem.evidence)
      evidenceClauses += evidenceLiterals(observation).size();
    report.line("Number of evidence clauses: %zu", evidenceClauses);
  }
  writeMap();

  // Weight pairs come before the report's "c" line and the constant factor
  // after it, as they are found, for outputs that share standard output.
  if (choices.format == OutputFormat::split) writeWeightPairs();
  report.blank();
  if (choices.format == OutputFormat::split) {
    weightFile->text("0 ");
    weightFile->text(constantFactorText(constantFactor).c_str());
    weightFile->character('\n');
  }

  std::vector<double> factors;
  if (choices.format == OutputFormat::mcc && choices.foldConstantFactor && !constantFactor.isZero() &&
      !constantFactor.isOne())
    factors = constantFactorFactors(constantFactor);
  writeCnfHead(factors);
  if (constantFactor.isZero()) {
    cnfFile->text("1 0\n-1 0\n");
  } else {
    writeClauses();
    for (size_t k = 0; k < factors.size(); ++k) {
      const int factorVariable = variableCount + 1 + static_cast<int>(k);
      cnfFile->clause(&factorVariable, &factorVariable + 1);
    }
  }

  report.line("===================        CNF information        ======================");
  report.line("Number of variables: %lld", variableCount + static_cast<long long>(factors.size()));
  report.line("Number of clauses: %lld", clauseCount + static_cast<long long>(factors.size()));
  report.blank();
}
