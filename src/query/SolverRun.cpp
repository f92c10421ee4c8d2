#include "query/SolverRun.h"

#include <algorithm>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "Error.h"
#include "Interruption.h"
#include "query/ExternalProgram.h"
#include "transform/DenseTable.h"

namespace {

ProgramLocation solverLocation(const QuerySettings& query) {
  return {"solver", "-solver", query.solver, "ZORBIN_SOLVER", nullptr, "toulbar2"};
}

// The variables left (not pruned) in id order, and each one's place among them (-1 for the others).
struct Renumbering {
  std::vector<int> left;
  std::vector<int> place;
};

Renumbering variablesLeft(const Problem& problem) {
  Renumbering renumbering;
  for (const Variable& variable : problem.variables) {
    renumbering.place.push_back(variable.pruned ? -1 : static_cast<int>(renumbering.left.size()));
    if (!variable.pruned) renumbering.left.push_back(variable.id);
  }
  return renumbering;
}

// Writes `problem`'s tables over the variables left as a UAI Markov network
// at `path`; each table over its distinct variables, as the format wants, in
// increasing order (toulbar2 1.1.1 merges a table into another over more of
// the same variables wrongly when their orders differ), its weights to 17
// digits.
void writeNetwork(const std::string& path, const Problem& problem, const Renumbering& renumbering) {
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w"), std::fclose);
  if (file == nullptr)
    fail(ExitStatus::ioError, "zorbin: cannot write the solver's network to '%s': %s", path.c_str(),
         std::strerror(errno));
  FILE* out = file.get();
  std::fprintf(out, "MARKOV\n%zu\n", renumbering.left.size());
  for (int variable : renumbering.left)
    std::fprintf(out, "%d ", problem.variables[static_cast<size_t>(variable)].domainSize);
  std::fprintf(out, "\n%zu\n", problem.cpts.size());
  std::vector<DenseTable> tables;
  for (const Cpt& cpt : problem.cpts) {
    const DenseTable read = toDenseTable(cpt);
    // Its costs are the weights' logarithms: a negative weight has none.
    if (std::any_of(read.values.begin(), read.values.end(), [](double value) { return value < 0.0; }))
      fail(ExitStatus::engineFailure,
           "zorbin: the solver cannot answer this query: a table has a negative weight: no probability to maximise");
    std::vector<int> increasing = read.scope;
    std::sort(increasing.begin(), increasing.end());
    tables.push_back(increasing == read.scope ? read : sumOutOfProduct({&read}, -1, 1, increasing));
    std::fprintf(out, "%zu", tables.back().scope.size());
    for (int variable : tables.back().scope)
      std::fprintf(out, " %d", renumbering.place[static_cast<size_t>(variable)]);
    std::fprintf(out, "\n");
  }
  for (const DenseTable& table : tables) {
    std::fprintf(out, "\n%zu\n", table.values.size());
    for (double value : table.values) std::fprintf(out, "%.17g\n", value);
  }
  if (std::fflush(out) != 0 || std::ferror(out))
    fail(ExitStatus::ioError, "zorbin: cannot write the solver's network to '%s': %s", path.c_str(),
         std::strerror(errno));
}

// What the solver printed, as far as zorbin reads it.
struct SolverOutput {
  bool proven = false;      // a line "Optimum: ..."
  bool noSolution = false;  // a line "No solution ..."
  bool outOfTime = false;   // a line "Time limit expired..."
  ProgramOutput printed;
};

SolverOutput readOutput(const std::string& path) {
  SolverOutput output;
  output.printed = readProgramOutput(path, [&output](const std::string& line) {
    if (line.compare(0, 8, "Optimum:") == 0) output.proven = true;
    if (line.compare(0, 11, "No solution") == 0) output.noSolution = true;
    if (line.compare(0, 18, "Time limit expired") == 0) output.outOfTime = true;
  });
  return output;
}

// The assignment in the solution file at `path`: a value per variable left,
// in their order; a Failure when it is anything else.
std::vector<int> readAssignment(const std::string& path, const std::string& solver, const Problem& problem,
                                const Renumbering& renumbering, const SolverOutput& output) {
  std::ifstream in(path);
  if (!in)
    programFailed("solver", solver,
                  output.proven ? "claimed an optimum but wrote no assignment"
                                : "stopped without proving any assignment optimal: no MPE to give",
                  output.printed);
  std::vector<int> values(problem.variables.size(), 0);
  std::string word;
  size_t read = 0;
  for (; in >> word; ++read) {
    if (read == renumbering.left.size())
      programFailed("solver", solver,
                    "wrote an assignment of more than the " + std::to_string(renumbering.left.size()) + " variables given",
                    output.printed);
    const int variable = renumbering.left[read];
    const int domainSize = problem.variables[static_cast<size_t>(variable)].domainSize;
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 10);
    if (*end != '\0' || end == word.c_str() || value < 0 || value >= domainSize)
      programFailed("solver", solver,
                    "wrote '" + word.substr(0, 40) + "' as the value of " + problem.variableName(variable) +
                        ", which has " + std::to_string(domainSize) + " values",
                    output.printed);
    values[static_cast<size_t>(variable)] = static_cast<int>(value);
  }
  if (read != renumbering.left.size())
    programFailed("solver", solver,
                  "wrote an assignment of " + std::to_string(read) + " variables, not of the " +
                      std::to_string(renumbering.left.size()) + " given",
                  output.printed);
  return values;
}

}  // namespace

bool solverFound(const QuerySettings& query) { return programFound(solverLocation(query)); }

SolverExplanation explainWithSolver(const Problem& conditioned, const QuerySettings& query, Progress& progress,
                                    ReportSink& report) {
  const std::string solver = findProgram(solverLocation(query));
  const Renumbering renumbering = variablesLeft(conditioned);
  SolverExplanation found;
  // A variable without a value leaves no assignment (and crashes the solver).
  for (int variable : renumbering.left)
    if (conditioned.variables[static_cast<size_t>(variable)].domainSize == 0) {
      found.impossible = true;
      return found;
    }
  const std::unique_lock<std::mutex> turn = externalProgramTurn();
  interruption::PrivateDirectory directory;
  createToolDirectory(directory, "solver");
  const std::string network = directory.path() + "/network.uai";
  const std::string solution = directory.path() + "/solution";
  writeNetwork(network, conditioned, renumbering);
  progress.erase();
  report.line("===================  Solver  ======================");
  report.line("Solver: %s", solver.c_str());
  report.line("Variables and tables given to it: %zu and %zu", renumbering.left.size(), conditioned.cpts.size());
  report.flush();

  const std::string outputPath = directory.path() + "/solver-output";
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> argv{solver, network, "-w=" + solution};
  // Its own timer (CPU seconds, one thread) ends it a second before the
  // run's deadline, which would kill it without a word of what it found.
  struct itimerval left;
  if (query.timeoutSeconds > 0 && getitimer(ITIMER_REAL, &left) == 0 && left.it_value.tv_sec > 1)
    argv.push_back("-timer=" + std::to_string(left.it_value.tv_sec - 1));
  const int status = runProgram(argv, directory.path(), outputPath, "solver", query.stop);
  found.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const SolverOutput output = readOutput(outputPath);
  requireSuccess("solver", solver, status, output.printed);
  report.line("Solver run time: %.3f s", found.seconds);
  if (output.noSolution && !output.proven) {
    found.impossible = true;
    report.line("Proven: no assignment has a probability above 0");
    report.blank();
    return found;
  }
  found.values = readAssignment(solution, solver, conditioned, renumbering, output);
  found.proven = output.proven;
  found.outOfTime = output.outOfTime && query.timeoutSeconds > 0;
  report.line("Proven optimal by the solver: %s", output.proven ? "yes (on its costs, logarithms rounded to 7 digits)"
                                                                : "no: it stopped before");
  report.blank();
  return found;
}
