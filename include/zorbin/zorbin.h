// zorbin as a library: a network read once, prepared once for a question,
// then asked it under one evidence set after another.
//
//   const zorbin::Network network = zorbin::Network::read("alarm.bif");
//   zorbin::Options options;
//   options.variables = {network.variable("HR")};
//   const zorbin::Model model(network, zorbin::Query::marginals, options);
//   const zorbin::Answer answer = model.answer(network.evidence({{"BP", "HIGH"}}));
//   // answer.probability, answer.marginals[0][state]
//
// Every failure is a zorbin::Error carrying the message and the exit status
// the command line gives for it. Nothing is shared between objects beyond
// what they hold, so networks and models live side by side in one process,
// and one model answers on many threads at once.
#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class Problem;
class PreparedModel;

namespace zorbin {

// A failure: the message (with the file, line and column it concerns, where
// there is one) and the command line's exit status for it: 1 a file that
// cannot be read, 3 malformed input or evidence, 4 a kind of network not
// read, 5 an engine that cannot answer, 130 a call stopped (Options::stop).
class Error : public std::runtime_error {
 public:
  Error(int status, const std::string& message) : std::runtime_error(message), exitStatus(status) {}
  int status() const noexcept { return exitStatus; }

 private:
  int exitStatus;
};

// Evidence on variables by their index: one state observed, or a likelihood,
// a non-negative weight per state (soft evidence), multiplied into the
// network as a table over that variable alone.
class Evidence {
 public:
  struct Finding {
    int variable;
    int state;                    // the state observed; -1 for a likelihood
    std::vector<double> weights;  // the likelihood: a weight per state
  };

  Evidence& observe(int variable, int state);
  Evidence& weigh(int variable, std::vector<double> weights);
  const std::vector<Finding>& findings() const { return given; }

 private:
  std::vector<Finding> given;
};

// Evidence sets read from a CSV file: a header row of variable names (their
// indexes for a network that names nothing), then one evidence set per row,
// a cell being a state, nothing (or ?, NA, *) or weights per state as 0.2;0.8.
struct EvidenceTable {
  std::vector<int> columns;  // the variable of each column
  std::vector<Evidence> rows;
  // Doubtful cells, one line each as the command line prints them: a bare
  // ?, NA or * leaves its variable unobserved even where it names a state.
  std::vector<std::string> warnings;
};

namespace detail {
struct Access;
}

// A network read from a file, in any format the command line reads, plain or gzip.
class Network {
 public:
  // Reads `path` in `format` ("uai", "bif", "net", "xmlbif", "dsl", "xdsl"),
  // or, when it is empty, the format its content and name show.
  static Network read(const std::string& path, const std::string& format = "");
  // Reads a network held in `bytes` (its text, plain or gzip) as read()
  // reads a file; messages name it "<text>".
  static Network readText(const std::string& bytes, const std::string& format = "");

  int variableCount() const;
  // The names (an index that is no variable's is an Error, status 3) of a variable and of its states: the network's
  // own, or their indexes for a network that names nothing (UAI).
  std::string name(int variable) const;
  std::vector<std::string> states(int variable) const;
  // The variable a name names, and the state of it a name names: Error
  // (status 3) for none, the valid states listed.
  int variable(const std::string& name) const;
  int state(int variable, const std::string& name) const;
  // Evidence by names, each pair a variable and its observed state.
  Evidence evidence(const std::vector<std::pair<std::string, std::string>>& observed) const;
  // Evidence sets from the CSV file at `path`, plain or gzip; a fault is an
  // Error (status 3) with its line and column.
  EvidenceTable readEvidenceRows(const std::string& path) const;

 private:
  friend class Model;
  friend struct detail::Access;
  explicit Network(std::shared_ptr<const Problem> problem) : problem(std::move(problem)) {}
  // Refuses (status 3) an index that is no variable's.
  void checkVariable(int variable) const;
  std::shared_ptr<const Problem> problem;
};

enum class Query { probability, marginals };
enum class Engine { automatic, elimination, counter, circuit, solver };

struct Options {
  Engine engine = Engine::automatic;  // automatic: the one a single query of the command line would take
  std::vector<int> variables;         // asked about, with marginals; empty: every variable
  // The variables evidence may name; empty: every variable. Fewer let more
  // of the network be pruned before anything is prepared.
  std::vector<int> observable;
  long long tableLimit = -1;  // the largest table elimination makes; -1: what fits an eighth of the memory
  std::string counter;        // empty: $ZORBIN_COUNTER, else counter/sharpSAT beside the zorbin binary
  std::string compiler;       // empty: $ZORBIN_COMPILER, else counter/sharpSAT-ddnnf beside the zorbin binary
  std::string solver;         // explain's; empty: $ZORBIN_SOLVER, else toulbar2 on the PATH
  // Set from any thread, ends the preparation or an answer under way (the
  // model's answers too, while it lives) within a step: an Error of status
  // 130, as Ctrl-C ends the command line's run. The caller owns it.
  const std::atomic<bool>* stop = nullptr;
};

struct Answer {
  double probability = 0.0;       // P(evidence) (a Markov network's partition function under it); 0 where it underflows
  double log10Probability = 0.0;  // exact beyond the range of double; -inf for 0
  std::string probabilityText;    // the decimal the command line prints, beyond the range of double too
  // Per variable of Model::variables(), each state's probability given the
  // evidence; empty when the evidence has probability 0.
  std::vector<std::vector<double>> marginals;
};

class Model {
 public:
  // Prepares `network` for `query` with `options`.
  Model(const Network& network, Query query, const Options& options = {});
  ~Model();
  Model(Model&&) noexcept;
  Model& operator=(Model&&) noexcept;

  // The answer under `evidence`, whose variables must be observable. Safe
  // to call from several threads at once.
  Answer answer(const Evidence& evidence) const;
  // The answers under each evidence set, in their order, on `threads`
  // threads (0: as many as the machine has cores).
  std::vector<Answer> answer(const std::vector<Evidence>& evidence, int threads = 0) const;

  // The variables asked about, in the network's order.
  const std::vector<int>& variables() const { return asked; }
  // The engine that answers: "elimination", "circuit" or "counter".
  std::string engine() const;
  // The bytes one answer reads and writes at the least (the buckets'
  // products, or the circuit's edges and values, up and down): what memory
  // bandwidth bounds an answer's time by; 0 for the counter.
  unsigned long long passBytes() const;

 private:
  std::shared_ptr<const Problem> network;
  std::unique_ptr<const PreparedModel> prepared;
  std::vector<int> asked;
  std::vector<char> observable;
  const std::atomic<bool>* stop = nullptr;
};

// One question under one evidence set, answered as the command line's
// -query answers it: observed states are taken into the tables before the
// engine plans anything, which suits a single answer better than a Model
// (a likelihood, which cannot be, goes through a Model prepared for it).
// Marginals under evidence of probability 0 are undefined: an Error (status 3).
Answer answerOnce(const Network& network, Query query, const Evidence& evidence, const Options& options = {});

// The third question: the most probable explanation, every variable's state
// given the evidence (Options::variables empty), or marginal MAP, the most
// probable states of Options::variables (in that order), every other
// variable summed out; with its probability P(x, e) or P(q, e).
struct Explanation {
  std::vector<int> variables;     // explained: every one in order, or those asked in their order
  std::vector<int> states;        // the state of each
  double probability = 0.0;       // 0 where it underflows
  double log10Probability = 0.0;  // exact beyond the range of double
  std::string probabilityText;    // the decimal the command line prints
  std::string engine;             // "elimination" or "solver"
};

// The explanation under `evidence`, which must observe states (a likelihood
// is refused, status 3), as -query mpe and map: answer it: by elimination,
// or for the MPE by the solver where elimination cannot (Engine::solver
// forces it; counter and circuit are refused, status 2). Evidence of
// probability 0 has no explanation: an Error (status 3).
Explanation explain(const Network& network, const Evidence& evidence, const Options& options = {});

// The cores this process may run on: the default number of threads.
int coresAvailable();

}  // namespace zorbin
