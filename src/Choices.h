// Choices: what a run is asked to do, as the stages take it: the network's
// format, the encoding, the simplification, the output's form, the bound on
// elimination, and a query with its engine. The command line fills them
// from its options (see Settings), the library from its callers' options;
// no stage reads a command line.
#pragma once

#include <vector>

#include "StopRequest.h"

// -informat: the format a network is read in; recognise: from its content
// (see read/NetworkFormat).
enum class NetworkFormat { recognise, uai, bif, net, xmlbif, dsl, xdsl };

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
  mostProbable,         // mpe: the most probable assignment of every variable given the evidence
  marginalMap,          // map:NAME,NAME...: the most probable assignment of those, the others summed out
};

// -engine: how a query is answered.
enum class QueryEngine {
  automatic,    // elimination where it sums the network out within the limit, else the counter (pr) or circuit (mar)
  elimination,  // summing every variable out, and back down for marginals
  counter,      // an exact weighted model counter on the translation
  circuit,      // the translation compiled into a circuit, evaluated and differentiated
  solver,       // a branch-and-bound solver's proven most probable explanation (mpe only)
};

struct QuerySettings {
  QueryKind kind = QueryKind::none;
  const char* variables = nullptr;  // mar:NAME,NAME...'s or map:NAME,NAME...'s list; nullptr: every variable
  QueryEngine engine = QueryEngine::automatic;
  const char* counter = nullptr;   // -counter; nullptr: $ZORBIN_COUNTER, else the one built beside zorbin
  const char* compiler = nullptr;  // -compiler; nullptr: $ZORBIN_COMPILER, else the one built beside zorbin
  const char* solver = nullptr;    // -solver; nullptr: $ZORBIN_SOLVER, else toulbar2 on the PATH
  double timeoutSeconds = 0.0;     // 0: none
  StopFlag stop = nullptr;         // the library caller's (see StopRequest.h)
};

// What a single query needs besides its question: the limit on elimination's
// tables, and the translation the counter and the circuit take.
struct QueryChoices {
  QuerySettings query;
  // Per variable, those asked about where the caller picks them by index
  // (the library); empty: query.variables names them.
  std::vector<char> asked;
  // The variables of a marginal MAP in their order, where the caller picks
  // them by index (the library); empty: query.variables names them.
  std::vector<int> explained;
  long long eliminationLimit = -1;  // -1: the default of the query's kind
  int threads = 0;                  // branches of conditioning summed at once; 0: one per processor available
  Simplification simplification = Simplification::min;
  // Whether the caller chose the domains' encoding; if not, the counter is
  // given a network of binary variables one Boolean per variable.
  bool encodingGiven = false;
  bool implicit = false;
  bool atMost = false;
};
