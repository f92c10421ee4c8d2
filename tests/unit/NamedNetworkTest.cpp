#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Error.h"
#include "read/NamedNetwork.h"
#include "read/NetworkFormat.h"

namespace {

// The states s0, s1, ….
std::vector<std::string> statesNamed(int count) {
  std::vector<std::string> states;
  for (int k = 0; k < count; ++k) states.push_back("s" + std::to_string(k));
  return states;
}

// Runs `build` on a fresh network and returns the failure's message and
// offset, or ("", -1) when it succeeds.
template <class Build>
std::pair<std::string, long long> failureOf(Build build) {
  Problem problem;
  NamedNetwork network(problem);
  try {
    build(network);
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.status, ExitStatus::parseError);
    return {failure.what(), failure.inputOffset};
  }
  return {"", -1};
}

TEST(NamedNetwork, FillsTheProblemInDeclarationOrderWithNamesAndScopesParentsFirst) {
  Problem problem;
  NamedNetwork network(problem);
  const int rain = network.addVariable("Rain", {"no", "yes"}, 0);
  const int grass = network.addVariable("Grass", {"dry", "wet", "soaked"}, 10);
  EXPECT_EQ(network.find("Grass"), grass);
  EXPECT_EQ(network.find("grass"), -1);
  EXPECT_EQ(network.state(grass, "soaked", 0), 2);
  // The child's table first: tables go into the problem in declaration order all the same.
  network.setTable(grass, {rain}, {0.7, 0.2, 0.1, 0.1, 0.3, 0.6}, 20);
  network.setTable(rain, {}, {0.8, 0.2}, 30);
  network.finish(40);

  EXPECT_TRUE(problem.bayesian);
  ASSERT_EQ(problem.variables.size(), 2u);
  EXPECT_EQ(problem.variables[1].domainSize, 3);
  EXPECT_EQ(problem.variableName(1), "Grass");
  EXPECT_EQ(problem.stateName(1, 2), "soaked");
  ASSERT_EQ(problem.cpts.size(), 2u);
  EXPECT_EQ(problem.cpts[0].variables.size(), 1u);
  ASSERT_EQ(problem.cpts[1].variables.size(), 2u);
  EXPECT_EQ(problem.cpts[1].variables[0]->id, rain);
  EXPECT_EQ(problem.cpts[1].variables[1]->id, grass);
  // Entry 4 of Grass's table: Rain = yes (1), Grass = wet (1).
  std::vector<int> tuple;
  problem.cpts[1].entryTuple(4, tuple);
  EXPECT_EQ(tuple, (std::vector<int>{problem.variables[0].values[1], problem.variables[1].values[1]}));
  EXPECT_EQ(problem.cpts[1].weight(problem.cpts[1].entryGroups()[4]), 0.3);
  EXPECT_TRUE(problem.warnings.shownWarnings().empty());
}

TEST(NamedNetwork, FindsStatesOfLargeDomainsThroughTheirIndex) {
  Problem problem;
  NamedNetwork network(problem);
  const int many = network.addVariable("Many", statesNamed(1000), 0);
  for (int k : {0, 17, 999}) EXPECT_EQ(network.state(many, "s" + std::to_string(k), 0), k);
  EXPECT_THROW(network.state(many, "s1000", 0), Failure);
}

TEST(NamedNetwork, WarnsOfRowsThatDoNotSumToOneAsForUai) {
  Problem problem;
  NamedNetwork network(problem);
  const int a = network.addVariable("A", {"x", "y"}, 0);
  network.setTable(a, {}, {0.5, 0.4}, 7);
  network.finish(9);
  ASSERT_EQ(problem.warnings.shownWarnings().size(), 1u);
  EXPECT_EQ(problem.warnings.shownWarnings()[0].offset, 7);
  EXPECT_EQ(problem.warnings.shownWarnings()[0].message, "the table of 'A', row 0 sums to 0.9, not 1");
}

TEST(NamedNetwork, RefusesFaultyStructureAtTheOffsetOfTheFault) {
  const struct {
    const char* name;
    void (*build)(NamedNetwork&);
    const char* message;
    long long offset;
  } cases[] = {
      {"name declared twice",
       [](NamedNetwork& n) {
         n.addVariable("A", {"x"}, 0);
         n.addVariable("A", {"y"}, 5);
       },
       "PARSE ERROR! Variable 'A' is declared twice", 5},
      {"no state", [](NamedNetwork& n) { n.addVariable("A", {}, 3); }, "PARSE ERROR! Variable 'A' has no state", 3},
      {"state named twice",
       [](NamedNetwork& n) {
         n.addVariable("A", {"x", "y", "x"}, 4);
       },
       "PARSE ERROR! Variable 'A' names the state 'x' twice", 4},
      {"state named twice in a large domain",
       [](NamedNetwork& n) {
         std::vector<std::string> states = statesNamed(40);
         states.push_back("s17");
         n.addVariable("A", states, 4);
       },
       "PARSE ERROR! Variable 'A' names the state 's17' twice", 4},
      {"unknown variable", [](NamedNetwork& n) { n.variable("B", 8); }, "PARSE ERROR! Unknown variable 'B'", 8},
      {"unknown state",
       [](NamedNetwork& n) {
         n.state(n.addVariable("A", {"x", "y"}, 0), "z", 6);
       },
       "PARSE ERROR! Variable 'A' has no state 'z' (its states are 'x', 'y')", 6},
      {"second table",
       [](NamedNetwork& n) {
         const int a = n.addVariable("A", {"x"}, 0);
         n.setTable(a, {}, {1}, 1);
         n.setTable(a, {}, {1}, 2);
       },
       "PARSE ERROR! A second table for 'A'", 2},
      {"parent listed twice",
       [](NamedNetwork& n) {
         const int a = n.addVariable("A", {"x"}, 0), b = n.addVariable("B", {"x"}, 0);
         n.setTable(b, {a, a}, {1}, 3);
       },
       "PARSE ERROR! The table of 'B' lists the parent 'A' twice", 3},
      {"child among its parents",
       [](NamedNetwork& n) {
         const int a = n.addVariable("A", {"x"}, 0);
         n.setTable(a, {a}, {1}, 3);
       },
       "PARSE ERROR! 'A' is listed among its own parents", 3},
      {"too few entries",
       [](NamedNetwork& n) {
         const int a = n.addVariable("A", {"x", "y"}, 0), b = n.addVariable("B", {"x", "y", "z"}, 0);
         n.setTable(b, {a}, {1, 0, 0, 1, 0}, 9);
       },
       "PARSE ERROR! The table of 'B' needs 6 entries, 5 given", 9},
      {"table beyond the int range",
       [](NamedNetwork& n) {
         std::vector<int> parents;
         for (int k = 0; k < 4; ++k) parents.push_back(n.addVariable("P" + std::to_string(k), statesNamed(216), 0));
         n.setTable(n.addVariable("C", statesNamed(216), 0), parents, {}, 11);
       },
       "PARSE ERROR! The table of 'C' has more than 2147483647 entries", 11},
      {"variable without a table",
       [](NamedNetwork& n) {
         const int a = n.addVariable("A", {"x"}, 0);
         n.addVariable("B", {"x"}, 0);
         n.setTable(a, {}, {1}, 1);
         n.finish(50);
       },
       "PARSE ERROR! Variable 'B' has no table", 50},
      {"cycle",
       [](NamedNetwork& n) {
         const int a = n.addVariable("A", {"x"}, 0), b = n.addVariable("B", {"x"}, 0), c = n.addVariable("C", {"x"}, 0),
                   root = n.addVariable("R", {"x"}, 0);
         n.setTable(root, {}, {1}, 1);
         n.setTable(a, {root, c}, {1}, 1);
         n.setTable(b, {a}, {1}, 1);
         n.setTable(c, {b}, {1}, 1);
         n.finish(60);
       },
       "PARSE ERROR! The network has a cycle through 'A'", 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf(c.build), std::make_pair(std::string(c.message), c.offset));
  }
}

TEST(NamedNetwork, AcceptsALongChainWithoutRecursion) {
  EXPECT_EQ(failureOf([](NamedNetwork& n) {
              for (int k = 0; k < 200000; ++k) {
                const int v = n.addVariable("V" + std::to_string(k), {"a", "b"}, 0);
                n.setTable(v, k == 0 ? std::vector<int>{} : std::vector<int>{v - 1},
                           k == 0 ? std::vector<double>{0.5, 0.5} : std::vector<double>{1, 0, 0, 1}, 0);
              }
              n.finish(0);
            }),
            std::make_pair(std::string(), -1LL));
}

TEST(NetworkFormat, RecognisesTheContentFirstAndTheExtensionOnlyWhenItTellsNothing) {
  const struct {
    const char* start;
    const char* path;
    NetworkFormat format;
  } cases[] = {
      {"MARKOV 2", "a.bif", NetworkFormat::uai},
      {"  BAYES\n", "a", NetworkFormat::uai},
      {"// comment\n/* more */ network alarm {", "a.uai", NetworkFormat::bif},
      {"\xEF\xBB\xBFnetwork \"x\" {", "a", NetworkFormat::bif},
      {"% Hugin\nnet\n{", "a.dsl", NetworkFormat::net},
      {"class Alarm {", "a", NetworkFormat::net},
      {"net Alarm\n{", "a.net", NetworkFormat::dsl},
      {"<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE BIF [\n<!ELEMENT BIF ( NETWORK )*>\n]>\n<BIF VERSION=\"0.3\">",
       "a", NetworkFormat::xmlbif},
      {"<?xml version=\"1.0\"?><smile version=\"1.0\">", "a.xmlbif", NetworkFormat::xdsl},
      {"<bif version=\"0.3\">", "a.xdsl", NetworkFormat::xmlbif},
      {"<?xml version=\"1.0\"?><Bif>", "a", NetworkFormat::xmlbif},
      {"<BIFXML>", "a.xdsl", NetworkFormat::xdsl},
      {"", "a.bifxml", NetworkFormat::xmlbif},
      {"<other/>", "a.xdsl.gz", NetworkFormat::xdsl},
      {"", "alarm.bif.gz", NetworkFormat::bif},
      {"garbage", "alarm.net", NetworkFormat::net},
      {"/* an unterminated comment", "a.xml", NetworkFormat::xmlbif},
      {"# aGrUM\n\xEF\xBB\xBFMARKOV", "a.bif", NetworkFormat::bif},  // a byte order mark only counts first
      {"\xEF\xBB\xBF# aGrUM\n# more\nMARKOV", "a.bif", NetworkFormat::uai},
      {"markov", "network", NetworkFormat::uai},
      {"", "", NetworkFormat::uai},
  };
  for (const auto& c : cases) EXPECT_EQ(recogniseFormat(c.start, c.path), c.format) << c.start << " " << c.path;
}

// A file whose content and name tell no format read here is read as UAI; a
// refusal then names the format it is in, where that is recognisable.
TEST(NetworkFormat, TellsTheFormatsNotReadWhereTheyAreRecognisable) {
  const struct {
    const char* start;
    const char* path;
    bool tellsNoFormat;
    const char* unreadFormat;  // when it tells no format read here
  } cases[] = {
      {"// ~->[DNET-1]->~\n\nbnet Weather {", "weather.txt", true, "a Netica network"},
      {"", "weather.dne.gz", true, "a Netica network"},
      {"\x01\x02", "weather.neta", true, "a Netica network"},
      {"type t_state labels(OK, NOK);", "m", true, "an O3PRM model"},
      {"/* m */ class Weather extends Model {", "m", true, "an O3PRM model"},
      {"import fr.lip6;", "m", true, "an O3PRM model"},
      {"", "m.o3prm", true, "an O3PRM model"},
      {"{\"nodes\": []}", "net.json", true, nullptr},
      {"markov", "net", true, nullptr},
      {"class Weather {", "m", false, nullptr},  // a Hugin class
      {"bnet x {", "x.bif", false, nullptr},     // named a format read: read as one
      {"MARKOV", "x.dne", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + c.path);
    EXPECT_EQ(tellsNoFormat(c.start, c.path), c.tellsNoFormat);
    if (!c.tellsNoFormat) continue;
    const char* found = unreadFormatOf(c.start, c.path);
    EXPECT_EQ(found == nullptr ? std::string("none") : found, c.unreadFormat == nullptr ? "none" : c.unreadFormat);
  }
}

}  // namespace
