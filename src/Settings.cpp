#include "Settings.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "Error.h"
#include "StandardStreams.h"

namespace {

[[noreturn]] void usageError(const std::string& problem) {
  printUsage();
  fail(ExitStatus::usageError, "zorbin: %s", problem.c_str());
}

// The value of `text` among the accepted spellings of an option's value.
template <class Value>
Value choose(const char* text, const char* what, std::initializer_list<std::pair<const char*, Value>> choices) {
  std::string expected;
  for (const auto& [spelling, value] : choices) {
    if (std::strcmp(text, spelling) == 0) return value;
    expected += expected.empty() ? "" : " or ";
    expected += spelling;
  }
  usageError(std::string("unknown ") + what + " '" + text + "' (expected " + expected + ")");
}

// -eliminate's value: auto, or N, a number of entries that a table can have.
void chooseEliminationBound(Settings& settings, const char* text) {
  settings.prune = true;
  if (std::strcmp(text, "auto") == 0) {
    settings.eliminationBound = EliminationBound::memory;
    return;
  }
  const long long largest = 2147483647;  // a table counts its entries in 31 bits
  long long value = 0;
  bool digits = *text != '\0';
  for (const char* c = text; *c != '\0' && digits; ++c) {
    digits = *c >= '0' && *c <= '9';
    value = std::min(value * 10 + (*c - '0'), largest + 1);
  }
  if (!digits || value > largest)
    usageError(std::string("-eliminate needs auto or a number of table entries from 0 to ") + std::to_string(largest) +
               ", not '" + text + "'");
  settings.eliminationBound = EliminationBound::tableEntries;
  settings.eliminationLimit = value;
}

// -query's value: pr, mar, or mar: and the variables asked for, mpe, or map:
// and the variables explained.
void chooseQuery(Settings& settings, const char* text) {
  QuerySettings& query = settings.query;
  if (std::strcmp(text, "pr") == 0) {
    query.kind = QueryKind::evidenceProbability;
  } else if (std::strcmp(text, "mpe") == 0) {
    query.kind = QueryKind::mostProbable;
  } else if (std::strncmp(text, "map:", 4) == 0 && text[4] != '\0') {
    query.kind = QueryKind::marginalMap;
    query.variables = text + 4;
  } else if (std::strcmp(text, "mar") == 0) {
    query.kind = QueryKind::marginals;
  } else if (std::strncmp(text, "mar:", 4) == 0 && text[4] != '\0') {
    query.kind = QueryKind::marginals;
    query.variables = text + 4;
  } else {
    usageError(std::string("unknown query '") + text +
               "' (expected pr, mar, mar:NAME,NAME..., mpe or map:NAME,NAME...)");
  }
}

// -timeout's value: a positive number of seconds.
double timeoutSeconds(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value > 0.0) || value > 1e9)
    usageError(std::string("-timeout needs a number of seconds above 0, not '") + text + "'");
  return value;
}

// -threads' value: a whole number of threads from 1 to 1024.
int threadCount(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 1024)
    usageError(std::string("-threads needs a number of threads from 1 to 1024, not '") + text + "'");
  return static_cast<int>(value);
}

// What an option is about: the usage text lists the options by group, in
// this order, under these headings.
enum class Group { input, encoding, simplification, reduction, query, output };
const char* const groupHeadings[] = {
    "Input and evidence:", "Encoding:", "Simplification:", "Pruning and elimination:", "Queries:", "Outputs:"};

// One row per option: it drives both the scan and the usage text. An option
// takes a value when it says what it `expects`; `apply` records it.
struct Option {
  const char* name;
  const char* expects;  // its value, for messages ("a file"); nullptr for a flag
  void (*apply)(Settings&, const char* value);
  Group group;
  const char* synopsis;        // its place in the usage line
  const char* description;     // its line in the usage text
  const char* more = nullptr;  // a second line, for a second value
  bool repeatable = false;     // may be given more than once, each value adding to the others
};

// In the order of their groups, which the usage line follows too.
const Option options[] = {
    {"-i", "a file", [](Settings& s, const char* v) { s.inputFile = v; }, Group::input, "-i inputFile",
     "-i inputFile: inputFile is the name of the network file, in one of the formats read (below), plain or "
     "gzip-compressed; - reads standard input"},
    {"-informat", "a format",
     [](Settings& s, const char* v) {
       s.inputFormat = choose(v, "input format",
                              {std::pair{"uai", NetworkFormat::uai},
                               {"bif", NetworkFormat::bif},
                               {"net", NetworkFormat::net},
                               {"xmlbif", NetworkFormat::xmlbif},
                               {"dsl", NetworkFormat::dsl},
                               {"xdsl", NetworkFormat::xdsl}});
     },
     Group::input, "[-informat uai|bif|net|xmlbif|dsl|xdsl]",
     "-informat uai|bif|net|xmlbif|dsl|xdsl reads the network in that format, whatever its content and "
     "extension suggest (by default the format is recognised from the content, the extension breaking ties)"},
    {"-normalize", nullptr, [](Settings& s, const char*) { s.normalize = true; }, Group::input, "[-normalize]",
     "-normalize divides each row of a Bayesian network's tables (the entries that share their parents' values) "
     "by its sum, for a published network whose tables hold counts rather than probabilities; a row of zeros "
     "stays as it is, and the report counts both"},
    {"-evid", "a file", [](Settings& s, const char* v) { s.evidenceFile = v; }, Group::input, "[-evid evidenceFile]",
     "-evid evidenceFile adds the evidence of an evidence file (plain or gzip: a UAI layout by index, or one "
     "NAME = STATE per line) to the CNF, whose weighted count then gives the probability of the evidence, or to "
     "the query"},
    {"-observe", "NAME=STATE pairs", [](Settings& s, const char* v) { s.observations.push_back(v); }, Group::input,
     "[-observe NAME=STATE[,NAME=STATE...]]",
     "-observe NAME=STATE[,NAME=STATE...] adds evidence by the network's own names (for a UAI network, the "
     "indexes: -observe 3=1), alone or besides -evid; it may be given several times. A name or state that holds "
     "a blank, a comma or '=' goes in double quotes, as -names writes it: -observe 'Temp=\"low, or cold\"'",
     nullptr, true},
    {"-evid-rows", "a file", [](Settings& s, const char* v) { s.evidenceRows = v; }, Group::input,
     "[-evid-rows rows.csv]",
     "-evid-rows rows.csv, with -query, answers one evidence set per row of a CSV file (plain or gzip): a "
     "header row of variable names (indexes for a UAI network), then per row and variable a state, nothing, "
     "?, NA or * for none, or weights per state as 0.2;0.8; the answers go to -o (or standard output) as CSV, "
     "one row each, in order"},
    {"-e", "DIRECT or LOG",
     [](Settings& s, const char* v) {
       s.encoding = choose(v, "encoding", {std::pair{"DIRECT", DomainEncoding::direct}, {"LOG", DomainEncoding::log}});
       s.encodingGiven = true;
     },
     Group::encoding, "[-e typeEncoding]",
     "-e typeEncoding: typeEncoding is a string which gives the type of encoding used to represent the variables "
     "(DIRECT by default): LOG, DIRECT; without it, -query gives the counter a network of binary variables in LOG, "
     "one Boolean per variable"},
    {"-implicit", nullptr, [](Settings& s, const char*) { s.implicit = true; }, Group::encoding, "[-implicit]",
     "-implicit means we are going to use the implicit encoding of the most frequent weight"},
    {"-atMost", nullptr, [](Settings& s, const char*) { s.atMost = true; }, Group::encoding, "[-atMost]",
     "-atMost adds, per table, clauses that forbid two of its weight variables to hold together; beware: the "
     "weighted count then no longer equals the partition function"},
    {"-s", "prime or min",
     [](Settings& s, const char* v) {
       s.simplification =
           choose(v, "simplification", {std::pair{"prime", Simplification::prime}, {"min", Simplification::min}});
     },
     Group::simplification, "[-s prime|min]",
     "-s prime, means we are going to first simplify the CPTs using Quine/McCluskey algorithm",
     "-s min covers each weight of a table with few cubes over sets of values (a smaller CNF than -s prime, "
     "fitted to the encoding -e)"},
    {"-prune", nullptr, [](Settings& s, const char*) { s.prune = true; }, Group::reduction, "[-prune]",
     "-prune takes the evidence into the tables, then leaves out every variable that appears in one table only, "
     "which sums to 1 over it (a Bayesian network's children that are neither observed nor ancestors of observed "
     "variables), with that table, and every variable in no table: the count is still the probability of the "
     "evidence (the partition function restricted to it), but the CNF answers no other query"},
    {"-eliminate", "N or auto", chooseEliminationBound, Group::reduction, "[-eliminate N|auto]",
     "-eliminate N|auto prunes as -prune does, then sums variables out one at a time (min-fill order) while the "
     "table each one makes has at most N entries, provided that sums the whole network out (otherwise nothing is "
     "eliminated): the network's partition function goes into the constant factor and the CNF is empty. With "
     "auto, the whole network goes when the tables alive at once, planned from the scopes before any is made, "
     "fit in half the memory available (physical memory or the address-space limit, whichever is smaller). Like "
     "-prune, the CNF answers the probability of the evidence and no other query. With -query, N bounds the "
     "tables elimination makes; -query pr eliminates as auto does by default, -query mar within tables of an "
     "eighth of the memory available"},
    {"-query", "pr, mar, mar:NAME,NAME..., mpe or map:NAME,NAME...", chooseQuery, Group::query,
     "[-query pr|mar|mar:NAME,NAME...|mpe|map:NAME,NAME...]",
     "-query pr prints the probability of the evidence (a Markov network's partition function restricted to "
     "it); -query mar the posterior marginal of every variable given the evidence, mar:NAME,NAME... of those "
     "named (names as -observe takes them, indexes for a UAI network); -query mpe the most probable "
     "explanation, the most probable state of every variable given the evidence, and its probability P(x, "
     "evidence); -query map:NAME,NAME... (marginal MAP) the most probable states of those named, every other "
     "variable summed out, and P(q, evidence). -o FILE then writes the answer in the UAI competition's result "
     "format; no formula is written"},
    {"-engine", "elimination, counter, circuit or solver",
     [](Settings& s, const char* v) {
       s.query.engine = choose(v, "engine",
                               {std::pair{"elimination", QueryEngine::elimination},
                                {"counter", QueryEngine::counter},
                                {"circuit", QueryEngine::circuit},
                                {"solver", QueryEngine::solver}});
     },
     Group::query, "[-engine elimination|counter|circuit|solver]",
     "-engine elimination|counter|circuit|solver answers the query by summing (or maximising) the network out, "
     "with an exact weighted model counter on the translation (pr only), by compiling the translation into a "
     "circuit once and reading every marginal from its derivatives (pr and mar), or with a branch-and-bound "
     "solver's proven optimum (mpe only), rather than by what suits the network (elimination where the network "
     "sums out within the limit, for pr and mar also conditioned on a few variables or on tables of their "
     "non-zero entries alone; else the counter for pr, the circuit for mar, the solver for mpe)"},
    {"-counter", "a program", [](Settings& s, const char* v) { s.query.counter = v; }, Group::query, "[-counter PATH]",
     "-counter PATH names the counter -query runs (SharpSAT-TD; by default $ZORBIN_COUNTER, else the one "
     "scripts/count.sh --build puts beside zorbin)"},
    {"-compiler", "a program", [](Settings& s, const char* v) { s.query.compiler = v; }, Group::query,
     "[-compiler PATH]",
     "-compiler PATH names the circuit compiler -engine circuit runs (SharpSAT-TD's sd-DNNF compiler; by default "
     "$ZORBIN_COMPILER, else the one scripts/count.sh --build puts beside zorbin)"},
    {"-solver", "a program", [](Settings& s, const char* v) { s.query.solver = v; }, Group::query, "[-solver PATH]",
     "-solver PATH names the solver -query mpe runs where elimination cannot (toulbar2; by default $ZORBIN_SOLVER, "
     "else toulbar2 on the PATH, which scripts/install-deps.sh installs)"},
    {"-timeout", "a number of seconds", [](Settings& s, const char* v) { s.query.timeoutSeconds = timeoutSeconds(v); },
     Group::query, "[-timeout SECONDS]", "-timeout SECONDS bounds a query's whole run"},
    {"-threads", "a number of threads", [](Settings& s, const char* v) { s.threads = threadCount(v); }, Group::query,
     "[-threads N]",
     "-threads N answers the rows of -evid-rows on N threads sharing the network prepared once (by default, "
     "as many as the cores available); the answers come out in the rows' order whatever the threads do. Under "
     "-query pr or mar, a network whose tables elimination cannot hold is conditioned on a few variables, and "
     "the branches are answered on N threads, and so are the products of its sparse tables; with two or more, "
     "the counter runs twice side by side, weighing its tree decomposition differently, and the first count "
     "answers"},
    {"-o", "a file", [](Settings& s, const char* v) { s.cnfFile = v; }, Group::output, "[-o outputFile]",
     "-o outputFile: outputFile is the name of resulting CNF file which follows the DIMACS format (by default "
     "outputFile = /dev/stdout); with -query, the answer in the UAI competition's result format"},
    {"-w", "a file", [](Settings& s, const char* v) { s.weightFile = v; }, Group::output, "[-w outputWeightFile]",
     "-w outputWeightFile: outputWeightFile is the name of the file where the weight map is saved (by default "
     "outputWeightFile = /dev/stdout)"},
    {"-v", "a file", [](Settings& s, const char* v) { s.mapFile = v; }, Group::output, "[-v outputMapVariable]",
     "-v outputMapVariable: outputMapVariable is the name of the file where the variable map is saved (by "
     "default outputMapVariable = /dev/stdout)"},
    {"-names", "a file", [](Settings& s, const char* v) { s.namesFile = v; }, Group::output, "[-names namesFile]",
     "-names namesFile writes one line per network variable, in the order of the variable map: its index, its "
     "name and its states' names, separated by single blanks; a name that is empty or holds a blank, a comma, "
     "'=', '#' or a quote is written in double quotes, with \\\" and \\\\ inside"},
    {"-format", "split, mcc or json",
     [](Settings& s, const char* v) {
       s.format =
           choose(v, "format",
                  {std::pair{"split", OutputFormat::split}, {"mcc", OutputFormat::mcc}, {"json", OutputFormat::json}});
     },
     Group::output, "[-format split|mcc|json]",
     "-format mcc writes the weights and the constant factor into the CNF file, in the weighted format of the "
     "model counting competition, instead of a separate weight file (-format split, the default)",
     "-format json, with -query, writes the answer with the network's names as JSON (to -o, else standard "
     "output), as an -o file named *.json does"},
    {"-q", nullptr, [](Settings& s, const char*) { s.quiet = true; }, Group::output, "[-q]",
     "-q hides the progress line that a long run shows on standard error when it is a terminal; with -query, "
     "also the report, so that standard output holds the answer alone"},
};

const char* const usageEpilogue =
    "Help:\n"
    "   * -h or --help prints this text, --version the version\n"
    "Formats read: UAI (MARKOV or BAYES; '#' lines are comments), BIF, Hugin NET, XMLBIF, and GeNIe's DSL and\n"
    "XDSL, each plain or gzip-compressed; the format is recognised from the content, the extension breaking\n"
    "ties, and a file that fits none is read as UAI (see -informat). The evidence file is plain or gzip too,\n"
    "in a UAI layout by index or with one NAME = STATE per line. A UTF-8 byte order mark is skipped.\n"
    "The file - is standard input (-i, -evid) or standard output (-o, -w, -v: their default). An output file\n"
    "is written beside its destination and renamed into place at the end: it appears whole or not at all.\n"
    "Exit status: 0 done (this text and --version included); 1 a file that cannot be opened, read or written,\n"
    "or memory exhausted; 2 a bad command line; 3 malformed input or evidence (an empty file, one without a\n"
    "variable), a network too large for DIMACS, unknown or conflicting evidence, or evidence of probability 0\n"
    "for -query mar; 4 a kind of network not translated (a UAI header neither MARKOV nor BAYES, and so a file\n"
    "in none of the formats read; continuous or decision nodes; tables given as functions); 5 a query's engine\n"
    "gave no answer (no counter or compiler, one that failed, a circuit refused, a network too large to sum\n"
    "out); 6 the time -timeout gave ran out; 128+N ended by signal N.\n"
    "Examples:\n"
    "   the probability of the evidence:\n"
    "         ./zorbin -q -i examples/sprinkler.bif -observe WetGrass=yes -query pr\n"
    "   the posterior marginal of every variable:\n"
    "         ./zorbin -q -i examples/sprinkler.bif -observe WetGrass=yes -query mar\n"
    "   a CNF of the probability of the evidence, for a counter of one's own:\n"
    "         ./zorbin -i net.uai -evid net.uai.evid -s min -prune -eliminate 16777216 -format mcc"
    " -o net.mcc -v net.map\n"
    "         (the weighted count of net.mcc is then the probability of the evidence)\n"
    "   a CNF of the whole network, its weights apart, and the names its map stands for:\n"
    "         ./zorbin -i net.bif -o net.cnf -w net.weights -v net.map -names net.names";

// What a path names, to tell whether two paths are one file: the device and
// inode of a file that exists, else the absolute path it would be created at.
struct FileIdentity {
  bool exists = false;
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;

  explicit FileIdentity(const char* name) {
    struct stat status;
    if (stat(name, &status) == 0) {
      exists = true;
      regular = S_ISREG(status.st_mode);
      device = status.st_dev;
      inode = status.st_ino;
      return;
    }
    const std::string text(name);
    const size_t slash = text.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
    char resolved[PATH_MAX];
    path = realpath(directory.c_str(), resolved) != nullptr
               ? std::string(resolved) + "/" + text.substr(slash == std::string::npos ? 0 : slash + 1)
               : text;
  }

  // Devices and pipes may well be shared: only a file that writing replaces counts.
  bool sameFileAs(const FileIdentity& other) const {
    if (exists != other.exists) return false;
    if (!exists) return path == other.path;
    return regular && device == other.device && inode == other.inode;
  }
};

// Refuses outputs that would overwrite an input or each other. The standard
// streams are no files a run replaces: outputs share standard output in turn.
void checkDistinctFiles(const Settings& settings) {
  struct Named {
    const char* option;
    const char* path;
    const char* role;
  };
  const auto file = [](const char* path, bool (*standardStream)(const char*)) {
    return path != nullptr && !standardStream(path) ? path : nullptr;
  };
  const Named inputs[] = {{"-i", file(settings.inputFile, namesStandardInput), "the input network"},
                          {"-evid", file(settings.evidenceFile, namesStandardInput), "the evidence file"},
                          {"-evid-rows", file(settings.evidenceRows, namesStandardInput), "the evidence rows"}};
  const Named outputs[] = {{"-o", file(settings.cnfFile, namesStandardOutput), nullptr},
                           {"-w", file(settings.weightFile, namesStandardOutput), nullptr},
                           {"-v", file(settings.mapFile, namesStandardOutput), nullptr},
                           {"-names", file(settings.namesFile, namesStandardOutput), nullptr}};
  for (size_t k = 0; k < std::size(outputs); ++k) {
    const Named& output = outputs[k];
    if (output.path == nullptr) continue;
    const FileIdentity identity(output.path);
    for (const Named& input : inputs)
      if (input.path != nullptr && identity.sameFileAs(FileIdentity(input.path)))
        usageError(std::string(output.option) + " '" + output.path + "' would overwrite " + input.role + " (" +
                   input.option + ")");
    for (size_t j = 0; j < k; ++j)
      if (outputs[j].path != nullptr && identity.sameFileAs(FileIdentity(outputs[j].path)))
        usageError(std::string(outputs[j].option) + " '" + outputs[j].path + "' and " + output.option + " '" +
                   output.path + "' name the same file");
  }
}

size_t optionIndex(const char* name);

// A query writes its answer, not a formula: the formula's outputs have no
// place in it, and the query's options none without it.
void checkQuerySettings(Settings& settings, const bool* given) {
  if (settings.query.kind == QueryKind::none) {
    for (const char* name : {"-engine", "-counter", "-compiler", "-solver", "-timeout", "-evid-rows", "-threads"})
      if (given[optionIndex(name)]) usageError(std::string(name) + " has no use without -query");
    if (settings.format == OutputFormat::json) usageError("-format json writes a query's answer: it needs -query");
    return;
  }
  const std::string answerFile = settings.cnfFile != nullptr ? settings.cnfFile : "";
  if (answerFile.size() > 5 && answerFile.compare(answerFile.size() - 5, 5, ".json") == 0)
    settings.format = OutputFormat::json;
  if (given[optionIndex("-threads")] && !given[optionIndex("-evid-rows")] &&
      settings.query.kind != QueryKind::evidenceProbability && settings.query.kind != QueryKind::marginals)
    usageError(
        "-threads has no use without -evid-rows but under -query pr or mar: a single query answers on one "
        "thread");
  if (given[optionIndex("-evid-rows")]) {
    for (const char* name : {"-evid", "-observe"})
      if (given[optionIndex(name)])
        usageError(std::string(name) + " has no use with -evid-rows, whose rows give every query its evidence");
  }
  for (const char* name : {"-w", "-v", "-names"})
    if (given[optionIndex(name)])
      usageError(std::string(name) + " has no use with -query, which writes its answer (to -o) instead of a formula");
  if (settings.query.kind == QueryKind::marginals && settings.query.engine == QueryEngine::counter)
    usageError("-engine counter answers -query pr only: a count gives no marginal");
  if (settings.query.kind != QueryKind::mostProbable && settings.query.engine == QueryEngine::solver)
    usageError(settings.query.kind == QueryKind::marginalMap
                   ? "-engine solver answers -query mpe only: the solver maximises every variable, it sums none out"
                   : "-engine solver answers -query mpe only: it finds an assignment, not a sum");
  if (settings.query.kind == QueryKind::mostProbable || settings.query.kind == QueryKind::marginalMap) {
    const std::string query = settings.query.kind == QueryKind::mostProbable ? "mpe" : "map";
    if (settings.query.engine == QueryEngine::counter || settings.query.engine == QueryEngine::circuit)
      usageError("-query " + query + " is answered by elimination" + (query == "mpe" ? " or the solver" : "") +
                 ": a count or a circuit gives no explanation");
    if (given[optionIndex("-evid-rows")]) usageError("-evid-rows answers pr and mar, not " + query);
  }
  // What the counter is given, when it is: the smallest CNF it counts fastest.
  if (!given[optionIndex("-s")]) settings.simplification = Simplification::min;
}

const Option* findOption(const char* name) {
  for (const Option& option : options)
    if (std::strcmp(name, option.name) == 0) return &option;
  return nullptr;
}

size_t optionIndex(const char* name) { return static_cast<size_t>(findOption(name) - options); }

bool isOptionName(const char* text) {
  return findOption(text) != nullptr || std::strcmp(text, "-h") == 0 || std::strcmp(text, "--help") == 0 ||
         std::strcmp(text, "--version") == 0;
}

bool asksFor(int argc, char** argv, std::initializer_list<const char*> spellings) {
  for (int position = 1; position < argc; ++position)
    for (const char* spelling : spellings)
      if (std::strcmp(argv[position], spelling) == 0) return true;
  return false;
}

}  // namespace

CommandLine scanCommandLine(int argc, char** argv) {
  CommandLine commandLine;
  if (argc == 1 || asksFor(argc, argv, {"-h", "--help"})) {
    commandLine.action = CommandLine::Action::showUsage;
    return commandLine;
  }
  if (asksFor(argc, argv, {"--version"})) {
    commandLine.action = CommandLine::Action::showVersion;
    return commandLine;
  }
  Settings& settings = commandLine.settings;
  bool given[std::size(options)] = {};
  for (int position = 1; position < argc; ++position) {
    const char* argument = argv[position];
    if (argument[0] != '-' || argument[1] == '\0') usageError(std::string("unexpected argument '") + argument + "'");
    const Option* option = findOption(argument);
    if (option == nullptr) usageError(std::string("unknown option '") + argument + "'");
    if (given[option - options] && !option->repeatable) usageError(std::string(argument) + " is given twice");
    given[option - options] = true;
    const char* value = nullptr;
    if (option->expects != nullptr) {
      // A value that is an option is one forgotten, not a file named so.
      if (++position == argc) usageError(std::string(argument) + " expects " + option->expects);
      value = argv[position];
      if (isOptionName(value))
        usageError(std::string(argument) + " expects " + option->expects + ", not the option '" + value + "'");
    }
    option->apply(settings, value);
  }
  if (settings.inputFile == nullptr) usageError("no input file given (-i)");
  if (settings.evidenceFile != nullptr && namesStandardInput(settings.inputFile) &&
      namesStandardInput(settings.evidenceFile))
    usageError("-i and -evid cannot both read standard input");
  if (settings.evidenceRows != nullptr && namesStandardInput(settings.inputFile) &&
      namesStandardInput(settings.evidenceRows))
    usageError("-i and -evid-rows cannot both read standard input");
  if (settings.format == OutputFormat::mcc && settings.weightFile != nullptr)
    usageError("-w has no use with -format mcc: the weights go into the CNF file");
  checkQuerySettings(settings, given);
  checkDistinctFiles(settings);
  return commandLine;
}

void printUsage() {
  std::puts("To run the BN to CNF translator zorbin you need to make precise some information:");
  std::string synopsis = "USAGE: ./zorbin";
  for (const Option& option : options) synopsis.append(" ").append(option.synopsis);
  std::puts((synopsis + " [-h|--help] [--version]").c_str());
  std::puts("where:");
  for (size_t group = 0; group < std::size(groupHeadings); ++group) {
    std::puts(groupHeadings[group]);
    for (const Option& option : options) {
      if (option.group != static_cast<Group>(group)) continue;
      std::printf("   * %s\n", option.description);
      if (option.more != nullptr) std::printf("   * %s\n", option.more);
    }
  }
  std::puts(usageEpilogue);
}

QueryChoices queryChoices(const Settings& settings) {
  QueryChoices choices;
  choices.query = settings.query;
  choices.eliminationLimit = settings.eliminationLimit;
  choices.threads = settings.threads;
  choices.simplification = settings.simplification;
  choices.encodingGiven = settings.encodingGiven;
  choices.implicit = settings.implicit;
  choices.atMost = settings.atMost;
  return choices;
}
