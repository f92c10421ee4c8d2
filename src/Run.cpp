#include "Run.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "BooleanVariableEncoder.h"
#include "Error.h"
#include "Parser.h"
#include "Problem.h"
#include "ProblemEncoder.h"
#include "Progress.h"
#include "Pruning.h"
#include "Settings.h"
#include "TableCover.h"

namespace {

constexpr const char* standardOutput = "/dev/stdout";

// How long a run goes before its progress line shows: a second, or
// ZORBIN_PROGRESS_DELAY_MS milliseconds (tests want it at once).
std::chrono::milliseconds progressDelay() {
  const char* text = std::getenv("ZORBIN_PROGRESS_DELAY_MS");
  return std::chrono::milliseconds(text != nullptr ? std::atol(text) : 1000);
}

// Reads a network ("uai") or the evidence on it ("evid") from a plain or gzip file.
void readInput(const char* path, const char* format, Problem& problem, Progress& progress) {
  struct stat status;
  const bool exists = stat(path, &status) == 0;
  if (exists && S_ISDIR(status.st_mode))
    fail(ExitStatus::ioError, "zorbin: cannot read '%s': %s", path, std::strerror(EISDIR));
  errno = 0;
  gzFile input = gzopen(path, "rb");
  if (input == nullptr)
    fail(ExitStatus::ioError, "zorbin: cannot open '%s': %s", path,
         errno != 0 ? std::strerror(errno) : "out of memory");
  try {
    parser(input, path, exists ? status.st_size : 0, format, problem, progress);
  } catch (Failure& failure) {
    gzclose(input);
    failure.inputFile = path;
    throw;
  } catch (...) {
    gzclose(input);
    throw;
  }
  gzclose(input);
}

// Warns on standard error about doubtful input found while reading `path`.
void printWarnings(const char* path, const InputWarnings& warnings) {
  const auto& shown = warnings.shownWarnings();
  std::vector<long long> offsets;
  for (const auto& warning : shown) offsets.push_back(warning.offset);
  const auto places = locateOffsets(path, offsets);
  for (size_t k = 0; k < shown.size(); ++k)
    std::fprintf(stderr, "zorbin: warning: %s:%lld:%lld: %s\n", path, places[k].first, places[k].second,
                 shown[k].message.c_str());
  const struct {
    InputWarnings::Kind kind;
    const char* what;
  } kinds[] = {{InputWarnings::rowSum, "rows that do not sum to 1"}, {InputWarnings::negativeWeight, "negative weights"}};
  for (const auto& [kind, what] : kinds)
    if (warnings.unshown(kind) > 0)
      std::fprintf(stderr, "zorbin: warning: %s: %lld more %s\n", path, warnings.unshown(kind), what);
}

void printInstanceReport(const Problem& problem) {
  std::printf("c =================== Information about the instance ======================\n");
  std::printf("c Number of CPTs: %zu\n", problem.cpts.size());
  std::printf("c Number of tuples for all the CPTs: %lld\n", problem.getSizeCpts());
  std::printf("c Number of variables: %zu\n", problem.variables.size());
  std::printf("c Number of values: %d\n", problem.valueCount());
  std::printf("c\n");
  std::fflush(stdout);  // for a user who follows the report in a file
}

std::unique_ptr<BooleanVariableEncoder> chooseDomainEncoder(const Settings& settings) {
  if (settings.encoding == DomainEncoding::log) return std::make_unique<BooleanVariableLogEncoder>();
  return std::make_unique<BooleanVariableDirectEncoder>();
}

void prune(const Settings& settings, Problem& problem) {
  if (!settings.prune) return;
  if (!problem.bayesian) {
    std::printf("c -prune: a Markov network is not pruned\n");
    return;
  }
  const PruningReport report = pruneForEvidence(problem);
  std::printf("c ===================  Pruning (probability of evidence)  ======================\n");
  std::printf("c Number of variables pruned: %lld\n", report.variablesPruned);
  std::printf("c Number of tables pruned: %lld\n", report.tablesPruned);
  std::printf("c Number of tables kept because their rows do not sum to 1: %lld\n", report.tablesKeptForRowSums);
  std::printf("c Number of tuples in the remaining CPTs: %lld\n", problem.getSizeCpts());
  std::printf("c\n");
}

void preprocess(const Settings& settings, Problem& problem, Progress& progress) {
  std::printf("c ===================        Preprocessing (Quine/McCluskey)         ======================\n");
  if (settings.evidenceFile != nullptr)
    std::printf("c Number of tuples contradicting the evidence, dropped: %lld\n", problem.dropContradictedTuples());
  if (settings.simplification != Simplification::none) {
    // The cubes a clause can state depend on the domain encoding; the
    // encoders number the domains the same way on every run.
    std::unique_ptr<BooleanVariableEncoder> domains;
    if (settings.simplification == Simplification::min) {
      domains = chooseDomainEncoder(settings);
      domains->encode(problem.variables);
    }
    const long long entries = problem.getSizeCpts();
    long long done = 0;
    for (auto& cpt : problem.cpts) {
      progress.show("simplifying", done, entries, "entries");
      for (const auto& group : cpt->weightedCubes) done += group->cubes.size();
      if (domains != nullptr)
        coverWithValueSets(*cpt, *domains);
      else
        cpt->simplify();
    }
    std::printf("c Number of remaining tuples in all CPTs after simplification: %lld\n", problem.getSizeCpts());
  }
  std::fflush(stdout);
}

// The outputs of a run, committed together once the whole run succeeded.
struct Outputs {
  std::unique_ptr<OutputFile> cnf, weights, map;

  template <class Action>
  void forEach(Action action) {
    for (OutputFile* output : {cnf.get(), weights.get(), map.get()})
      if (output != nullptr) action(*output);
  }
};

void encodeNetwork(const Settings& settings, Problem& problem, Outputs& outputs, Progress& progress) {
  std::printf("c\n");
  std::unique_ptr<BooleanVariableEncoder> domainEncoder = chooseDomainEncoder(settings);
  std::unique_ptr<ProblemEncoder> encoder;
  if (settings.implicit)
    encoder = std::make_unique<HiddenCNFProblemEncoder>();
  else
    encoder = std::make_unique<ClassicalCNFProblemEncoder>();
  encoder->problem = &problem;
  encoder->variableEncoder = domainEncoder.get();
  encoder->format = settings.format;
  encoder->progress = &progress;
  encoder->prepare(settings.atMost);

  const auto open = [](const char* path) {
    return std::make_unique<OutputFile>(path != nullptr ? path : standardOutput);
  };
  outputs.cnf = open(settings.cnfFile);
  if (settings.format == OutputFormat::split) outputs.weights = open(settings.weightFile);
  outputs.map = open(settings.mapFile);
  encoder->cnfFile = outputs.cnf.get();
  encoder->weightFile = outputs.weights.get();
  encoder->mapFile = outputs.map.get();
  encoder->encode(settings.atMost);
  outputs.forEach([](OutputFile& output) { output.finish(); });
}

// Reports a failure: its message, and for a parse error where it was found.
int report(const Failure& failure) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", failure.what());
  if (failure.inputOffset >= 0 && !failure.inputFile.empty()) {
    const auto [line, column] = locateOffsets(failure.inputFile.c_str(), {failure.inputOffset})[0];
    std::fprintf(stderr, "zorbin: %s:%lld:%lld\n", failure.inputFile.c_str(), line, column);
  }
  return static_cast<int>(failure.status);
}

}  // namespace

int run(int argc, char** argv) {
  const clock_t start = std::clock();
  try {
    const CommandLine commandLine = scanCommandLine(argc, argv);
    if (commandLine.action == CommandLine::Action::showUsage) {
      printUsage();
      return 0;
    }
    if (commandLine.action == CommandLine::Action::showVersion) {
      std::printf("zorbin %s\n", ZORBIN_VERSION);
      return 0;
    }
    const Settings& settings = commandLine.settings;
    Progress progress(!settings.quiet, progressDelay());
    Problem problem;
    readInput(settings.inputFile, "uai", problem, progress);
    progress.erase();
    printWarnings(settings.inputFile, problem.warnings);
    if (settings.evidenceFile != nullptr) readInput(settings.evidenceFile, "evid", problem, progress);
    printInstanceReport(problem);
    prune(settings, problem);
    preprocess(settings, problem, progress);
    Outputs outputs;
    encodeNetwork(settings, problem, outputs, progress);
    progress.erase();
    std::printf("c Total elapsed time: %lf\n", static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
      fail(ExitStatus::ioError, "zorbin: cannot write the standard output: %s", std::strerror(errno));
    outputs.forEach([](OutputFile& output) { output.commit(); });
  } catch (const Failure& failure) {
    return report(failure);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "zorbin: out of memory\n");
    return static_cast<int>(ExitStatus::ioError);
  }
  return 0;
}
