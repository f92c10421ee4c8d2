// Circuit: a compiled CNF in the NNF text of the c2d compiler, read, checked
// and evaluated. The file is a header `nnf NODES EDGES VARIABLES`, then one
// node per line, numbered from 0: `L lit` (a leaf), `A k c1 .. ck` (an AND of
// k earlier nodes), `O j k c1 .. ck` (an OR of k earlier nodes, deciding on
// variable j or 0); the last node is the root. Leaves are labels: each stands
// for its literal's weight, so one circuit serves any weights.
//
// A circuit is trusted only with what makes its evaluation the weighted
// count: below the root, every AND's children mention disjoint variables
// (decomposable) and every OR's children mention the same ones (smooth);
// nodes the root does not reach count for nothing. Determinism, that an
// OR's children share no model, cannot be checked in linear time and is the
// compiler's promise. The check is linear: every variable gets a well-mixed
// 64-bit key, and each node the sum of its variables' keys with their count,
// an OR taking its children's after checking that they agree. Then every OR
// is smooth and every AND decomposable exactly when, in addition, the root's
// count is the number of variables it reaches (a variable met twice under an
// AND is counted twice all the way up); two different sets of variables
// agree only when their keys' sums meet modulo 2^64, about once in 2^64. A circuit that fails is refused
// naming the node at fault, which a second, linear, pass looks for. A node
// that is false whatever the weights (an OR of nothing, an AND with a false
// child) mentions nothing: it adds 0, and is left out of the checks.
//
// Evaluation goes up once for the weighted count and down once for its
// partial derivative at every node (Darwiche's differential approach): a
// literal's weight times the derivative at its leaves is the weighted count
// of the models where it holds. Every value keeps an exponent of its own
// beside a double mantissa, so neither pass underflows where counts reach
// 10^-6400, and each rounds no more than double arithmetic does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// mantissa * 2^exponent, the mantissa 0 or of magnitude in [0.5, 1).
struct WideValue {
  double mantissa = 0.0;
  long long exponent = 0;
  bool isZero() const { return mantissa == 0.0; }
};

// a / b as a double (0 when a is 0); b must not be 0.
double ratio(const WideValue& a, const WideValue& b);

class Circuit {
 public:
  // Reads the circuit in `path`, compiled from a CNF of `variables`
  // variables, and checks it. A file that is no such circuit, one that
  // breaks a promise above, or one whose header asks for more than
  // `memoryBudget` bytes (refused before any node is read) is a Failure
  // (ExitStatus::engineFailure) that names the file, and the node at fault.
  Circuit(const std::string& path, int variables, unsigned long long memoryBudget);

  size_t nodeCount() const { return kinds.size(); }
  unsigned long long edgeCount() const { return children.size(); }

  struct Counts {
    WideValue total;  // the weighted count of the CNF
    // Per literal l, at l + variables: the weighted count of the models where l holds.
    std::vector<WideValue> withLiteral;
  };

  // Evaluates the circuit under the weights of each variable's literals
  // (index v for the positive literal of v, from 1 on), which a variable the
  // circuit leaves out contributes by their sum.
  Counts count(const std::vector<double>& positive, const std::vector<double>& negative) const;

 private:
  enum Kind : std::uint8_t { leaf, conjunction, disjunction, falsity };
  std::string path;
  int variables;
  std::vector<Kind> kinds;
  std::vector<int> literals;              // of leaves; 0 for the others
  std::vector<std::uint64_t> firstChild;  // node i's children are children[firstChild[i] .. firstChild[i + 1])
  std::vector<std::uint32_t> children;
  std::vector<char> mentioned;  // per variable, reached from the root

  [[noreturn]] void refuse(const std::string& what) const;
  [[noreturn]] void refuseNode(size_t node, const std::string& what) const;
  // Per variable (from 1), whether it is under `node`, through nodes not false.
  std::vector<char> variablesUnder(size_t node) const;
  // Refuses the circuit, naming the AND under `node` whose children share a variable.
  [[noreturn]] void refuseRepeated(size_t node) const;
  // Refuses the circuit at the OR `node` whose children `first` and `other`
  // disagree on their variables (`count`: the check's, per node), or at an AND under them.
  [[noreturn]] void refuseUnsmooth(size_t node, size_t first, size_t other,
                                   const std::vector<std::uint64_t>& count) const;
};
