#include "ProblemEncoder.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Error.h"

static bool isStandardOutput(const char* path) { return std::strcmp(path, "/dev/stdout") == 0; }

OutputFile::OutputFile(const char* path) : name(path) {
  if (isStandardOutput(path)) {
    file = stdout;
    return;
  }
  file = std::fopen(path, "w");
  if (file == nullptr)
    fail(ExitStatus::ioError, "zorbin: cannot open '%s' for writing: %s", path, std::strerror(errno));
  std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
}

OutputFile::~OutputFile() {
  if (file != stdout) std::fclose(file);
}

void OutputFile::text(const char* text) { fputs_unlocked(text, file); }

void OutputFile::integer(long long value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  fwrite_unlocked(digits, 1, result.ptr - digits, file);
}

void OutputFile::weight(double value) {
  char digits[400];
  fwrite_unlocked(digits, 1, formatWeight(value, digits), file);
}

void OutputFile::finish() {
  errno = 0;
  if (std::fflush(file) != 0 || std::ferror(file))
    fail(ExitStatus::ioError, "zorbin: cannot write '%s': %s", name.c_str(),
         errno != 0 ? std::strerror(errno) : "write error");
}

int formatWeight(double value, char* text) {
  int length = std::snprintf(text, 400, "%.6f", value);
  if (std::strtod(text, nullptr) == value) return length;
  return static_cast<int>(std::to_chars(text, text + 400, value, std::chars_format::fixed).ptr - text);
}

const char* ClassicalCNFProblemEncoder::banner() const {
  return "c ===================  Transformation information   ======================";
}

const char* HiddenCNFProblemEncoder::banner() const {
  return "c ================= Transformation information - Implicit ==================";
}

const WeightedCube* HiddenCNFProblemEncoder::implicitCube(const Cpt& cpt) const {
  const WeightedCube* candidate = nullptr;
  for (const auto& weightedCube : cpt.weightedCubes)
    if (weightedCube->weight != 0.0 &&
        (candidate == nullptr || weightedCube->cubes.size() > candidate->cubes.size()))
      candidate = weightedCube.get();
  return candidate;
}

void ProblemEncoder::prepare(bool atMost) {
  variableEncoder->encode(problem->variables);
  long long variables = variableEncoder->nextVariable - 1;
  long long clauses = variableEncoder->clauses.size();
  for (size_t t = 0; t < problem->cpts.size(); ++t) {
    const Cpt& cpt = *problem->cpts[t];
    const WeightedCube* implicit = implicitCube(cpt);
    long long weightVariables = 0;
    for (const auto& weightedCube : cpt.weightedCubes) {
      if (weightedCube->cubes.empty() || weightedCube.get() == implicit) continue;
      if (weightedCube->weight != 0.0) ++weightVariables;
      clauses += weightedCube->cubes.size();
    }
    variables += weightVariables;
    if (atMost) clauses += weightVariables * (weightVariables - 1) / 2;
    if (variables > INT_MAX || clauses > INT_MAX)
      fail(ExitStatus::parseError, "zorbin: table %zu takes the CNF beyond %d %s, more than DIMACS can count",
           t, INT_MAX, variables > INT_MAX ? "variables" : "clauses");
  }
}

void ProblemEncoder::writeMap() {
  for (const auto& variable : problem->variables) {
    mapFile->integer(variable->id);
    mapFile->text(" = [");
    for (int value : variable->values) {
      mapFile->character('[');
      const char* separator = "";
      for (int literal : variableEncoder->mapValue[value]) {
        mapFile->text(separator);
        mapFile->integer(literal);
        separator = ", ";
      }
      mapFile->character(']');
    }
    mapFile->text("]\n");
  }
}

// Writes one clause as a DIMACS line.
static void writeClause(OutputFile& cnf, const int* begin, const int* end) {
  for (const int* literal = begin; literal != end; ++literal) {
    cnf.integer(*literal);
    cnf.character(' ');
  }
  cnf.text("0\n");
}

void ProblemEncoder::encode(bool atMost) {
  const BooleanVariableEncoder& domains = *variableEncoder;
  std::printf("%s\n", banner());
  std::printf("c Number of Boolean variables used to encode the domains: %d\n", domains.nextVariable - 1);
  std::printf("c Number of clauses used to encode the domains: %zu\n", domains.clauses.size());
  writeMap();

  // The clauses of the tables, flat: clause i is literals[ends[i-1] … ends[i]).
  std::vector<int> literals;
  std::vector<size_t> ends;
  int nextWeightVariable = domains.nextVariable;
  double constantFactor = 1.0;
  bool zeroFactor = false;
  std::vector<int> weightVariables;
  for (size_t t = 0; t < problem->cpts.size() && !zeroFactor; ++t) {
    const Cpt& cpt = *problem->cpts[t];
    const WeightedCube* implicit = implicitCube(cpt);
    const double implicitWeight = implicit != nullptr ? implicit->weight : 1.0;
    weightVariables.clear();
    for (const auto& weightedCube : cpt.weightedCubes) {
      const double weight = weightedCube->weight;
      if (weightedCube->cubes.empty() || weightedCube.get() == implicit) {
        // A weighted cube without cubes holds for every tuple of its table.
        constantFactor *= weight;
        if (weightedCube->cubes.empty() && weight == 0.0) {
          zeroFactor = true;
          break;
        }
        continue;
      }
      int weightVariable = 0;
      if (weight != 0.0) {
        weightVariable = nextWeightVariable++;
        weightVariables.push_back(weightVariable);
        const double ratio = weight / implicitWeight;
        weightFile->integer(weightVariable);
        weightFile->character(' ');
        weightFile->weight(ratio);
        weightFile->text("\n-");
        weightFile->integer(weightVariable);
        weightFile->character(' ');
        weightFile->weight(1.0 - ratio);
        weightFile->character('\n');
      }
      for (const auto& cube : weightedCube->cubes) {
        for (int value : cube)
          for (int literal : domains.mapValue[value]) literals.push_back(-literal);
        if (weightVariable != 0) literals.push_back(weightVariable);
        ends.push_back(literals.size());
      }
    }
    if (atMost) {
      for (size_t i = 0; i < weightVariables.size(); ++i) {
        for (size_t j = i + 1; j < weightVariables.size(); ++j) {
          literals.push_back(-weightVariables[i]);
          literals.push_back(-weightVariables[j]);
          ends.push_back(literals.size());
        }
      }
    }
  }
  std::printf("c\n");

  weightFile->text("0 ");
  weightFile->weight(zeroFactor ? 0.0 : constantFactor);
  weightFile->character('\n');

  // A zero constant factor makes the count 0 whatever the clauses: the CNF is
  // then the smallest unsatisfiable formula, so that it still reads as DIMACS.
  int variableCount = nextWeightVariable - 1;
  long long clauseCount = domains.clauses.size() + ends.size();
  if (zeroFactor) {
    variableCount = variableCount > 1 ? variableCount : 1;
    clauseCount = 2;
  }
  cnfFile->text("p cnf ");
  cnfFile->integer(variableCount);
  cnfFile->character(' ');
  cnfFile->integer(clauseCount);
  cnfFile->character('\n');
  if (zeroFactor) {
    cnfFile->text("1 0\n-1 0\n");
  } else {
    for (const auto& clause : domains.clauses) writeClause(*cnfFile, clause.data(), clause.data() + clause.size());
    size_t begin = 0;
    for (size_t end : ends) {
      writeClause(*cnfFile, literals.data() + begin, literals.data() + end);
      begin = end;
    }
  }

  std::printf("c ===================        CNF information        ======================\n");
  std::printf("c Number of variables: %d\n", variableCount);
  std::printf("c Number of clauses: %lld\n", clauseCount);
  std::printf("c\n");
}
