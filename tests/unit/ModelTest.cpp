#include <gtest/gtest.h>

#include <cmath>

#include "StringBuffer.h"

namespace {

using Cubes = std::vector<std::vector<int>>;

TEST(AssignDistrib, GroupsByWeightInOrderOfFirstOccurrence) {
  // A has values 0 1, B has 2 3 4.
  Problem problem;
  readNetwork("MARKOV 2 2 3 1 2 0 1 6 0.1 0.2 0.1 0.3 0.2 0.1", problem);
  const auto& groups = problem.cpts[0]->weightedCubes;
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0]->weight, 0.1);
  EXPECT_EQ(groups[0]->cubes.toVectors(), (Cubes{{0, 2}, {0, 4}, {1, 4}}));
  EXPECT_EQ(groups[1]->weight, 0.2);
  EXPECT_EQ(groups[1]->cubes.toVectors(), (Cubes{{0, 3}, {1, 3}}));
  EXPECT_EQ(groups[2]->cubes.toVectors(), (Cubes{{1, 2}}));
  EXPECT_EQ(*groups[0]->domainSizes, (std::vector<unsigned>{2, 3}));
  EXPECT_EQ(groups[0]->domainSizes, groups[2]->domainSizes);  // one array per table
  EXPECT_EQ(problem.getSizeCpts(), 6);
}

TEST(AssignDistrib, TheLastScopeVariableChangesFastest) {
  Problem problem;
  readNetwork("MARKOV 2 2 3 1 2 1 0 6 1 2 3 4 5 6", problem);
  const auto& groups = problem.cpts[0]->weightedCubes;
  ASSERT_EQ(groups.size(), 6u);
  const Cubes expected{{2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}, {4, 1}};
  for (size_t i = 0; i < groups.size(); ++i) EXPECT_EQ(groups[i]->cubes.toVectors(), Cubes{expected[i]}) << i;
}

TEST(AssignDistrib, EdgeTables) {
  Problem problem;
  // Table 0: one weight everywhere; 1: empty scope; 2: a domain of size 0;
  // 3: signed zeros; 4: a variable listed twice.
  readNetwork("MARKOV 3 2 0 2  5  1 0  0  1 1  1 2  2 0 0   2 .5 .5  1 3  0  2 0 -0  4 1 2 3 4", problem);
  const auto& cpts = problem.cpts;
  ASSERT_EQ(cpts[0]->weightedCubes.size(), 1u);
  EXPECT_EQ(cpts[0]->weightedCubes[0]->cubes.toVectors(), (Cubes{{0}, {1}}));
  ASSERT_EQ(cpts[1]->weightedCubes.size(), 1u);
  EXPECT_EQ(cpts[1]->weightedCubes[0]->cubes.toVectors(), (Cubes{{}}));
  EXPECT_TRUE(cpts[2]->weightedCubes.empty());
  ASSERT_EQ(cpts[3]->weightedCubes.size(), 1u);
  EXPECT_FALSE(std::signbit(cpts[3]->weightedCubes[0]->weight));  // the first zero's sign
  EXPECT_EQ(cpts[3]->weightedCubes[0]->cubes.size(), 2u);
  EXPECT_TRUE(cpts[4]->hasRepeatedVariable());
  EXPECT_EQ(cpts[4]->weightedCubes[3]->cubes.toVectors(), (Cubes{{1, 1}}));
  EXPECT_EQ(problem.getSizeCpts(), 2 + 1 + 0 + 2 + 4);
}

TEST(Dumps, ProblemAndWeightedCubePrintTheirFormats) {
  Problem problem;
  readNetwork("MARKOV 1 2 0", problem);
  testing::internal::CaptureStdout();
  problem.print();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Variables:\n[V0, size = 2] (0, 0)(1, 1)\n\nCpts: 0\n");

  WeightedCube cube(0.5, std::vector<Variable*>{});
  cube.cubes.assign({{0, 2}, {1, 3}});
  testing::internal::CaptureStdout();
  cube.print();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "========= 0.500000 =========\n0: 0 2 \n1: 1 3 \n");
}

TEST(Dumps, CptPrintsScopeThenWeightedCubes) {
  Problem problem;
  readNetwork("MARKOV 1 2 1 1 0 2 1 1", problem);
  testing::internal::CaptureStdout();
  problem.cpts[0]->print();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nSet of Cpt's variables\n[V0, size = 2] (0, 0)(1, 1)\n\nSet of weighted cubes\n"
            "========= 1.000000 =========\n0: 0 \n1: 1 \n");
}

}  // namespace

namespace {

TEST(CubeList, KeepsCubesOfAnyLengthInOrder) {
  CubeList list;
  EXPECT_TRUE(list.empty());
  list.push_back(std::vector<int>{0, 2});
  list.push_back(std::vector<int>{1, 3});
  EXPECT_EQ(list.size(), 2u);
  list.push_back(std::vector<int>{4});  // a shorter cube switches to offsets
  list.push_back(std::vector<int>{});
  list.push_back(std::vector<int>{5, 6, 7});
  EXPECT_EQ(list.toVectors(), (std::vector<std::vector<int>>{{0, 2}, {1, 3}, {4}, {}, {5, 6, 7}}));
  EXPECT_EQ(list[2].size(), 1u);
  EXPECT_EQ(list[4][2], 7);
  list.assign({{}, {1}});
  EXPECT_EQ(list.toVectors(), (std::vector<std::vector<int>>{{}, {1}}));
}

// Values move from inside the list to the heap as they grow; moves carry
// either kind along and leave the source empty.
TEST(CubeList, KeepsItsValuesAcrossGrowthAndMoves) {
  for (int cubes : {1, 2, 3, 50}) {
    CubeList list;
    std::vector<std::vector<int>> expected;
    for (int i = 0; i < cubes; ++i) {
      expected.push_back({3 * i, 3 * i + 1});
      list.push_back(expected.back());
    }
    CubeList moved = std::move(list);
    EXPECT_EQ(moved.toVectors(), expected) << cubes;
    EXPECT_TRUE(list.empty());
    list = std::move(moved);
    list.push_back(std::vector<int>{-1});
    expected.push_back({-1});
    EXPECT_EQ(list.toVectors(), expected) << cubes;
  }
}

}  // namespace
