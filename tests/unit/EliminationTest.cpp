// Variable elimination's parts: the greedy order, whose scores must stay
// exact as the graph changes; the scaling by powers of two, which must be
// exact; the sum of a product of dense tables; and whole eliminations,
// whose constant factor times what is left must be the partition function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "StringBuffer.h"
#include "query/EliminationMarginals.h"
#include "query/SparseElimination.h"
#include "query/SparseMarginals.h"
#include "transform/DenseTable.h"
#include "transform/Elimination.h"
#include "transform/EliminationOrder.h"
#include "transform/SparseTable.h"

namespace {

// The interaction graph kept naively, as sets, with scores computed from scratch.
struct NaiveGraph {
  std::vector<int> domains;
  std::vector<std::set<int>> adjacent;

  long long size(int v) const {
    long long product = 1;
    for (int u : adjacent[v]) product = std::min(product * domains[u], 1LL << 40);
    return product;
  }
  long long fill(int v) const {
    long long missing = 0;
    for (int a : adjacent[v])
      for (int b : adjacent[v])
        if (a < b && adjacent[a].count(b) == 0) ++missing;
    return missing;
  }
  void eliminate(int v) {
    for (int a : adjacent[v]) {
      adjacent[a].erase(v);
      for (int b : adjacent[v])
        if (a != b) adjacent[a].insert(b);
    }
    adjacent[v].clear();
  }
};

// On random graphs, after every elimination, each variable's size and fill
// must be what a computation from scratch gives, and the variable picked the
// best that fits the limit.
TEST(EliminationOrder, ScoresStayExactAsTheGraphChanges) {
  for (unsigned seed = 1; seed <= 80; ++seed) {
    std::mt19937 random(seed);
    const int n = 4 + random() % 20;
    NaiveGraph graph{std::vector<int>(n), std::vector<std::set<int>>(n)};
    for (int& domain : graph.domains) domain = 1 + random() % 3;
    std::vector<std::vector<int>> scopes(random() % 25);
    for (auto& scope : scopes) {
      for (int k = random() % 5; k > 0; --k) scope.push_back(random() % n);
      for (int a : scope)
        for (int b : scope)
          if (a != b) graph.adjacent[a].insert(b);
    }
    std::vector<char> candidates(n);
    for (char& candidate : candidates) candidate = random() % 8 != 0;
    const long long limit = random() % 2 ? 1LL << 40 : 1 + random() % 30;
    EliminationOrder order(graph.domains, scopes, candidates, limit);
    std::vector<char> alive(n, 1);
    for (;;) {
      std::tuple<long long, long long, int> best{0, 0, -1};
      for (int v = 0; v < n; ++v) {
        if (!alive[v]) continue;
        ASSERT_EQ(order.createdEntries(v), graph.size(v)) << "seed " << seed << ", variable " << v;
        ASSERT_EQ(std::vector<int>(graph.adjacent[v].begin(), graph.adjacent[v].end()), order.neighbours(v));
        if (graph.size(v) <= limit) {
          ASSERT_EQ(order.fill(v), graph.fill(v));
        }
        if (!candidates[v] || graph.size(v) > limit) continue;
        const std::tuple<long long, long long, int> key{graph.fill(v), graph.size(v), v};
        if (std::get<2>(best) < 0 || key < best) best = key;
      }
      ASSERT_EQ(order.next(), std::get<2>(best)) << "seed " << seed;
      if (order.next() < 0) break;
      const int v = order.next();
      order.eliminate(v);
      graph.eliminate(v);
      alive[v] = 0;
    }
  }
}

// A clique 4..7 and a cycle 0..3: the clique's variables add no edge but
// make tables of 8 entries, the cycle's add one and make tables of 4; a
// ternary leaf on the clique adds none and makes a table of 2 entries.
TEST(EliminationOrder, FewestAddedEdgesFirstThenTheSmallerTable) {
  std::vector<std::vector<int>> scopes{{4, 5, 6, 7}, {0, 1}, {1, 2}, {2, 3}, {3, 0}};
  std::vector<int> domains(8, 2);
  const std::vector<char> candidates(9, 1);
  EXPECT_EQ(EliminationOrder(domains, scopes, std::vector<char>(8, 1), 1 << 20).next(), 4);
  domains.push_back(3);
  scopes.push_back({8, 7});
  EXPECT_EQ(EliminationOrder(domains, scopes, candidates, 1 << 20).next(), 8);
}

// A table larger than the limit is never made; a variable of a hub with more
// neighbours than any table can span is never picked; a blocked variable
// comes back once its neighbourhood changes.
TEST(EliminationOrder, LimitsAndBlocks) {
  const std::vector<int> domains(3, 2);
  const std::vector<char> all(3, 1);
  EXPECT_EQ(EliminationOrder(domains, {{0, 1}, {1, 2}}, all, 1).next(), -1);
  EXPECT_EQ(EliminationOrder(domains, {{0, 1}, {1, 2}}, all, 2).next(), 0);
  EXPECT_EQ(EliminationOrder(domains, {{0, 1}, {1, 2}}, {0, 1, 1}, 2).next(), 2);

  std::vector<int> star(80, 2);
  std::vector<std::vector<int>> spokes;
  for (int leaf = 1; leaf < 80; ++leaf) spokes.push_back({0, leaf});
  std::vector<char> hubOnly(80, 0);
  hubOnly[0] = 1;
  EliminationOrder hub(star, spokes, hubOnly, 2147483647);
  EXPECT_EQ(hub.next(), -1);

  EliminationOrder chain(domains, {{0, 1}, {1, 2}}, all, 4);
  chain.block(0);
  EXPECT_EQ(chain.next(), 2);
  chain.block(2);
  EXPECT_EQ(chain.next(), 1);
  chain.eliminate(1);  // 0 and 2 become neighbours, no longer blocked
  EXPECT_EQ(chain.next(), 0);
}

// The restarts: as many as the first order's work allows, the best kept,
// ties to the earlier seed; and counts of entries that saturate rather than
// overflow.
TEST(EliminationOrder, RestartsKeepTheBestWithinTheirWork) {
  struct Plan {
    unsigned seed;
    long long work, entries;
  };
  const long long entriesBySeed[] = {50, 40, 40, 10, 60, 10, 70, 80};
  const struct {
    long long work;
    unsigned tried, kept;
  } cases[] = {
      {1, orderRestarts, 3},        // all 8: seed 3 is the first with 10
      {restartWork / 3, 3, 1},      // seeds 0 to 2: 40 first at seed 1
      {restartWork / 2 + 1, 1, 0},  // a second order would pass the work
  };
  for (const auto& c : cases) {
    unsigned tried = 0;
    const Plan best = bestOfRestarts(
        [&](unsigned seed) {
          ++tried;
          return Plan{seed, c.work, entriesBySeed[seed]};
        },
        [](const Plan& a, const Plan& b) { return a.entries < b.entries; });
    EXPECT_EQ(tried, c.tried) << c.work;
    EXPECT_EQ(best.seed, c.kept) << c.work;
  }

  // One table over 70 binary variables: every product beyond 2^62.
  std::vector<int> scope(70);
  for (int v = 0; v < 70; ++v) scope[v] = v;
  const EliminationOrder order(std::vector<int>(70, 2), {scope}, std::vector<char>(70, 1), 1LL << 62);
  const long long beyond = 1LL << 62;
  EXPECT_EQ(order.productEntries(0), beyond);
  EXPECT_EQ(addEntries(beyond, order.productEntries(1)), beyond);
  EXPECT_EQ(addEntries(beyond - 5, 4), beyond - 1);
}

// The scaled values times 2^exponent are the values as they were, bit for
// bit, with the largest magnitude in [0.5, 1), from subnormal to huge, as
// long as the smallest stays normal.
TEST(ScaleToUnit, IsExactByAPowerOfTwo) {
  const std::vector<std::vector<double>> cases{
      {3, 0, -1.5},     {0.75, 0.25},   {1},        {4.9e-324, 1e-310, 0}, {1.7e308, -1e3, 0},
      {1.0, 0x1p-1021}, {-0.0, 1e-300}, {2.5e-200},
  };
  for (const std::vector<double>& values : cases) {
    std::vector<double> scaled = values;
    const UnitScale scale = scaleToUnit(scaled);
    ASSERT_FALSE(scale.allZero);
    double largest = 0;
    for (size_t k = 0; k < values.size(); ++k) {
      EXPECT_EQ(std::ldexp(scaled[k], scale.exponent), values[k]) << values[k];
      EXPECT_EQ(std::signbit(scaled[k]), std::signbit(values[k]));
      largest = std::max(largest, std::fabs(scaled[k]));
    }
    EXPECT_GE(largest, 0.5);
    EXPECT_LT(largest, 1.0);
  }
  std::vector<double> zeros{0.0, -0.0};
  EXPECT_TRUE(scaleToUnit(zeros).allZero);
  EXPECT_TRUE(std::signbit(zeros[1]));
  std::vector<double> wide{1.0, 0x1p-100, 0};
  EXPECT_EQ(scaleToUnit(wide).span, 100);
}

// A random dense table over some of the variables, `mustHave` among them.
DenseTable randomTable(std::mt19937& random, const std::vector<size_t>& domains, int mustHave) {
  DenseTable table;
  for (int v = 0; v < static_cast<int>(domains.size()); ++v)
    if (v == mustHave || random() % 2) table.scope.push_back(v);
  std::shuffle(table.scope.begin(), table.scope.end(), random);
  size_t entries = 1;
  for (int v : table.scope) {
    table.sizes.push_back(domains[v]);
    entries *= domains[v];
  }
  for (size_t k = 0; k < entries; ++k) table.values.push_back(random() % 4 == 0 ? 0.0 : (random() % 1000) / 7.0);
  return table;
}

double entryAt(const DenseTable& table, const std::map<int, size_t>& assignment) {
  size_t index = 0;
  for (size_t k = 0; k < table.scope.size(); ++k) index = index * table.sizes[k] + assignment.at(table.scope[k]);
  return table.values[index];
}

// Calls visit(assignment) for every assignment of `scope`, in row-major order.
template <class Visit>
void forEachAssignment(const std::vector<int>& scope, const std::vector<size_t>& domains, Visit visit) {
  std::map<int, size_t> assignment;
  for (int v : scope) assignment[v] = 0;
  for (;;) {
    visit(assignment);
    size_t k = scope.size();
    while (k > 0 && ++assignment[scope[k - 1]] == domains[scope[k - 1]]) assignment[scope[--k]] = 0;
    if (k == 0) return;
  }
}

// Random products of up to four tables over nine variables of 1 to 3 values,
// so that tables of up to 19,683 entries are made a block at a time with a
// counter over the digits before the block, in every layout.
struct RandomProducts : ::testing::Test {
  std::mt19937 random{7};
  std::vector<size_t> domains;
  std::vector<DenseTable> tables;
  std::vector<const DenseTable*> pointers;

  void draw(int mustHave) {
    domains.assign(9, 0);
    for (size_t& domain : domains) domain = random() % 6 == 0 ? 1 : 2 + random() % 2;
    tables.clear();
    pointers.clear();
    for (int k = 1 + random() % 4; k > 0; --k) tables.push_back(randomTable(random, domains, mustHave));
    for (const DenseTable& table : tables) pointers.push_back(&table);
  }

  std::vector<int> variablesOfTheTables() const {
    std::set<int> all;
    for (const DenseTable& table : tables) all.insert(table.scope.begin(), table.scope.end());
    return std::vector<int>(all.begin(), all.end());
  }

  double product(const std::map<int, size_t>& assignment) const {
    double value = 1;
    for (const DenseTable& table : tables) value *= entryAt(table, assignment);
    return value;
  }
};

// The product with one to three variables summed out at once, entry by
// entry, against sums made by enumeration, in the order the kernel picks
// and in a shuffled one asked for. A quarter of the entries are zeros, so
// that whole blocks are skipped.
TEST_F(RandomProducts, SumOutMatchesEnumeration) {
  for (int round = 0; round < 300; ++round) {
    const int first = random() % 9;
    draw(first);
    std::vector<int> scope = variablesOfTheTables();
    scope.erase(std::find(scope.begin(), scope.end(), first));
    std::shuffle(scope.begin(), scope.end(), random);
    std::vector<int> summed{first};
    for (int more = random() % 3; more > 0 && !scope.empty(); --more) {
      summed.push_back(scope.back());
      scope.pop_back();
    }
    std::vector<size_t> summedSizes;
    for (int v : summed) summedSizes.push_back(domains[v]);
    for (const DenseTable& result :
         {sumOutOfProduct(pointers, summed, summedSizes), sumOutOfProduct(pointers, summed, summedSizes, scope)}) {
      ASSERT_EQ(std::set<int>(result.scope.begin(), result.scope.end()), std::set<int>(scope.begin(), scope.end()));
      ASSERT_EQ(result.scope.size(), scope.size());
      size_t at = 0;
      forEachAssignment(result.scope, domains, [&](std::map<int, size_t> assignment) {
        double expected = 0;
        forEachAssignment(summed, domains, [&](const std::map<int, size_t>& values) {
          for (const auto& [v, x] : values) assignment[v] = x;
          expected += product(assignment);
        });
        ASSERT_NEAR(result.values.at(at++), expected, 1e-12 * expected) << "round " << round;
      });
      ASSERT_EQ(at, result.values.size());
    }
  }
}

// The product summed onto several targets at once (random subsets of a
// shuffled scope, the whole scope and nothing among them; a variable in no
// table counts its values) against sums by enumeration.
TEST_F(RandomProducts, SumsOntoTargetsMatchEnumeration) {
  for (int round = 0; round < 150; ++round) {
    draw(-1);
    std::vector<int> scope = variablesOfTheTables();
    for (int v = 0; v < 9; ++v)
      if (random() % 4 == 0 && std::find(scope.begin(), scope.end(), v) == scope.end()) scope.push_back(v);
    std::shuffle(scope.begin(), scope.end(), random);
    std::vector<size_t> sizes;
    for (int v : scope) sizes.push_back(domains[v]);
    std::vector<std::vector<char>> kept{std::vector<char>(scope.size(), 1), std::vector<char>(scope.size(), 0)};
    for (int k = random() % 3; k > 0; --k) {
      kept.emplace_back();
      for (size_t d = 0; d < scope.size(); ++d) kept.back().push_back(random() % 2);
    }
    const std::vector<DenseTable> results = sumProductOnto(pointers, scope, sizes, kept);
    const std::vector<DenseTable> wide = sumProductOntoWide(pointers, scope, sizes, kept);
    ASSERT_EQ(results.size(), kept.size());
    ASSERT_EQ(wide.size(), kept.size());
    for (size_t r = 0; r < kept.size(); ++r) {
      std::vector<int> target;
      for (size_t d = 0; d < scope.size(); ++d)
        if (kept[r][d]) target.push_back(scope[d]);
      ASSERT_EQ(results[r].scope, target);
      std::map<std::vector<size_t>, double> expected;
      forEachAssignment(scope, domains, [&](const std::map<int, size_t>& assignment) {
        std::vector<size_t> key;
        for (int v : target) key.push_back(assignment.at(v));
        expected[key] += product(assignment);
      });
      // The long double sums come at the unit scale: the same up to one power of two.
      double largest = 0;
      for (const auto& [key, sum] : expected) largest = std::max(largest, sum);
      int exponent = 0;
      std::frexp(largest, &exponent);
      size_t at = 0;
      forEachAssignment(target, domains, [&](const std::map<int, size_t>& assignment) {
        std::vector<size_t> key;
        for (int v : target) key.push_back(assignment.at(v));
        ASSERT_NEAR(results[r].values.at(at), expected[key], 1e-12 * expected[key]) << "round " << round;
        ASSERT_NEAR(std::ldexp(wide[r].values.at(at), exponent), expected[key], 1e-12 * expected[key]) << round;
        ++at;
      });
      ASSERT_EQ(at, results[r].values.size());
      ASSERT_EQ(wide[r].scope, target);
    }
  }
}

// A variable listed twice keeps the diagonal, as the table means.
TEST(ToDenseTable, KeepsTheDiagonalOfARepeatedVariable) {
  Problem problem;
  readNetworkText("MARKOV 2 2 3 1 3 0 1 0  12 1 2 3 4 5 6 7 8 9 10 11 12", problem);
  const DenseTable dense = toDenseTable(problem.cpts[0]);
  EXPECT_EQ(dense.scope, (std::vector<int>{0, 1}));
  EXPECT_EQ(dense.values, (std::vector<double>{1, 3, 5, 8, 10, 12}));
}

// The partition function by enumeration of the tables left, times the
// constant factor, and per variable left its unnormalised marginal.
struct Enumerated {
  double partition = 0;
  std::vector<std::vector<double>> marginal;  // per variable id; empty for one pruned
};

Enumerated enumerate(const Problem& problem) {
  Enumerated found;
  std::vector<int> free;
  found.marginal.resize(problem.variables.size());
  for (const Variable& variable : problem.variables)
    if (!variable.pruned) {
      free.push_back(variable.id);
      found.marginal[variable.id].assign(static_cast<size_t>(variable.domainSize), 0.0);
    }
  std::vector<int> value(problem.variables.size(), 0);
  for (;;) {
    double product = 1;
    for (const Cpt& cpt : problem.cpts) {
      size_t entry = 0;
      for (const Variable* variable : cpt.variables) entry = entry * variable->domainSize + value[variable->id];
      product *= cpt.weight(cpt.entryGroups()[entry]);
    }
    found.partition += product;
    for (int id : free) found.marginal[id][value[id]] += product;
    size_t k = free.size();
    while (k > 0 && ++value[free[k - 1]] == problem.variables[free[k - 1]].domainSize) value[free[--k]] = 0;
    if (k == 0) break;
  }
  found.partition *= problem.constantFactor.toDouble();
  return found;
}

double remainingPartition(const Problem& problem) { return enumerate(problem).partition; }

// What is left, times the constant factor, is the partition function; tables
// whose magnitudes span more than doubles can multiply exactly keep their variables.
TEST(Elimination, KeepsThePartitionFunction) {
  const struct {
    const char* network;
    long long eliminated;
    long long tooWide;
    size_t tablesLeft;
  } cases[] = {
      {"MARKOV 3 2 3 2 3 2 0 1 2 1 2 1 0  6 1 2 3 4 5 6  6 .5 1 1.5 2 2.5 3  2 7 8", 3, 0, 0},
      // The table of 0 spans 1e-200 to 1e200: 2 and 1 go, 0 stays with it and the table 1 left.
      {"MARKOV 3 2 2 2 3 1 0 2 0 1 2 1 2  2 1e200 1e-200  4 1 2 3 4  4 1 2 3 4", 2, 1, 2},
  };
  for (const auto& example : cases) {
    Problem whole, eliminated;
    readNetworkText(example.network, whole);
    readNetworkText(example.network, eliminated);
    const EliminationReport report = eliminateVariables(eliminated, 1 << 20);
    EXPECT_EQ(report.variablesEliminated, example.eliminated) << example.network;
    EXPECT_EQ(report.variablesTooWide, example.tooWide) << example.network;
    EXPECT_EQ(eliminated.cpts.size(), example.tablesLeft) << example.network;
    EXPECT_DOUBLE_EQ(remainingPartition(eliminated), remainingPartition(whole)) << example.network;
  }
}

// A clique of five binary variables and one of four, joined by pairwise
// tables of four entries. Within 8 entries the four-clique alone could go,
// but not the whole network, so nothing goes; within 16 entries everything
// goes.
TEST(Elimination, IsAllOrNothing) {
  std::string scopes, tables;
  int count = 0;
  for (const auto& [first, size] : {std::pair<int, int>{0, 5}, {5, 4}})
    for (int a = first; a < first + size; ++a)
      for (int b = a + 1; b < first + size; ++b, ++count) {
        scopes += "2 " + std::to_string(a) + " " + std::to_string(b) + "\n";
        tables += "4 " + std::to_string(1 + count % 3) + " 2 " + std::to_string(3 + count % 2) + " 1\n";
      }
  const std::string network = "MARKOV 9 2 2 2 2 2 2 2 2 2 " + std::to_string(count) + "\n" + scopes + tables;
  const struct {
    long long maxEntries;
    bool whole;
    long long eliminated;
    size_t tablesLeft;
  } cases[] = {{8, false, 0, 16}, {16, true, 9, 0}};
  for (const auto& example : cases) {
    Problem whole, eliminated;
    readNetworkText(network.c_str(), whole);
    readNetworkText(network.c_str(), eliminated);
    const EliminationReport report = eliminateVariables(eliminated, example.maxEntries);
    EXPECT_EQ(report.wholeNetwork, example.whole) << example.maxEntries;
    EXPECT_EQ(report.variablesEliminated, example.eliminated) << example.maxEntries;
    EXPECT_LE(report.largestCreated, example.maxEntries) << example.maxEntries;
    EXPECT_EQ(eliminated.cpts.size(), example.tablesLeft) << example.maxEntries;
    EXPECT_DOUBLE_EQ(remainingPartition(eliminated), remainingPartition(whole)) << example.maxEntries;
  }
}

// The planned peak, worked out by hand from the order and the bytes each
// table holds: a table of the network its block of weights (8 bytes each)
// and entry groups (a byte each here), a dense table 8 bytes per entry.
TEST(EliminationWithinMemory, PlansThePeakOfTheTablesAliveAtOnce) {
  const struct {
    const char* shape;
    const char* network;
    long long peak;
  } cases[] = {
      // Tables {0}, {0,1}, {1,2} of 18, 36 and 36 bytes: 0 goes first, and as
      // {0,1} is made dense (32) beside {0}'s dense (16), its own block and
      // that of {1,2} still live. Each table made is consumed at once after.
      {"chain", "MARKOV 3 2 2 2 3 1 0 2 0 1 2 1 2  2 .4 .6  4 .1 .9 .2 .8  4 .1 .9 .2 .8", 36 + 36 + 16 + 32},
      // A binary hub 0 and ternary leaves 1..4, tables {0,i} of one weight
      // (8 + 6 bytes): each leaf goes, its table over the hub smaller than
      // the hub's would be, leaving a table over the hub (16) that lives
      // until the hub goes last. With the fourth leaf's dense table (48) and
      // the one it makes, four of them live at once.
      {"star",
       "MARKOV 5 2 3 3 3 3 4 2 0 1 2 0 2 2 0 3 2 0 4  6 1 1 1 1 1 1  6 1 1 1 1 1 1  6 1 1 1 1 1 1  6 1 1 1 1 1 1",
       4 * 16 + 48},
  };
  for (const auto& example : cases) {
    Problem measured;
    readNetworkText(example.network, measured);
    EXPECT_EQ(eliminateVariablesWithinMemory(measured, 1LL << 40).peakBytes, example.peak) << example.shape;
    // The bound is on the peak itself: at it, everything goes; a byte
    // below, nothing does and the network is left as it was.
    for (const long long budget : {example.peak, example.peak - 1}) {
      Problem whole, eliminated;
      readNetworkText(example.network, whole);
      readNetworkText(example.network, eliminated);
      const EliminationReport report = eliminateVariablesWithinMemory(eliminated, budget);
      const bool fits = budget == example.peak;
      EXPECT_TRUE(report.orderCompletes) << example.shape << budget;
      EXPECT_EQ(report.wholeNetwork, fits) << example.shape << budget;
      EXPECT_EQ(report.variablesEliminated, fits ? static_cast<long long>(whole.variables.size()) : 0)
          << example.shape << budget;
      EXPECT_EQ(eliminated.cpts.size(), fits ? 0u : whole.cpts.size()) << example.shape << budget;
      EXPECT_EQ(eliminated.getSizeCpts(), fits ? 0 : whole.getSizeCpts()) << example.shape << budget;
      EXPECT_DOUBLE_EQ(remainingPartition(eliminated), remainingPartition(whole)) << example.shape << budget;
    }
  }
}

// A budget smaller than one table the order needs leaves the network as it
// is, whatever the others; -eliminate N plans the peak too, with no budget.
TEST(EliminationWithinMemory, ATableLargerThanTheBudgetStopsTheOrder) {
  const char* const network = "MARKOV 3 2 2 2 3 1 0 2 0 1 2 1 2  2 .4 .6  4 .1 .9 .2 .8  4 .1 .9 .2 .8";
  Problem tight, bounded;
  readNetworkText(network, tight);
  const EliminationReport report = eliminateVariablesWithinMemory(tight, 15);  // 1 entry of 8 bytes per table
  EXPECT_FALSE(report.orderCompletes);
  EXPECT_FALSE(report.wholeNetwork);
  EXPECT_EQ(report.variablesEliminated, 0);
  EXPECT_EQ(tight.cpts.size(), 3u);

  readNetworkText(network, bounded);
  const EliminationReport byEntries = eliminateVariables(bounded, 2);
  EXPECT_TRUE(byEntries.wholeNetwork);
  EXPECT_EQ(byEntries.budgetBytes, -1);
  EXPECT_EQ(byEntries.peakBytes, 120);
}

// A plan whose largest table passes the caller's bound eliminates nothing
// and says how large that table and its products would be; within the
// bound, the same plan sums the network out.
TEST(EliminationWithinMemory, APlanPastTheTableHeldAboveIsHeldBack) {
  // A cycle of four binary variables: whichever goes first leaves a table
  // over its two neighbours, of 4 entries.
  const char* const network =
      "MARKOV 4 2 2 2 2 4 2 0 1 2 1 2 2 2 3 2 3 0  4 1 2 3 4  4 .1 .9 .2 .8  4 5 6 7 8  4 .3 .7 .4 .6";
  Problem held, whole;
  readNetworkText(network, held);
  readNetworkText(network, whole);
  const EliminationReport back = eliminateVariablesWithinMemory(held, 1LL << 40, nullptr, 3);
  EXPECT_TRUE(back.heldBack);
  EXPECT_FALSE(back.wholeNetwork);
  EXPECT_EQ(back.largestPlanned, 4);
  EXPECT_EQ(back.variablesEliminated, 0);
  EXPECT_EQ(held.cpts.size(), 4u);
  const EliminationReport done = eliminateVariablesWithinMemory(whole, 1LL << 40, nullptr, 4);
  EXPECT_FALSE(done.heldBack);
  EXPECT_TRUE(done.wholeNetwork);
  EXPECT_EQ(done.largestCreated, back.largestPlanned);
  EXPECT_EQ(done.plannedEntries, back.plannedEntries);
  EXPECT_TRUE(whole.cpts.empty());

  // The marginals' plan, the same way.
  Problem asked;
  readNetworkText(network, asked);
  const std::vector<char> every(4, 1);
  const EliminationMarginals none = marginalsByElimination(asked, every, 1 << 20, 1 << 20, nullptr, 3);
  EXPECT_TRUE(none.heldBack);
  EXPECT_FALSE(none.answered);
  EXPECT_EQ(none.largestPlanned, 4);
  EXPECT_TRUE(none.marginal.empty());
  const EliminationMarginals found = marginalsByElimination(asked, every, 1 << 20, 1 << 20, nullptr, 4);
  EXPECT_FALSE(found.heldBack);
  EXPECT_TRUE(found.answered);
  EXPECT_EQ(found.plannedProductEntries, none.plannedProductEntries);
  EXPECT_NEAR(found.partition.toDouble(), remainingPartition(held), 1e-12);
}

// Variables that no table outside a bucket holds go with the bucket's
// variable, in one pass: here the best order takes 3 first, whose bucket
// holds both tables, and with it 0, 1 and 2, so the one table made is the
// partition function; alone, 3 would make a table of 8 entries over them,
// summed out three more times. The plan foresees the same tables.
TEST(Elimination, SumsOutTheVariablesOnlyItsBucketHoldsInOnePass) {
  const char* const network = "MARKOV 4 2 2 2 2 2 4 0 1 2 3 1 3  16 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16  2 .3 .7";
  Problem whole, eliminated;
  readNetworkText(network, whole);
  readNetworkText(network, eliminated);
  const EliminationReport report = eliminateVariablesWithinMemory(eliminated, 1LL << 40);
  EXPECT_TRUE(report.wholeNetwork);
  EXPECT_EQ(report.variablesEliminated, 4);
  EXPECT_EQ(report.tablesCreated, 1);
  EXPECT_EQ(report.largestCreated, 1);
  EXPECT_DOUBLE_EQ(remainingPartition(eliminated), remainingPartition(whole));
  // Made dense, the table of 16 entries (128 bytes) lives beside both
  // tables of the network, 16 and 2 weights and a byte per entry.
  EXPECT_EQ(report.peakBytes, (16 * 8 + 16) + (2 * 8 + 2) + 128);
}

TEST(Elimination, ATableOfZerosMakesTheConstantZero) {
  Problem problem;
  readNetworkText("MARKOV 2 2 2 2 1 0 2 0 1  2 .5 .5  4 0 0 0 0", problem);
  const EliminationReport report = eliminateVariables(problem, 100);
  EXPECT_TRUE(report.zero);
  EXPECT_TRUE(problem.constantFactor.isZero());
  EXPECT_TRUE(problem.cpts.empty());
}

// The sparse kernel against the dense one on the same random products, most
// of whose entries are zeros, the variables going in a random order with
// those summed first: the same non-zero entries, in key order; a result
// that would pass the entries allowed is not made.
TEST_F(RandomProducts, SparseProductsAreTheDenseOnes) {
  long long refused = 0, stopped = 0;
  for (int round = 0; round < 300; ++round) {
    const int first = random() % 9;
    draw(first);
    for (DenseTable& table : tables)
      for (double& value : table.values)
        if (random() % 3 != 0) value = 0.0;
    std::vector<int> summed{first}, others;
    for (int v : variablesOfTheTables())
      if (v != first) (summed.size() < 3 && random() % 4 == 0 ? summed : others).push_back(v);
    std::shuffle(others.begin(), others.end(), random);
    std::vector<int> position(domains.size(), 0);
    int next = 0;
    for (const std::vector<int>* group : {&summed, &others})
      for (int v : *group) position[v] = next++;
    std::vector<size_t> summedSizes;
    for (int v : summed) summedSizes.push_back(domains[v]);
    const DenseTable dense = sumOutOfProduct(pointers, summed, summedSizes);
    std::vector<SparseTable> sparse;
    for (const DenseTable& table : tables) sparse.push_back(toSparseTable(table, position));
    std::vector<const SparseTable*> sparsePointers;
    for (const SparseTable& table : sparse) sparsePointers.push_back(&table);
    const SparseProduct made = sumOutOfSparseProduct(sparsePointers, summed, position, {});
    ASSERT_TRUE(made.made);
    ASSERT_EQ(std::set<int>(made.table.scope.begin(), made.table.scope.end()),
              std::set<int>(dense.scope.begin(), dense.scope.end()));
    ASSERT_TRUE(std::is_sorted(made.table.scope.begin(), made.table.scope.end(),
                               [&](int a, int b) { return position[a] < position[b]; }));
    ASSERT_TRUE(std::adjacent_find(made.table.keys.begin(), made.table.keys.end(), std::greater_equal<uint64_t>()) ==
                made.table.keys.end())
        << "keys not ascending, round " << round;
    // Each dense entry, non-zero or not, found by its key.
    std::map<uint64_t, double> byKey;
    for (size_t e = 0; e < made.table.keys.size(); ++e) byKey.emplace(made.table.keys[e], made.table.values[e]);
    size_t at = 0, nonZero = 0;
    forEachAssignment(dense.scope, domains, [&](const std::map<int, size_t>& assignment) {
      uint64_t key = 0;
      int bit = 0;
      for (size_t v = 0; v < made.table.scope.size(); ++v) {
        key |= static_cast<uint64_t>(assignment.at(made.table.scope[v])) << bit;
        bit += valueBits(made.table.sizes[v]);
      }
      const double expected = dense.values.at(at++);
      const auto found = byKey.find(key);
      if (expected == 0.0) {
        ASSERT_TRUE(found == byKey.end()) << "a zero kept, round " << round;
        return;
      }
      ++nonZero;
      ASSERT_TRUE(found != byKey.end()) << "an entry lost, round " << round;
      ASSERT_NEAR(found->second, expected, 1e-12 * expected) << "round " << round;
    });
    ASSERT_EQ(nonZero, made.table.keys.size());
    // One entry or one term fewer than it takes, and it is not made, saying which.
    if (!made.table.keys.empty()) {
      SparseBounds fewer;
      fewer.maxEntries = static_cast<long long>(made.table.keys.size()) - 1;
      const SparseProduct tight = sumOutOfSparseProduct(sparsePointers, summed, position, fewer);
      refused += !tight.made && !tight.tooManyTerms;
      fewer = SparseBounds();
      fewer.maxTerms = made.terms - 1;
      const SparseProduct short_ = sumOutOfSparseProduct(sparsePointers, summed, position, fewer);
      stopped += !short_.made && short_.tooManyTerms;
    }
  }
  EXPECT_GT(refused, 100);
  EXPECT_EQ(stopped, refused);
}

// A sparse table's entry as the values of its variables.
std::map<int, int> assignmentOf(const SparseTable& table, uint64_t key) {
  std::map<int, int> assignment;
  int bit = 0;
  for (size_t v = 0; v < table.scope.size(); ++v) {
    assignment[table.scope[v]] = static_cast<int>((key >> bit) & ((1u << valueBits(table.sizes[v])) - 1));
    bit += valueBits(table.sizes[v]);
  }
  return assignment;
}

// That `made`, the product of `tables` with variable 0 summed out, is in
// key order and holds what every combination of entries that agree on
// their shared variables multiplies to.
void expectProductOfEntries(const std::vector<SparseTable>& tables, const SparseProduct& made,
                            const std::string& where) {
  ASSERT_TRUE(made.made) << where;
  std::map<std::map<int, int>, double> expected;
  std::function<void(size_t, std::map<int, int>, double)> combine = [&](size_t t, std::map<int, int> assignment,
                                                                        double product) {
    if (t == tables.size()) {
      assignment.erase(0);
      expected[assignment] += product;
      return;
    }
    for (size_t e = 0; e < tables[t].keys.size(); ++e) {
      std::map<int, int> joined = assignment;
      bool agrees = true;
      for (const auto& [v, x] : assignmentOf(tables[t], tables[t].keys[e]))
        agrees = agrees && joined.emplace(v, x).first->second == x;
      if (agrees) combine(t + 1, joined, product * tables[t].values[e]);
    }
  };
  combine(0, {}, 1.0);
  std::map<std::map<int, int>, double> got;
  for (size_t e = 0; e < made.table.keys.size(); ++e)
    got[assignmentOf(made.table, made.table.keys[e])] = made.table.values[e];
  ASSERT_TRUE(std::is_sorted(made.table.keys.begin(), made.table.keys.end())) << where;
  ASSERT_EQ(got.size(), expected.size()) << where;
  for (const auto& [assignment, value] : expected) {
    ASSERT_TRUE(got.count(assignment)) << where;
    ASSERT_NEAR(got[assignment], value, 1e-12 * value) << where;
  }
}

// Sparse products over wide keys, whose tables are too large to enumerate:
// up to 30 variables of 2 to 4 values, a hundred entries per table, every
// table listing the variable summed. A wide table; one within it, read by
// hashing; one with a few variables of its own, indexed by hashing its
// wide shared values; sometimes another with variables of its own, which
// the first joins before the wide one. The reference multiplies every
// combination of entries that agree on their shared variables.
TEST(SparseProducts, WideKeysAreTheProductsOfTheEntries) {
  std::mt19937 random(5);
  for (int round = 0; round < 100; ++round) {
    const int variables = 20 + random() % 11;
    std::vector<int> sizes(variables), position(variables);
    for (int& size : sizes) size = 2 + random() % 3;
    for (int v = 0; v < variables; ++v) position[v] = v;
    std::shuffle(position.begin() + 1, position.end(), random);  // variable 0 goes first: it is summed
    std::vector<int> wide{0}, own;
    for (int v = 1; v < variables; ++v) (random() % 4 != 0 ? wide : own).push_back(v);
    const auto someOf = [&](const std::vector<int>& from, int oneIn) {
      std::vector<int> some;
      for (int v : from)
        if (v == 0 || random() % oneIn == 0) some.push_back(v);
      return some;
    };
    std::vector<std::vector<int>> scopes{wide, someOf(wide, 1), someOf(wide, 1)};
    for (int v : someOf(own, 3)) scopes[2].push_back(v);
    if (random() % 2) scopes.push_back(someOf(own, 2));
    std::vector<SparseTable> tables(scopes.size());
    for (size_t t = 0; t < tables.size(); ++t) {
      SparseTable& table = tables[t];
      table.scope = scopes[t];
      std::sort(table.scope.begin(), table.scope.end(), [&](int a, int b) { return position[a] < position[b]; });
      for (int v : table.scope) table.sizes.push_back(sizes[v]);
      // Most variables take one of two values, so that entries meet.
      std::map<uint64_t, double> entries;
      for (int e = 0; e < 100; ++e) {
        uint64_t key = 0;
        int bit = 0;
        for (size_t v = 0; v < table.scope.size(); ++v) {
          key |= static_cast<uint64_t>(random() % (table.scope[v] < 4 ? table.sizes[v] : 1 + random() % 2)) << bit;
          bit += valueBits(table.sizes[v]);
        }
        entries[key] = 1 + random() % 9;
      }
      for (const auto& [key, value] : entries) {
        table.keys.push_back(key);
        table.values.push_back(value);
      }
    }
    std::vector<const SparseTable*> pointers;
    for (const SparseTable& table : tables) pointers.push_back(&table);
    const SparseProduct made = sumOutOfSparseProduct(pointers, {0}, position, {});
    expectProductOfEntries(tables, made, "round " + std::to_string(round));
  }
}

// Two small tables and two wide ones that share only the summed variable:
// the small ones are joined first, and what is left, whose wide tables each
// list 21 variables the other lacks, is walked as a trie, the join's terms
// counted with the walk's against the bound.
TEST(SparseProducts, WhatTheJoinsLeaveIsWalkedAsATrie) {
  std::mt19937 random(9);
  const int variables = 45;
  std::vector<int> position(variables);
  for (int v = 0; v < variables; ++v) position[v] = v;
  const auto table = [&](const std::vector<int>& scope, size_t entries) {
    SparseTable made;
    made.scope = scope;
    made.sizes.assign(scope.size(), 2);
    std::set<uint64_t> keys;
    while (keys.size() < entries) keys.insert(random() & ((uint64_t{1} << keyBits(made.sizes)) - 1));
    for (uint64_t key : keys) {
      made.keys.push_back(key);
      made.values.push_back(1 + random() % 9);
    }
    return made;
  };
  std::vector<int> wideA{0}, wideB{0};
  for (int v = 3; v < 24; ++v) wideA.push_back(v);
  for (int v = 24; v < variables; ++v) wideB.push_back(v);
  const std::vector<SparseTable> tables{table({0, 1}, 4), table({0, 2}, 4), table(wideA, 40), table(wideB, 40)};
  const SparseProduct made = sumOutOfSparseProduct({&tables[0], &tables[1], &tables[2], &tables[3]}, {0}, position, {});
  expectProductOfEntries(tables, made, "joined, then walked");
  SparseBounds fewer;
  fewer.maxTerms = made.terms - 1;
  EXPECT_TRUE(
      sumOutOfSparseProduct({&tables[0], &tables[1], &tables[2], &tables[3]}, {0}, position, fewer).tooManyTerms);

  // The join of the first two (the second's 14 own variables reached
  // through an index), keeping the summed variable of eight values beside
  // the 62 others, would pass 64 bits, though the result's key fits in 63:
  // the trie walks the tables instead. Every entry has the same summed value.
  std::vector<int> wideC{0}, wideD{0};
  for (int v = 1; v < 49; ++v) wideC.push_back(v);
  for (int v = 49; v < 63; ++v) wideD.push_back(v);
  std::vector<int> positions(64);
  for (int v = 0; v < 64; ++v) positions[v] = v;
  std::vector<SparseTable> apart{table(wideC, 2), table(wideD, 2), table({0, 63}, 2)};
  for (SparseTable& one : apart) {
    one.sizes[0] = 8;
    for (size_t e = 0; e < one.keys.size(); ++e) one.keys[e] = (one.keys[e] >> 1) << 3 | 1;
    if (one.scope.size() == 2) one.keys = {0b0001, 0b1001};
  }
  const SparseProduct walked = sumOutOfSparseProduct({&apart[0], &apart[1], &apart[2]}, {0}, positions, {});
  ASSERT_EQ(keyBits(walked.table.sizes), 63);
  expectProductOfEntries(apart, walked, "the join too wide");
  EXPECT_EQ(walked.table.keys.size(), 8u);
}

// A table alone summed over its first variable where it lies: the product
// of that one table, bit for bit, its terms too; a variable of one value,
// of three, sums that cancel to zero, and a table of one variable.
TEST(SparseProducts, ATableAloneIsSummedInPlaceAsItsProduct) {
  std::mt19937 random(13);
  for (int round = 0; round < 200; ++round) {
    const int variables = 1 + static_cast<int>(random() % 6);
    SparseTable table;
    std::vector<int> position(variables);
    std::iota(position.begin(), position.end(), 0);
    for (int v = 0; v < variables; ++v) {
      table.scope.push_back(v);
      table.sizes.push_back(1 + static_cast<int>(random() % 3));
    }
    forEachAssignment(table.scope, std::vector<size_t>(table.sizes.begin(), table.sizes.end()),
                      [&](const std::map<int, size_t>& assignment) {
                        if (random() % 3 == 0) return;
                        uint64_t key = 0;
                        int bit = 0;
                        for (int v = 0; v < variables; ++v) {
                          key |= static_cast<uint64_t>(assignment.at(v)) << bit;
                          bit += valueBits(table.sizes[v]);
                        }
                        table.keys.push_back(key);
                        table.values.push_back(random() % 4 == 0 ? (assignment.at(0) == 0 ? 1.0 : -1.0)
                                                                 : 1.0 + static_cast<double>(random() % 9));
                      });
    // In key order, the first variable's bits the lowest.
    std::vector<std::pair<uint64_t, double>> entries;
    for (size_t e = 0; e < table.keys.size(); ++e) entries.emplace_back(table.keys[e], table.values[e]);
    std::sort(entries.begin(), entries.end());
    for (size_t e = 0; e < entries.size(); ++e) std::tie(table.keys[e], table.values[e]) = entries[e];
    const SparseProduct made = sumOutOfSparseProduct({&table}, {0}, position, {});
    ASSERT_TRUE(made.made);
    const long long terms = sumOutFirstVariableInPlace(table);
    EXPECT_EQ(terms, made.terms) << "round " << round;
    EXPECT_EQ(table.scope, made.table.scope) << "round " << round;
    EXPECT_EQ(table.sizes, made.table.sizes) << "round " << round;
    EXPECT_EQ(table.keys, made.table.keys) << "round " << round;
    EXPECT_EQ(table.values, made.table.values) << "round " << round;
  }
}

// Results that come out of order, the expander's variables below some of
// the driver's and above others, in blocks of thousands: each block sorted
// by the bits from the expander's lowest variable up, in two passes, on
// one thread and on four, is still the product.
TEST(SparseProducts, ResultsAmongTheDriversAreSortedIntoTheProduct) {
  std::mt19937 random(11);
  const int variables = 16;
  std::vector<int> position(variables);
  std::iota(position.begin(), position.end(), 0);
  const auto table = [&](std::vector<int> scope, int oneIn) {
    SparseTable made;
    made.scope = std::move(scope);
    made.sizes.assign(made.scope.size(), 2);
    for (uint64_t key = 0; key < (uint64_t{1} << made.scope.size()); ++key)
      if (random() % oneIn == 0) {
        made.keys.push_back(key);
        made.values.push_back(1 + random() % 9);
      }
    return made;
  };
  // The expander's own variables go second and thirteenth.
  std::vector<int> wide;
  for (int v = 0; v < variables; ++v)
    if (v != 2 && v != 12) wide.push_back(v);
  const std::vector<SparseTable> tables{table(wide, 2), table({0, 2, 12}, 1), table({0, 5, 9}, 2)};
  for (const int threads : {1, 4}) {
    SparseBounds bounds;
    bounds.threads = threads;
    const SparseProduct made = sumOutOfSparseProduct({&tables[0], &tables[1], &tables[2]}, {0}, position, bounds);
    expectProductOfEntries(tables, made, std::to_string(threads) + " threads");
    EXPECT_GT(made.table.keys.size(), 4096u);
  }
}

// A product driven by a table of half a million entries, split between
// threads at places where results follow one another: the same result,
// bit for bit, on one thread and on four, with the expander's variables
// below the driver's or among them.
TEST(SparseProducts, ThreadsMakeTheSameProduct) {
  std::mt19937 random(3);
  for (const bool ownBelow : {true, false}) {
    const int variables = 24;
    std::vector<int> position(variables);
    for (int v = 0; v < variables; ++v) position[v] = v;
    if (!ownBelow) std::swap(position[1], position[12]);
    const auto table = [&](const std::vector<int>& scope, int oneIn) {
      SparseTable made;
      made.scope = scope;
      std::sort(made.scope.begin(), made.scope.end(), [&](int a, int b) { return position[a] < position[b]; });
      made.sizes.assign(scope.size(), 2);
      for (uint64_t key = 0; key < (uint64_t{1} << scope.size()); ++key)
        if (random() % oneIn == 0) {
          made.keys.push_back(key);
          made.values.push_back(1 + random() % 9);
        }
      return made;
    };
    std::vector<int> wide{0}, small{0, 1, 2, 5}, lookup{0, 7, 9};
    for (int v = 3; v < variables; ++v)
      if (v != 5) wide.push_back(v);
    const SparseTable driver = table(wide, 8), expander = table(small, 2), within = table(lookup, 2);
    const std::vector<int> summed{0};
    SparseBounds onFour;
    onFour.threads = 4;
    const SparseProduct one = sumOutOfSparseProduct({&driver, &expander, &within}, summed, position, {});
    const SparseProduct four = sumOutOfSparseProduct({&driver, &expander, &within}, summed, position, onFour);
    ASSERT_TRUE(one.made && four.made);
    EXPECT_GT(one.table.keys.size(), 100000u);
    EXPECT_EQ(one.table.keys, four.table.keys);
    EXPECT_EQ(one.table.values, four.table.values);
    EXPECT_EQ(one.terms, four.terms);
    onFour.maxEntries = static_cast<long long>(one.table.keys.size()) - 1;
    EXPECT_FALSE(sumOutOfSparseProduct({&driver, &expander, &within}, summed, position, onFour).made);
    onFour = SparseBounds();
    onFour.threads = 4;
    onFour.maxTerms = one.terms / 2;
    EXPECT_TRUE(sumOutOfSparseProduct({&driver, &expander, &within}, summed, position, onFour).tooManyTerms);
  }
}

// A table of about 500,000 entries summed onto targets over some of its
// variables: with its last variables (parts split between threads) and
// without, the variables they lack high and low in its keys (ranges cut
// at their values, small ones sorted), or lacking none (walked as they
// come); each target missing some of the cut keys and holding some the
// table never reaches. Each sum is
// the table's entries that agree with it, added in the table's order, so
// one thread and four give the same sums bit for bit.
TEST(SparseProducts, SumsOntoATargetAreItsAgreeingEntries) {
  std::mt19937 random(8);
  const int variables = 20;
  SparseTable table;
  for (int v = 0; v < variables; ++v) table.scope.push_back(v);
  table.sizes.assign(variables, 2);
  table.sizes[3] = 3;
  // A key's values, and the values of some of its variables as one number.
  const auto valuesOf = [](const SparseTable& of, uint64_t key) {
    std::vector<int> values;
    for (int size : of.sizes) {
      values.push_back(static_cast<int>(key & ((uint64_t{1} << valueBits(size)) - 1)));
      key >>= valueBits(size);
    }
    return values;
  };
  const auto number = [](const std::vector<int>& values, const std::vector<int>& which) {
    uint64_t made = 0;
    for (int v : which) made = made * 4 + static_cast<uint64_t>(values[static_cast<size_t>(v)]);
    return made;
  };
  for (uint64_t key = 0; key < (uint64_t{1} << keyBits(table.sizes)); ++key)
    if (valuesOf(table, key)[3] < 3 && random() % 3 == 0) {
      table.keys.push_back(key);
      table.values.push_back(1 + random() % 1000);
    }
  const std::vector<std::vector<int>> targets{{0, 3, 17, 18, 19}, {3, 5, 8, 19}, {1, 2, 3, 9}, {4}, table.scope};
  for (const std::vector<int>& scope : targets) {
    SparseTable target;
    target.scope = scope;
    for (int v : scope) target.sizes.push_back(table.sizes[v]);
    std::unordered_map<uint64_t, double> expected;
    for (size_t e = 0; e < table.keys.size(); ++e)
      expected[number(valuesOf(table, table.keys[e]), scope)] += table.values[e];
    for (uint64_t key = 0; key < (uint64_t{1} << keyBits(target.sizes)); ++key)
      if (random() % 5 != 0) {
        target.keys.push_back(key);
        target.values.push_back(1);
      }
    SumsOnto sumsOnto;
    std::vector<double> one(target.keys.size(), 0.0), four(target.keys.size(), 0.0);
    sumsOnto(table, target, one, 1);
    sumsOnto(table, target, four, 4);
    EXPECT_EQ(one, four);
    std::vector<int> positions(scope.size());
    std::iota(positions.begin(), positions.end(), 0);
    for (size_t k = 0; k < target.keys.size(); ++k) {
      const auto found = expected.find(number(valuesOf(target, target.keys[k]), positions));
      ASSERT_EQ(one[k], found == expected.end() ? 0.0 : found->second)
          << "target " << k << " of " << scope.size() << " variables from " << scope[0];
    }
  }
}

// A random network in the UAI format over up to nine variables of 1 to 3
// values, tables of up to four variables, about two thirds of the entries
// zeros and a table in four deterministic (one non-zero entry per row).
std::string randomNetworkWithZeros(std::mt19937& random) {
  const int variables = 3 + random() % 7, tables = 2 + random() % 10;
  std::vector<int> domains;
  std::string text = "MARKOV " + std::to_string(variables) + "\n";
  for (int v = 0; v < variables; ++v) {
    domains.push_back(random() % 8 == 0 ? 1 : 2 + random() % 2);
    text += std::to_string(domains.back()) + " ";
  }
  text += "\n" + std::to_string(tables) + "\n";
  std::vector<std::vector<int>> scopes(tables);
  for (std::vector<int>& scope : scopes) {
    for (int k = 1 + random() % 4; k > 0; --k) {
      const int v = random() % variables;
      if (std::find(scope.begin(), scope.end(), v) == scope.end()) scope.push_back(v);
    }
    text += std::to_string(scope.size());
    for (int v : scope) text += " " + std::to_string(v);
    text += "\n";
  }
  for (const std::vector<int>& scope : scopes) {
    int entries = 1;
    for (int v : scope) entries *= domains[v];
    const int row = domains[scope.back()];
    const bool deterministic = random() % 4 == 0;
    text += std::to_string(entries);
    for (int e = 0; e < entries; ++e) {
      const bool zero = deterministic ? e % row != static_cast<int>(random() % row) : random() % 3 != 0;
      text += " " + (zero ? std::string("0") : std::to_string(1 + random() % 9) + "e-" + std::to_string(random() % 3));
    }
    text += "\n";
  }
  return text;
}

// Sparse elimination sums random networks with many zeros out to their
// partition function, by enumeration, one of zeros only to 0; up and down,
// it gives the variables asked for their marginals, the others none.
TEST(SparseElimination, IsEnumeration) {
  std::mt19937 random(11);
  SparseLimits limits;
  limits.budgetBytes = 1LL << 30;
  limits.maxWork = 1e12;
  int zero = 0, slicedRounds = 0;
  double zeroShare = 0;
  const int rounds = 600;
  for (int round = 0; round < rounds; ++round) {
    const std::string network = randomNetworkWithZeros(random);
    Problem problem;
    readNetworkText(network, problem);
    const Enumerated expected = enumerate(problem);
    const SparseSum sum = sumBySparseElimination(problem, limits);
    ASSERT_TRUE(sum.answered) << sum.whyNot << "\n" << network;
    ASSERT_NEAR(sum.total.toDouble(), expected.partition, 1e-12 * expected.partition) << network;
    zeroShare += sum.zeroShare;
    // The order planned is the same on any number of threads.
    if (round % 20 == 0) {
      const SparseOrder alone = planSparseElimination(problem, 1), shared = planSparseElimination(problem, 3);
      EXPECT_EQ(alone.sequence, shared.sequence) << network;
      EXPECT_EQ(alone.expectedEntries, shared.expectedEntries) << network;
    }
    zero += expected.partition == 0.0;
    std::vector<char> asked(problem.variables.size());
    for (char& one : asked) one = round % 2 == 0 || random() % 2 == 0;
    const SparseMarginals found = marginalsBySparseElimination(problem, asked, limits);
    ASSERT_TRUE(found.answered) << found.whyNot << "\n" << network;
    ASSERT_NEAR(found.up.total.toDouble(), expected.partition, 1e-12 * expected.partition) << network;
    if (expected.partition == 0.0) continue;
    // A budget one byte short of the largest joint beside the tables of the
    // pass up: joints made a slice at a time where they would pass it.
    SparseLimits tight = limits;
    tight.budgetBytes = found.upBytes + bytesPerJointEntry * found.largestJoint - 1;
    const SparseMarginals sliced = marginalsBySparseElimination(problem, asked, tight);
    slicedRounds += sliced.answered && sliced.slicedJoints > 0;
    for (const SparseMarginals* answer : {&found, &sliced}) {
      if (!answer->answered) continue;
      for (size_t variable = 0; variable < asked.size(); ++variable) {
        const std::vector<double>& unnormalised = expected.marginal[variable];
        const double total = std::accumulate(unnormalised.begin(), unnormalised.end(), 0.0);
        ASSERT_EQ(answer->marginal[variable].size(), asked[variable] ? unnormalised.size() : 0) << variable << "\n"
                                                                                                << network;
        for (size_t value = 0; value < answer->marginal[variable].size(); ++value)
          ASSERT_NEAR(answer->marginal[variable][value], unnormalised[value] / total, 1e-12)
              << "variable " << variable << " value " << value << (answer == &sliced ? ", sliced" : "") << "\n"
              << network;
      }
    }
  }
  EXPECT_GE(slicedRounds, 5) << "too few networks whose joints were made a slice at a time";
  EXPECT_GT(zero, 0) << "no network of partition function 0";
  EXPECT_GT(rounds - zero, 100) << "too few networks of a positive partition function";
  EXPECT_GT(zeroShare / rounds, 0.5) << "the tables were not mostly zeros";
}

// What keeps sparse elimination from answering, each with its reason.
TEST(SparseElimination, SaysWhyItDoesNotAnswer) {
  // Nine variables, each of the 36 pairs equal: every product on the way has two entries.
  std::string scopes, weights;
  for (int a = 0; a < 9; ++a)
    for (int b = a + 1; b < 9; ++b) {
      scopes += "2 " + std::to_string(a) + " " + std::to_string(b) + "\n";
      weights += "4 0.5 0 0 0.25\n";
    }
  const std::string clique = "MARKOV 9 2 2 2 2 2 2 2 2 2 36\n" + scopes + weights;
  const double cliqueSum = std::log10(std::pow(0.5, 36) + std::pow(0.25, 36));
  // Four tables over ten variables, zero at the same half of their entries,
  // each entry else 0.5: where their zeros fell apart, their product would
  // hold a sixteenth of the entries; it holds half.
  std::string copies = "MARKOV 10 2 2 2 2 2 2 2 2 2 2 4\n";
  for (int t = 0; t < 4; ++t) copies += "10 0 1 2 3 4 5 6 7 8 9\n";
  for (int t = 0; t < 4; ++t) {
    copies += "1024";
    for (int e = 0; e < 1024; ++e) copies += __builtin_popcount(e) % 2 == 0 ? " 0.5" : " 0";
    copies += "\n";
  }
  const double copiesSum = std::log10(512 * std::pow(0.5, 4));
  // One of those tables alone: each bucket a single table, summed where it
  // lies, its 512 non-zero sums still bound by the entries allowed.
  std::string single = "MARKOV 10 2 2 2 2 2 2 2 2 2 2 1\n10 0 1 2 3 4 5 6 7 8 9\n1024";
  for (int e = 0; e < 1024; ++e) single += __builtin_popcount(e) % 2 == 0 ? " 0.5" : " 0";
  const double singleSum = std::log10(512 * 0.5);
  struct Case {
    const std::string& network;
    const char* why;
    double log10 = 0;  // when answered
    long long maxEntries = -1;
    double maxWork = 1e9;
    long long maxTerms = std::numeric_limits<long long>::max();
    long long outrunSlack = 10000000;
    double trustedShare = 0;
  };
  const std::string wide = "MARKOV 2 2 2 2 2 0 1 2 0 1  4 1e300 1 1 1e-300  4 1e-300 1 1 1e300";
  // 66 binary variables, every pair in a table: whichever goes first leaves
  // a table over the other 65, past a key's 63 bits.
  std::string wideScopes, wideWeights, wideDomains;
  for (int a = 0; a < 66; ++a) {
    wideDomains += " 2";
    for (int b = a + 1; b < 66; ++b) {
      wideScopes += "2 " + std::to_string(a) + " " + std::to_string(b) + "\n";
      wideWeights += "4 1 1 1 1\n";
    }
  }
  const std::string pastAKey = "MARKOV 66" + wideDomains + " 2145\n" + wideScopes + wideWeights;
  const Case cases[] = {
      {clique, "", cliqueSum},
      {clique, "entries allowed", 0, 1},
      {clique, "worth trying", 0, -1, 1},
      {clique, "terms allowed", 0, -1, 1e9, 10},
      {wide, "magnitudes span"},
      {pastAKey, "more values than a key of 63 bits holds"},
      {copies, "", copiesSum},
      {single, "", singleSum},
      {single, "entries allowed", 0, 511},
      {copies, "2 times the entries expected", 0, -1, 1e9, std::numeric_limits<long long>::max(), 0},
      {copies, "", copiesSum, -1, 1e9, std::numeric_limits<long long>::max(), 0, 20},
  };
  for (const Case& example : cases) {
    Problem problem;
    readNetworkText(example.network, problem);
    SparseLimits limits;
    limits.budgetBytes = 1LL << 30;
    limits.maxEntries = example.maxEntries;
    limits.maxWork = example.maxWork;
    limits.maxTerms = example.maxTerms;
    limits.outrunSlack = example.outrunSlack;
    limits.trustedShare = example.trustedShare;
    const SparseSum sum = sumBySparseElimination(problem, limits);
    EXPECT_EQ(sum.answered, *example.why == 0) << example.why;
    EXPECT_NE(sum.whyNot.find(example.why), std::string::npos) << sum.whyNot;
    if (sum.answered) {
      EXPECT_NEAR(sum.total.log10(), example.log10, 1e-12) << example.network.substr(0, 40);
      if (&example.network == &clique) {
        EXPECT_EQ(sum.largestTable, 2);
      }
    }
  }
}

}  // namespace
