#include "query/CircuitRun.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Error.h"
#include "Interruption.h"
#include "encode/TableCover.h"
#include "query/Circuit.h"
#include "query/CounterRun.h"
#include "query/ExternalProgram.h"
#include "transform/Elimination.h"

namespace {

// The weights of a CNF's literals, from 1 on: what the labels stand for.
struct LiteralWeights {
  int variables = 0;
  std::vector<double> positive, negative;
};

// Copies the mcc file `weighted` to `labelled` with every literal's weight
// line replaced by its label (`c p weight 5 5 0`, `c p weight -5 -5 0`), and
// returns the weights, read as the counter reads them: a variable without a
// weight line weighs 1 either way, one with a single polarity listed gets
// 1 - w for the other.
LiteralWeights relabel(const std::string& weighted, const std::string& labelled) {
  LiteralWeights weights;
  std::vector<char> listed;  // per variable: bit 1 positive listed, bit 2 negative
  std::ifstream in(weighted);
  std::FILE* out = std::fopen(labelled.c_str(), "w");
  if (!in || out == nullptr)
    fail(ExitStatus::ioError, "zorbin: cannot write the formula for the compiler as '%s': %s", labelled.c_str(),
         std::strerror(errno));
  std::vector<char> buffer(1 << 16);
  std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 11, "c p weight ") == 0) {
      char* end = nullptr;
      const long literal = std::strtol(line.c_str() + 11, &end, 10);
      const double weight = std::strtod(end, nullptr);
      const size_t variable = static_cast<size_t>(literal < 0 ? -literal : literal);
      if (variable == 0 || variable >= listed.size())
        fail(ExitStatus::engineFailure,
             "zorbin: the formula for the compiler in '%s' weighs literal %ld, of no variable", weighted.c_str(),
             literal);
      (literal > 0 ? weights.positive : weights.negative)[variable] = weight;
      listed[variable] |= literal > 0 ? 1 : 2;
      continue;
    }
    if (line.compare(0, 2, "c ") == 0) continue;
    std::fputs(line.c_str(), out);
    std::fputc('\n', out);
    if (line.compare(0, 6, "p cnf ") == 0) {
      weights.variables = std::atoi(line.c_str() + 6);
      weights.positive.assign(static_cast<size_t>(weights.variables) + 1, 1.0);
      weights.negative.assign(static_cast<size_t>(weights.variables) + 1, 1.0);
      listed.assign(static_cast<size_t>(weights.variables) + 1, 0);
      for (int variable = 1; variable <= weights.variables; ++variable)
        std::fprintf(out, "c p weight %d %d 0\nc p weight -%d -%d 0\n", variable, variable, variable, variable);
    }
  }
  const bool written = !std::ferror(out);
  if (std::fclose(out) != 0 || !written || in.bad())
    fail(ExitStatus::ioError, "zorbin: cannot write the formula for the compiler as '%s': %s", labelled.c_str(),
         std::strerror(errno));
  for (size_t variable = 1; variable < listed.size(); ++variable) {
    if (listed[variable] == 1) weights.negative[variable] = 1.0 - weights.positive[variable];
    if (listed[variable] == 2) weights.positive[variable] = 1.0 - weights.negative[variable];
  }
  return weights;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

ProgramLocation compilerLocation(const QuerySettings& query) {
  return {"compiler", "-compiler", query.compiler, "ZORBIN_COMPILER", "counter/sharpSAT-ddnnf"};
}

}  // namespace

bool compilerFound(const QuerySettings& query) { return programFound(compilerLocation(query)); }

CompiledCircuit compileCircuit(Problem& problem, Simplification simplification, bool implicit,
                               const QuerySettings& query, Progress& progress, ReportSink& report) {
  BooleanVariableDirectEncoder direct;
  prepareTablesForTranslation(problem, direct, simplification, progress, report);
  const EncodingChoices choices{OutputFormat::mcc, implicit, false};
  const auto memoryBudget = static_cast<unsigned long long>(availableMemory() / 2);
  const char* role = "compiler";
  const std::string compiler = findProgram(compilerLocation(query));
  const std::unique_lock<std::mutex> turn = externalProgramTurn();
  interruption::PrivateDirectory directory;
  createToolDirectory(directory, role);
  const std::string weighted = directory.path() + "/formula.mcc", labelled = directory.path() + "/formula.cnf",
                    nnf = directory.path() + "/formula.nnf", outputPath = directory.path() + "/compiler-output";
  CompiledCircuit compiled;
  compiled.factor = writeFormulaWithoutFactor(weighted, problem, direct, choices, progress, report);
  LiteralWeights weights = relabel(weighted, labelled);
  std::remove(weighted.c_str());
  compiled.variables = weights.variables;
  compiled.positive = std::move(weights.positive);
  compiled.negative = std::move(weights.negative);
  compiled.indicator.assign(static_cast<size_t>(problem.valueCount()), 0);
  for (const Variable& variable : problem.variables)
    if (!variable.pruned)
      for (const int value : variable.values) compiled.indicator[value] = direct.mapValue[value][0];
  progress.erase();
  report.line("===================  Circuit  ======================");
  report.line("Compiler: %s", compiler.c_str());
  report.flush();

  auto start = std::chrono::steady_clock::now();
  // As its documentation runs it, from its folder, where it starts its tree decomposer.
  const DecomposedRun run = runWithTreeDecomposer(
      {compiler, "-dDNNF"}, {"-decow", "100", "-cs", "3500", "-tmpdir", directory.path(), labelled, "-dDNNF_out", nnf},
      compiler.substr(0, compiler.rfind('/') + 1), outputPath, role, query.stop);
  bool unsatisfiable = false;
  const ProgramOutput printed = readProgramOutput(outputPath, [&unsatisfiable](const std::string& line) {
    if (line.compare(0, 15, "s UNSATISFIABLE") == 0) unsatisfiable = true;
  });
  requireSuccess(role, compiler, run.status, printed);
  reportRuns(report, "Compiler", run);
  report.line("Compile time: %.3f s", secondsSince(start));
  // Then the circuit it writes has a true root beyond the nodes its header
  // promises: the formula's count is 0, whatever the circuit says.
  if (unsatisfiable) {
    report.line("Circuit: none, the formula is unsatisfiable");
    report.blank();
    return compiled;
  }
  struct stat written;
  if (stat(nnf.c_str(), &written) != 0) programFailed(role, compiler, "wrote no circuit", printed);
  report.flush();

  start = std::chrono::steady_clock::now();
  compiled.circuit = std::make_unique<const Circuit>(nnf, weights.variables, memoryBudget);
  std::remove(nnf.c_str());
  report.line("Circuit: %zu nodes, %llu edges, read and checked in %.3f s", compiled.circuit->nodeCount(),
              compiled.circuit->edgeCount(), secondsSince(start));
  return compiled;
}

CircuitAnswer evaluateCircuit(const CompiledCircuit& compiled, const Problem& problem, const std::vector<char>& asked,
                              const std::vector<Likelihood>& evidence) {
  CircuitAnswer answer;
  answer.marginal.resize(problem.variables.size());
  if (compiled.circuit == nullptr) {
    answer.total.multiply(0.0);
    return answer;
  }
  std::vector<double> positive = compiled.positive;
  for (const Likelihood& likelihood : evidence) {
    const Variable& variable = problem.variables[likelihood.variable];
    for (size_t state = 0; state < likelihood.weights.size(); ++state)
      positive[static_cast<size_t>(compiled.indicator[variable.values[state]])] *= likelihood.weights[state];
  }
  const Circuit::Counts counts = compiled.circuit->count(positive, compiled.negative);
  answer.total = compiled.factor;
  answer.total.multiply(counts.total.mantissa);
  answer.total.multiplyByPowerOfTwo(counts.total.exponent);
  if (counts.total.isZero()) return answer;
  for (size_t variable = 0; variable < problem.variables.size(); ++variable) {
    if (asked.empty() || !asked[variable]) continue;
    for (const int value : problem.variables[variable].values) {
      const size_t literal = static_cast<size_t>(compiled.indicator[value] + compiled.variables);
      answer.marginal[variable].push_back(ratio(counts.withLiteral[literal], counts.total));
    }
  }
  return answer;
}

CircuitAnswer answerWithCircuit(Problem& problem, Simplification simplification, bool implicit,
                                const std::vector<char>& asked, const QuerySettings& query, Progress& progress,
                                ReportSink& report) {
  const CompiledCircuit compiled = compileCircuit(problem, simplification, implicit, query, progress, report);
  const auto start = std::chrono::steady_clock::now();
  CircuitAnswer answer = evaluateCircuit(compiled, problem, asked, {});
  if (compiled.circuit != nullptr) {
    report.line("Evaluated and differentiated in %.3f s", secondsSince(start));
    report.blank();
  }
  return answer;
}
