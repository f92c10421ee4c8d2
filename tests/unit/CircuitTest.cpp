// Circuits written by hand: the malformed and the unsound are refused with
// the node at fault named, and the sound are counted as their models say,
// free variables and false nodes included, far below the range of double.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Error.h"
#include "ScratchDir.h"
#include "query/Circuit.h"

namespace {

constexpr unsigned long long kBudget = 1ULL << 30;

struct Refused {
  const char* name;  // the defect
  const char* text;
  int variables;
  const char* message;  // a part of it
};

TEST(Circuit, RefusesWhatIsMalformedOrUnsoundNamingTheNode) {
  const Refused cases[] = {
      {"no_header", "L 1\n", 1, "does not begin with a line 'nnf NODES EDGES VARIABLES'"},
      {"header_without_nodes", "nnf 0 0 0\n", 1, "its header says it has no node"},
      {"unknown_kind", "nnf 1 0 1\nX 1\n", 1, "node 0 (line 2) is neither a leaf"},
      {"leaf_without_literal", "nnf 1 0 1\nL\n", 1, "node 0 (line 2) is no leaf"},
      {"literal_zero", "nnf 1 0 1\nL 0\n", 1, "node 0 (line 2) is the leaf of literal 0"},
      {"literal_out_of_range", "nnf 2 0 2\nL 1\nL -3\n", 2,
       "node 1 (line 3) is the leaf of literal -3, which is not "
       "one of the CNF's 2 variables"},
      {"forward_reference", "nnf 3 2 1\nL 1\nA 2 0 2\nA 0\n", 1,
       "node 1 (line 3) is an AND whose child 2 is not a "
       "node before it"},
      {"self_reference", "nnf 2 1 1\nL 1\nO 0 1 1\n", 1, "node 1 (line 3) is an OR whose child 1"},
      {"fewer_children_than_said", "nnf 3 3 1\nL 1\nL -1\nO 1 3 0 1\n", 1, "with fewer children than it says"},
      {"more_children_than_said", "nnf 3 3 1\nL 1\nL -1\nO 1 1 0 1\n", 1, "with more children than it says"},
      {"decided_variable_out_of_range", "nnf 3 2 1\nL 1\nL -1\nO 2 2 0 1\n", 1, "decides on variable 2"},
      {"fewer_nodes_than_header", "nnf 3 0 1\nL 1\n", 1, "it ends after 1 nodes, where its header promises 3"},
      {"more_nodes_than_header", "nnf 1 0 1\nL 1\nL -1\n", 1, "node 1 (line 3) is beyond the 1 nodes"},
      {"more_edges_than_header", "nnf 3 1 1\nL 1\nL -1\nO 1 2 0 1\n", 1, "more children than the 1 edges"},
      {"fewer_edges_than_header", "nnf 3 3 1\nL 1\nL -1\nO 1 2 0 1\n", 1,
       "it has 2 edges, where its header promises 3"},
      // x and not x: an AND whose children share variable 1.
      {"and_sharing_a_variable", "nnf 3 2 1\nL 1\nL -1\nA 2 0 1\n", 1,
       "node 2 (line 4) is an AND two of whose children mention variable 1: the circuit is not decomposable"},
      // The same child twice.
      {"and_repeating_a_child", "nnf 2 2 1\nL 1\nA 2 0 0\n", 1, "node 1 (line 3) is an AND two of whose children"},
      // (x or not x) and y, then that and x: the fault is two levels up from the leaves.
      {"and_sharing_a_variable_below_an_or", "nnf 6 6 3\nL 1\nL -1\nL 2\nO 1 2 0 1\nA 2 3 2\nA 2 4 0\n", 3,
       "node 5 (line 7) is an AND two of whose children mention variable 1"},
      {"or_of_different_variables", "nnf 3 2 2\nL 1\nL 2\nO 0 2 0 1\n", 2,
       "node 2 (line 4) is an OR whose children 0 and 1 do not mention the same variables (variable 1 is under 0 "
       "only): the circuit is not smooth"},
      // An OR whose children mention variable 1 alike, one of them twice: the AND is at fault, not the OR.
      {"or_over_an_and_sharing_a_variable", "nnf 4 4 2\nL 1\nL -1\nA 2 0 1\nO 0 2 0 2\n", 2,
       "node 2 (line 4) is an AND two of whose children mention variable 1"},
      {"too_large_for_memory", "nnf 100000000 300000000 5\nL 1\n", 5, "is too large for the memory available"},
  };
  support::ScratchDir dir("zorbin-circuit-test");
  for (const Refused& c : cases) {
    const std::string path = dir.write(std::string(c.name) + ".nnf", c.text);
    try {
      Circuit circuit(path, c.variables, kBudget);
      ADD_FAILURE() << c.name << ": read without a complaint";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.status, ExitStatus::engineFailure) << c.name;
      const std::string message = failure.what();
      EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
      EXPECT_NE(message.find(path), std::string::npos) << c.name << ": the file is not named: " << message;
    }
  }
}

double valueOf(const WideValue& value) { return std::ldexp(value.mantissa, static_cast<int>(value.exponent)); }

// (x and not y) or (not x and y), over three variables: z is free.
TEST(Circuit, CountsEveryLiteralsModelsWithFreeVariablesAndFalseNodes) {
  support::ScratchDir dir("zorbin-circuit-test");
  const std::vector<double> positive{0, 0.3, 0.6, 2.0}, negative{0, 0.7, 0.4, 3.0};
  // The same function twice: plainly, and with false nodes (an OR of nothing,
  // an AND with a false child, an OR of false nodes only) beside it.
  const char* texts[] = {
      "nnf 7 6 2\nL 1\nL -1\nL 2\nL -2\nA 2 0 3\nA 2 1 2\nO 1 2 4 5\n",
      "nnf 11 14 2\nO 0 0\nL 1\nL -1\nL 2\nL -2\nA 2 1 4\nA 2 2 3\nA 2 0 3\nO 0 2 0 7\nA 2 8 1\nO 1 4 9 5 0 6\n",
  };
  for (const char* text : texts) {
    const Circuit circuit(dir.write("xor.nnf", text), 3, kBudget);
    const Circuit::Counts counts = circuit.count(positive, negative);
    const double total = (0.3 * 0.4 + 0.7 * 0.6) * (2.0 + 3.0);
    EXPECT_NEAR(valueOf(counts.total), total, 1e-15) << text;
    const double want[] = {
        0.3 * 0.4 * 5,     0.7 * 0.6 * 5,      // x, not x
        0.7 * 0.6 * 5,     0.3 * 0.4 * 5,      // y, not y
        (0.12 + 0.42) * 2, (0.12 + 0.42) * 3,  // z, not z
    };
    for (int variable = 1; variable <= 3; ++variable) {
      EXPECT_NEAR(valueOf(counts.withLiteral[3 + variable]), want[2 * variable - 2], 1e-15) << text << variable;
      EXPECT_NEAR(valueOf(counts.withLiteral[3 - variable]), want[2 * variable - 1], 1e-15) << text << -variable;
    }
  }
  // A root that is false: no model, whatever the weights.
  const Circuit none(dir.write("false.nnf", "nnf 3 2 1\nO 0 0\nL 1\nA 2 0 1\n"), 1, kBudget);
  EXPECT_TRUE(none.count({0, 0.5}, {0, 0.5}).total.isZero());
}

// The AND of 400 literals weighing 1e-300 each, or'ed with its complement
// on the last variable: counts of 10^-120000, far below any double.
TEST(Circuit, CountsFarBelowTheRangeOfDouble) {
  constexpr int n = 400;
  std::string text =
      "nnf " + std::to_string(2 * n + 4) + " " + std::to_string(2 * n + 3) + " " + std::to_string(n) + "\n";
  for (int v = 1; v <= n; ++v) text += "L " + std::to_string(v) + "\nL -" + std::to_string(v) + "\n";
  // Node 2(v-1) is v, 2(v-1)+1 is not v.
  std::string both = "A " + std::to_string(n);
  for (int v = 1; v <= n; ++v) both += " " + std::to_string(2 * (v - 1));
  std::string other = "A " + std::to_string(n);
  for (int v = 1; v < n; ++v) other += " " + std::to_string(2 * (v - 1));
  other += " " + std::to_string(2 * n - 1);
  text += both + "\n" + other + "\nO " + std::to_string(n) + " 2 " + std::to_string(2 * n) + " " +
          std::to_string(2 * n + 1) + "\nA 1 " + std::to_string(2 * n + 2) + "\n";
  support::ScratchDir dir("zorbin-circuit-test");
  const Circuit circuit(dir.write("tiny.nnf", text), n, kBudget);
  std::vector<double> positive(n + 1, 1e-300), negative(n + 1, 0.5);
  negative[n] = 3e-300;
  const Circuit::Counts counts = circuit.count(positive, negative);
  // 1e-300^(n-1) * (1e-300 + 3e-300)
  const double log10Total = (n - 1) * -300.0 + std::log10(4e-300);
  const double log10Got = std::log10(counts.total.mantissa) + counts.total.exponent * std::log10(2.0);
  EXPECT_NEAR(log10Got, log10Total, 1e-9 * std::fabs(log10Total));
  EXPECT_NEAR(ratio(counts.withLiteral[n + n], counts.total), 0.25, 1e-12);
  EXPECT_NEAR(ratio(counts.withLiteral[0], counts.total), 0.75, 1e-12);
  EXPECT_NEAR(ratio(counts.withLiteral[n + 1], counts.total), 1.0, 1e-12);
  EXPECT_TRUE(counts.withLiteral[n - 1].isZero());
}

}  // namespace
