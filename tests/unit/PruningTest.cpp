// What -prune does to a network, on small structures that each try one of
// its rules: the evidence taken into the tables, tables that sum to 1 over a
// variable (in any position, under either header), variables of several
// tables, cycles, variables in no table, tables without a variable; and the
// values that the tables' zeros rule out before a query.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "StringBuffer.h"
#include "transform/Conditioning.h"
#include "transform/PossibleValues.h"
#include "transform/Pruning.h"

namespace {

struct PruningCase {
  const char* name;
  const char* network;
  std::vector<std::pair<int, int>> observed;
  std::vector<int> prunedVariables;
  // Each table left: its scope's ids, then its entries in row-major order.
  std::vector<std::string> tablesLeft;
  double constantFactor;
};

// Chain: 0 -> 1 -> 2. Fork: 0 -> 1, 0 -> 2, the table of 2 summing to 0.9.
const char* const chain = "BAYES 3 2 2 2 3 1 0 2 0 1 2 1 2  2 .5 .5  4 .1 .9 .8 .2  4 .3 .7 1 0";
const char* const fork = "BAYES 3 2 2 2 3 1 0 2 0 1 2 0 2  2 .5 .5  4 .1 .9 .8 .2  4 .3 .6 1 0";

const PruningCase pruningCases[] = {
    // The table of 1 keeps the column of 1 = 0; the table of 2 its row, which sums to 1.
    {"evidence_on_the_middle", chain, {{1, 0}}, {1, 2}, {"0 | 0.5 0.5", "0 | 0.1 0.8"}, 1},
    {"evidence_on_the_leaf", chain, {{2, 1}}, {2}, {"0 | 0.5 0.5", "0 1 | 0.1 0.9 0.8 0.2", "1 | 0.7 0"}, 1},
    // The root's table is left without a variable: its entry goes into the constant factor.
    {"evidence_on_the_root", chain, {{0, 1}}, {0, 1, 2}, {}, 0.5},
    {"no_evidence", chain, {}, {0, 1, 2}, {}, 1},
    // The table of 2 stays, and with it 0; the table of 1 still goes.
    {"row_not_summing_to_one", fork, {}, {1}, {"0 | 0.5 0.5", "0 2 | 0.3 0.6 1 0"}, 1},
    {"row_off_within_tolerance", "BAYES 1 2 1 1 0 2 .5 .5000009", {}, {0}, {}, 1},
    {"row_off_beyond_tolerance", "BAYES 1 2 1 1 0 2 .5 .500002", {}, {}, {"0 | 0.5 0.500002"}, 1},
    // Two tables list 1: neither sums out alone.
    {"variable_of_two_tables",
     "BAYES 2 2 2 3 1 0 2 0 1 1 1  2 .5 .5  4 .1 .9 .8 .2  2 .5 .5",
     {},
     {},
     {"0 | 0.5 0.5", "0 1 | 0.1 0.9 0.8 0.2", "1 | 0.5 0.5"},
     1},
    // 1 -> 0 -> 1: both rows sum to 1, yet both tables together sum to 1.21.
    {"cycle",
     "BAYES 2 2 2 2 2 1 0 2 0 1  4 .1 .9 .8 .2  4 .3 .7 .6 .4",
     {},
     {},
     {"1 0 | 0.1 0.9 0.8 0.2", "0 1 | 0.3 0.7 0.6 0.4"},
     1},
    // 0 has no table: once its child's goes, it is in none, a factor of its 3 values.
    {"parent_without_table", "BAYES 2 3 2 1 2 0 1  6 .1 .9 .8 .2 .5 .5", {}, {0, 1}, {}, 3},
    {"variable_listed_twice", "BAYES 1 2 1 2 0 0  4 .5 .5 .5 .5", {}, {}, {"0 0 | 0.5 0.5 0.5 0.5"}, 1},
    // Observed twice in one scope: both positions take the value.
    {"observed_variable_listed_twice", "MARKOV 1 2 1 2 0 0  4 1 2 3 4", {{0, 1}}, {0}, {}, 4},
    {"table_without_variable", "BAYES 1 2 2 0 1 0  1 .5  2 .5 .5", {}, {0}, {}, 0.5},
    // A variable without values sums to 0, not 1.
    {"variable_without_values", "BAYES 1 0 1 1 0  0", {}, {}, {"0 | "}, 1},
    // Any header, any position: the table sums to 1 over its first variable, 1.
    {"markov_first_position", "MARKOV 2 2 2 2 1 0 2 1 0  2 .5 .5  4 .1 .8 .9 .2", {}, {0, 1}, {}, 1},
    {"markov_not_summing_to_one", "MARKOV 1 2 1 1 0 2 2 3", {}, {}, {"0 | 2 3"}, 1},
    {"variable_in_no_table", "MARKOV 2 3 2 1 1 1  2 .5 .5", {}, {0, 1}, {}, 3},
    {"variable_in_no_table_without_values", "MARKOV 1 0 0", {}, {0}, {}, 0},
};

std::string describe(const Cpt& cpt) {
  std::string text;
  for (const Variable* variable : cpt.variables) text += std::to_string(variable->id) + " ";
  text += "|";
  const EntryGroups groups = cpt.entryGroups();
  for (size_t entry = 0; entry < groups.size(); ++entry) {
    char number[32];
    std::snprintf(number, sizeof number, " %.9g", cpt.weight(groups[entry]));
    text += number;
  }
  return text.back() == '|' ? text + " " : text;
}

// Shown by its name where a test lists or reports its parameter.
void PrintTo(const PruningCase& c, std::ostream* out) { *out << c.name; }

// The variables pruned, the tables left and the constant factor of `problem`.
void expectLeft(const Problem& problem, const std::vector<int>& prunedVariables,
                const std::vector<std::string>& tablesLeft, double constantFactor) {
  std::vector<int> pruned;
  for (const Variable& variable : problem.variables)
    if (variable.pruned) pruned.push_back(variable.id);
  EXPECT_EQ(pruned, prunedVariables);
  std::vector<std::string> tables;
  for (const Cpt& cpt : problem.cpts) tables.push_back(describe(cpt));
  EXPECT_EQ(tables, tablesLeft);
  EXPECT_EQ(problem.constantFactor.toDouble(), constantFactor);
}

class Pruning : public testing::TestWithParam<PruningCase> {};

TEST_P(Pruning, SumsOutWhatSumsToOne) {
  const PruningCase& example = GetParam();
  Problem problem;
  readNetworkText(example.network, problem);
  for (const auto& [variable, value] : example.observed) problem.evidence.push_back({variable, value});
  const ConditioningReport conditioning = takeEvidenceIntoTables(problem);
  const PruningReport pruning = pruneWhatSumsToOne(problem);

  EXPECT_TRUE(problem.evidence.empty());
  EXPECT_EQ(conditioning.variablesConditioned, static_cast<long long>(example.observed.size()));
  expectLeft(problem, example.prunedVariables, example.tablesLeft, example.constantFactor);
  EXPECT_EQ(conditioning.variablesConditioned + pruning.variablesSummedOut + pruning.variablesInNoTable,
            static_cast<long long>(example.prunedVariables.size()));
  for (const Cpt& cpt : problem.cpts)
    for (const Variable* variable : cpt.variables)
      EXPECT_FALSE(variable->pruned) << "a table left lists a pruned variable";
}

INSTANTIATE_TEST_SUITE_P(Structures, Pruning, testing::ValuesIn(pruningCases),
                         [](const auto& info) { return std::string(info.param.name); });

// As a query prunes: sums taken as they are, and the variables it asks about kept.
struct ExactPruningCase {
  const char* name;
  const char* network;
  std::vector<char> kept;  // per variable id; empty: none
  std::vector<int> prunedVariables;
  std::vector<std::string> tablesLeft;
  double constantFactor;
};

const ExactPruningCase exactPruningCases[] = {
    // Rows that sum alike go into the constant factor; rows that differ stay as their sums.
    {"rows_off_alike", "BAYES 1 2 1 1 0 2 .5 .5000009", {}, {0}, {}, 0.5 + 0.5000009},
    {"rows_off_differently",
     "BAYES 2 2 2 2 1 0 2 0 1  2 .5 .5  4 .1 .9000005 .8 .2",
     {},
     {1},
     {"0 | 0.5 0.5", "0 | 1.0000005 1"},
     1},
    {"rows_beyond_tolerance_stay", "BAYES 1 2 1 1 0 2 .5 .500002", {}, {}, {"0 | 0.5 0.500002"}, 1},
    // The leaf asked for keeps its table, and so its parents theirs.
    {"leaf_kept", chain, {0, 0, 1}, {}, {"0 | 0.5 0.5", "0 1 | 0.1 0.9 0.8 0.2", "1 2 | 0.3 0.7 1 0"}, 1},
    {"middle_kept", chain, {0, 1, 0}, {2}, {"0 | 0.5 0.5", "0 1 | 0.1 0.9 0.8 0.2"}, 1},
    {"variable_in_no_table_kept", "MARKOV 2 3 2 1 1 1  2 .5 .5", {1, 0}, {1}, {}, 1},
};

void PrintTo(const ExactPruningCase& c, std::ostream* out) { *out << c.name; }

class ExactPruning : public testing::TestWithParam<ExactPruningCase> {};

TEST_P(ExactPruning, KeepsTheSumsAndWhatIsAskedFor) {
  const ExactPruningCase& example = GetParam();
  Problem problem;
  readNetworkText(example.network, problem);
  PruningChoices choices;
  choices.exact = true;
  choices.kept = example.kept.empty() ? nullptr : &example.kept;
  pruneWhatSumsToOne(problem, choices);
  expectLeft(problem, example.prunedVariables, example.tablesLeft, example.constantFactor);
}

INSTANTIATE_TEST_SUITE_P(Structures, ExactPruning, testing::ValuesIn(exactPruningCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The values the tables' zeros rule out, on networks where each rule shows:
// a value that goes only once another has gone, evidence that rules values
// out through a table, a variable left with none, a variable listed twice.
struct RestrictionCase {
  const char* name;
  const char* network;
  std::vector<std::pair<int, int>> observed;
  std::vector<std::vector<int>> kept;  // per variable; empty: every value left
  bool impossible;
  std::vector<std::string> tablesLeft;
};

// A (2 values) -> B (3) -> C (3), the tables listed from C back to A: A = 1
// goes first, then B = 1 and 2 (allowed only with A = 1), then C = 1
// (allowed only with B = 1 or 2), each table revised again after the one
// before it lost a value.
const char* const zerosChain = "MARKOV 3 2 3 3 3 2 1 2 2 0 1 1 0  9 1 0 1 0 1 0 0 1 0  6 1 0 0 0 1 1  2 1 0";

const RestrictionCase restrictionCases[] = {
    {"ruled_out_after_two_rounds", zerosChain, {}, {{0}, {0}, {0, 2}}, false, {"1 2 | 1 1", "0 1 | 1", "0 | 1"}},
    {"evidence_rules_out_through_a_table", zerosChain, {{0, 1}}, {{}, {1, 2}, {1}}, false, {"1 2 | 1 1", "1 | 1 1"}},
    {"no_value_left", "MARKOV 1 2 2 1 0 1 0  2 1 0  2 0 1", {}, {{}}, true, {"0 | 1 0", "0 | 0 1"}},
    {"no_zero", "MARKOV 2 2 2 1 2 0 1  4 1 2 3 4", {}, {{}, {}}, false, {"0 1 | 1 2 3 4"}},
    // Only the entries where both places agree mean anything: 1 alone is allowed.
    {"variable_listed_twice", "MARKOV 1 3 1 2 0 0  9 0 5 5 5 1 5 5 5 0", {}, {{1}}, false, {"0 0 | 1"}},
};

void PrintTo(const RestrictionCase& c, std::ostream* out) { *out << c.name; }

class Restriction : public testing::TestWithParam<RestrictionCase> {};

TEST_P(Restriction, RulesOutWhatNoAllowedEntryHolds) {
  const RestrictionCase& example = GetParam();
  Problem problem;
  readNetworkText(example.network, problem);
  for (const auto& [variable, value] : example.observed) problem.evidence.push_back({variable, value});
  takeEvidenceIntoTables(problem);
  const ValueRestriction done = restrictToPossibleValues(problem);
  EXPECT_EQ(done.impossible, example.impossible);
  EXPECT_EQ(done.kept, example.kept);
  long long removed = 0;
  for (size_t variable = 0; variable < example.kept.size(); ++variable)
    if (!example.kept[variable].empty())
      removed += done.sizesAsRead[variable] - static_cast<long long>(example.kept[variable].size());
  if (!example.impossible) {
    EXPECT_EQ(done.valuesRemoved, removed);
  }
  std::vector<std::string> tables;
  for (const Cpt& cpt : problem.cpts) tables.push_back(describe(cpt));
  EXPECT_EQ(tables, example.tablesLeft);
}

INSTANTIATE_TEST_SUITE_P(Zeros, Restriction, testing::ValuesIn(restrictionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Answers over the values left come back over the values as read: a
// marginal with 0 at each value gone, an assignment in the values' numbers.
TEST(Restriction, AnswersAreMappedBackToTheValuesAsRead) {
  Problem problem;
  readNetworkText(zerosChain, problem);
  const ValueRestriction done = restrictToPossibleValues(problem);
  EXPECT_EQ(marginalAsRead(done, 2, {0.25, 0.75}), (std::vector<double>{0.25, 0, 0.75}));
  EXPECT_EQ(marginalAsRead(done, 1, {1.0}), (std::vector<double>{1, 0, 0}));
  std::vector<int> values{0, 0, 1};
  mapValuesBack(done, values);
  EXPECT_EQ(values, (std::vector<int>{0, 0, 2}));
}

}  // namespace
