// Settings: the command line, read into typed values before anything else is
// done. One table of options drives both the scan and the usage text. Every
// value is checked during the scan, and so are the files a run would write:
// none may be an input, and no two may be the same file. A bad command line
// thus stops the run before a byte of input is read or a line is printed.
#pragma once

#include <vector>

#include "Choices.h"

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
  bool encodingGiven = false;  // by -e
  Simplification simplification = Simplification::none;
  OutputFormat format = OutputFormat::split;
  bool implicit = false;
  bool atMost = false;
  bool normalize = false;  // each row of a Bayesian network's tables divided by its sum
  bool prune = false;      // only what the probability of the evidence needs
  EliminationBound eliminationBound = EliminationBound::none;
  // -eliminate N's N; -1 without it (no -eliminate, or auto).
  long long eliminationLimit = -1;
  bool quiet = false;  // no progress line
  // With a query, -o names the answer's file in the UAI competition's result
  // format (nullptr: the answer is printed for people only).
  QuerySettings query;
};

// What a single query takes of the settings.
QueryChoices queryChoices(const Settings& settings);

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
