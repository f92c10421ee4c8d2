// Settings: the command line, read into typed values before anything else is
// done. One table of options drives both the scan and the usage text. Every
// value is checked during the scan, and so are the files a run would write:
// none may be an input, and no two may be the same file. A bad command line
// thus stops the run before a byte of input is read or a line is printed.
#pragma once

#include <vector>

#include "read/NetworkFormat.h"

enum class DomainEncoding { direct, log };
enum class Simplification { none, prime, min };

enum class OutputFormat {
  split,  // a CNF file, a weight file and a map file
  mcc,    // one weighted CNF with the weights as "c p weight" lines, and the map file
  json,   // with -query: the answer with the network's names, as JSON
};

// -eliminate: what bounds variable elimination, which sums the whole network
// out (after -prune, which it implies) or nothing.
enum class EliminationBound {
  none,          // no elimination
  tableEntries,  // -eliminate N: each table made has at most N entries
  memory,        // -eliminate auto: the tables alive at once fit a share of the memory available
};

// -query: what a run answers instead of writing a formula.
enum class QueryKind {
  none,                 // translate
  evidenceProbability,  // pr: the probability of the evidence (a Markov network's partition function restricted to it)
  marginals,            // mar: the posterior marginal of variables given the evidence
};

// -engine: how a query is answered.
enum class QueryEngine {
  automatic,    // elimination where it sums the network out within the limit, else the counter (pr) or circuit (mar)
  elimination,  // summing every variable out, and back down for marginals
  counter,      // an exact weighted model counter on the translation
  circuit,      // the translation compiled into a circuit, evaluated and differentiated
};

struct QuerySettings {
  QueryKind kind = QueryKind::none;
  const char* variables = nullptr;  // mar:NAME,NAME...'s list; nullptr: every variable
  QueryEngine engine = QueryEngine::automatic;
  const char* counter = nullptr;   // -counter; nullptr: $ZORBIN_COUNTER, else the one built beside zorbin
  const char* compiler = nullptr;  // -compiler; nullptr: $ZORBIN_COMPILER, else the one built beside zorbin
  double timeoutSeconds = 0.0;     // 0: none
};

struct Settings {
  const char* inputFile = nullptr;
  NetworkFormat inputFormat = NetworkFormat::recognise;  // recognise: from the content, then the extension
  const char* evidenceFile = nullptr;                    // nullptr: no evidence
  std::vector<const char*> observations;                 // each -observe's NAME=STATE[,NAME=STATE...]
  const char* evidenceRows = nullptr;                    // -evid-rows: a CSV of evidence sets, one query each
  int threads = 0;                                       // -threads: for the rows; 0: the cores available
  // nullptr: standard output.
  const char* cnfFile = nullptr;
  const char* weightFile = nullptr;
  const char* mapFile = nullptr;
  const char* namesFile = nullptr;  // nullptr: no name list
  DomainEncoding encoding = DomainEncoding::direct;
  Simplification simplification = Simplification::none;
  OutputFormat format = OutputFormat::split;
  bool implicit = false;
  bool atMost = false;
  bool prune = false;  // only what the probability of the evidence needs
  EliminationBound eliminationBound = EliminationBound::none;
  // -eliminate N's N; -1 without it (no -eliminate, or auto).
  long long eliminationLimit = -1;
  bool quiet = false;  // no progress line
  // With a query, -o names the answer's file in the UAI competition's result
  // format (nullptr: the answer is printed for people only).
  QuerySettings query;
};

struct CommandLine {
  enum class Action { translate, showUsage, showVersion };
  Action action = Action::translate;
  Settings settings;  // meaningful for translate
};


// Reads argv. A bad command line prints the usage text on standard output
// and fails with the usage status and the reason.
CommandLine scanCommandLine(int argc, char** argv);

// Prints the usage text on standard output.
void printUsage();
