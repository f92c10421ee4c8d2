#include "Main.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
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
#include "TableCover.h"

namespace {

// The command line; a value not given is nullptr.
struct Settings {
  const char* inputFile = nullptr;
  const char* cnfFile = nullptr;
  const char* weightFile = nullptr;
  const char* mapFile = nullptr;
  const char* encoding = nullptr;
  const char* simplification = nullptr;
  const char* evidenceFile = nullptr;
  const char* format = nullptr;
  bool implicit = false;
  bool atMost = false;
};

const char* standardOutput = "/dev/stdout";

// One row per option: it drives both the scan and the usage text. An option
// takes a value when it has `value`, else it sets `flag`.
struct Option {
  const char* name;
  const char* Settings::*value;
  bool Settings::*flag;
  const char* synopsis;     // its place in the usage line, or nullptr when unlisted
  const char* description;  // its line in the usage text, or nullptr
};

const Option options[] = {
    {"-i", &Settings::inputFile, nullptr, "-i inputFile.uai",
     "inputFile is the name of the BN file (extension .uai) which must follow the UAI format"},
    {"-o", &Settings::cnfFile, nullptr, "[-o outputFile]",
     "outputFile is the name of resulting CNF file which follows the DIMACS format (by default "
     "outputFile = /dev/stdout)"},
    {"-w", &Settings::weightFile, nullptr, "[-w outputWeightFile]",
     "outputWeightFile is the name of the file where the weight map is saved (by default "
     "outputWeightFile = /dev/stdout)"},
    {"-v", &Settings::mapFile, nullptr, "[-v outputMapVariable]",
     "outputMapVariable is the name of the file where the variable map is saved (by default "
     "outputMapVariable = /dev/stdout)"},
    {"-e", &Settings::encoding, nullptr, "[-e typeEncoding]",
     "typeEncoding is a string which gives the type of encoding used to represent the variables "
     "(DIRECT by default): LOG, DIRECT"},
    {"-implicit", nullptr, &Settings::implicit, "[-implicit]",
     "-implicit means we are going to use the implicit encoding of the most frequent weight"},
    {"-s", &Settings::simplification, nullptr, "[-s prime|min]",
     "-s prime, means we are going to first simplify the CPTs using Quine/McCluskey algorithm; -s min covers "
     "each weight of a table with few cubes over sets of values (smaller, knowing the encoding -e)"},
    {"-evid", &Settings::evidenceFile, nullptr, nullptr,
     "-evid evidenceFile adds the evidence of a UAI evidence file (plain or gzip) to the CNF, whose weighted "
     "count then gives the probability of the evidence"},
    {"-format", &Settings::format, nullptr, nullptr,
     "-format mcc writes the weights and the constant factor into the CNF file, in the weighted format of the "
     "model counting competition, instead of a separate weight file (-format split, the default)"},
    {"-atMost", nullptr, &Settings::atMost, nullptr, nullptr},
};

// A bad command line: the usage text on standard output, what was wrong on standard error.
[[noreturn]] void usageError(const std::string& problem) {
  help();
  fail(ExitStatus::usageError, "zorbin: %s", problem.c_str());
}

bool isMccFormat(const Settings& settings) {
  return settings.format != nullptr && std::strcmp(settings.format, "mcc") == 0;
}

Settings scanOptions(int argc, char** argv) {
  Settings settings;
  for (int position = 1; position < argc; ++position) {
    const char* argument = argv[position];
    if (argument[0] != '-') usageError(std::string("unexpected argument '") + argument + "'");
    const Option* option = nullptr;
    for (const Option& candidate : options)
      if (std::strcmp(argument, candidate.name) == 0) option = &candidate;
    if (option == nullptr) usageError(std::string("unknown option '") + argument + "'");
    if (option->flag != nullptr) {
      settings.*option->flag = true;
    } else {
      if (++position == argc) usageError(std::string("option '") + argument + "' needs a value");
      settings.*option->value = argv[position];
    }
  }
  if (settings.inputFile == nullptr) usageError("no input file given (-i)");
  if (settings.format != nullptr && std::strcmp(settings.format, "mcc") != 0 &&
      std::strcmp(settings.format, "split") != 0)
    usageError(std::string("unknown format '") + settings.format + "' (expected split or mcc)");
  if (isMccFormat(settings) && settings.weightFile != nullptr)
    usageError("-w has no use with -format mcc: the weights go into the CNF file");
  return settings;
}

// Reads a network ("uai") or the evidence on it ("evid") from a plain or gzip file.
void readInput(const char* path, const char* format, Problem& problem) {
  struct stat status;
  if (stat(path, &status) == 0 && S_ISDIR(status.st_mode))
    fail(ExitStatus::ioError, "zorbin: cannot read '%s': %s", path, std::strerror(EISDIR));
  errno = 0;
  gzFile input = gzopen(path, "rb");
  if (input == nullptr)
    fail(ExitStatus::ioError, "zorbin: cannot open '%s': %s", path,
         errno != 0 ? std::strerror(errno) : "out of memory");
  try {
    parser(input, path, format, problem);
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

void printInstanceReport(const Problem& problem) {
  std::printf("c =================== Information about the instance ======================\n");
  std::printf("c Number of CPTs: %zu\n", problem.cpts.size());
  std::printf("c Number of tuples for all the CPTs: %lld\n", problem.getSizeCpts());
  std::printf("c Number of variables: %d\n", Variable::globalIdVariable);
  std::printf("c Number of values: %d\n", Variable::globalIdxValue);
  std::printf("c\n");
}

std::unique_ptr<BooleanVariableEncoder> chooseDomainEncoder(const Settings& settings) {
  if (settings.encoding == nullptr || std::strcmp(settings.encoding, "DIRECT") == 0)
    return std::make_unique<BooleanVariableDirectEncoder>();
  if (std::strcmp(settings.encoding, "LOG") == 0) return std::make_unique<BooleanVariableLogEncoder>();
  usageError(std::string("unknown encoding '") + settings.encoding + "' (expected DIRECT or LOG)");
}

void preprocess(const Settings& settings, Problem& problem) {
  std::printf("c ===================        Preprocessing (Quine/McCluskey)         ======================\n");
  if (settings.evidenceFile != nullptr)
    std::printf("c Number of tuples contradicting the evidence, dropped: %lld\n", problem.dropContradictedTuples());
  if (settings.simplification == nullptr) return;
  if (std::strcmp(settings.simplification, "prime") == 0) {
    for (auto& cpt : problem.cpts) cpt->simplify();
  } else if (std::strcmp(settings.simplification, "min") == 0) {
    // The cubes a clause can state depend on the domain encoding; the
    // encoders number the domains the same way on every run.
    const std::unique_ptr<BooleanVariableEncoder> domains = chooseDomainEncoder(settings);
    domains->encode(problem.variables);
    for (auto& cpt : problem.cpts) coverWithValueSets(*cpt, *domains);
  } else {
    std::printf("c Simplification unknown\n");
    usageError(std::string("unknown simplification '") + settings.simplification + "' (expected prime or min)");
  }
  std::printf("c Number of remaining tuples in all CPTs after simplification: %lld\n", problem.getSizeCpts());
}

void encodeNetwork(const Settings& settings, Problem& problem) {
  std::printf("c\n");
  std::unique_ptr<BooleanVariableEncoder> domainEncoder = chooseDomainEncoder(settings);
  std::unique_ptr<ProblemEncoder> encoder;
  if (settings.implicit)
    encoder = std::make_unique<HiddenCNFProblemEncoder>();
  else
    encoder = std::make_unique<ClassicalCNFProblemEncoder>();
  encoder->problem = &problem;
  encoder->variableEncoder = domainEncoder.get();
  encoder->format = isMccFormat(settings) ? OutputFormat::mcc : OutputFormat::split;
  encoder->prepare(settings.atMost);

  OutputFile cnf(settings.cnfFile != nullptr ? settings.cnfFile : standardOutput);
  std::unique_ptr<OutputFile> weights;
  if (encoder->format == OutputFormat::split)
    weights = std::make_unique<OutputFile>(settings.weightFile != nullptr ? settings.weightFile : standardOutput);
  OutputFile map(settings.mapFile != nullptr ? settings.mapFile : standardOutput);
  encoder->cnfFile = &cnf;
  encoder->weightFile = weights.get();
  encoder->mapFile = &map;
  encoder->encode(settings.atMost);
  cnf.finish();
  if (weights) weights->finish();
  map.finish();
}

// Reports a failure: its message, and for a parse error where it was found.
int report(const Failure& failure) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", failure.what());
  if (failure.inputOffset >= 0 && !failure.inputFile.empty()) {
    const auto [line, column] = locateOffset(failure.inputFile.c_str(), failure.inputOffset);
    std::fprintf(stderr, "zorbin: %s:%lld:%lld\n", failure.inputFile.c_str(), line, column);
  }
  return static_cast<int>(failure.status);
}

}  // namespace

void help() {
  std::puts("To run the BN to CNF translator zorbin you need to make precise some information:");
  std::string synopsis = "USAGE: ./zorbin";
  for (const Option& option : options)
    if (option.synopsis != nullptr) synopsis.append(" ").append(option.synopsis);
  std::puts(synopsis.c_str());
  std::puts("where:   ");
  for (const Option& option : options)
    if (option.description != nullptr) std::printf("   * %s\n", option.description);
}

int main(int argc, char** argv) {
  if (argc == 1) {
    help();
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    help();
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("zorbin %s\n", ZORBIN_VERSION);
    return 0;
  }
  const clock_t start = std::clock();
  try {
    const Settings settings = scanOptions(argc, argv);
    Problem problem;
    readInput(settings.inputFile, "uai", problem);
    if (settings.evidenceFile != nullptr) readInput(settings.evidenceFile, "evid", problem);
    printInstanceReport(problem);
    preprocess(settings, problem);
    encodeNetwork(settings, problem);
    std::printf("c Total elapsed time: %lf\n", static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
      fail(ExitStatus::ioError, "zorbin: cannot write the standard output: %s", std::strerror(errno));
  } catch (const Failure& failure) {
    return report(failure);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "zorbin: out of memory\n");
    return static_cast<int>(ExitStatus::ioError);
  }
  return 0;
}
