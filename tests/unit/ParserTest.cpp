#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "StringBuffer.h"

namespace {

double readReal(const std::string& text) {
  StringBuffer in(text);
  std::string scratch;
  return parseDouble(in, scratch);
}

TEST(ParseDouble, ReadsEveryAcceptedSyntaxToTheNearestDouble) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {".5", 0.5},     {"5.", 5.0},      {".", 0.0},
      {"1e", 1.0},     {"2E2", 200.0},   {"1e-3", 1e-3},
      {"+0.25", 0.25}, {"0.123", 0.123}, {"3e-1", 0.3},
      {"0.3", 0.3},    {"1e+2", 100.0},  {"0e400", 0.0},
      {"1e-400", 0.0}, {"  \t7\n", 7.0}, {"0.1000000000000000055511151231257827", 0.1},
  };
  for (const auto& c : cases) EXPECT_EQ(readReal(c.text), c.value) << c.text;
  EXPECT_TRUE(std::signbit(readReal("-0")));
  EXPECT_EQ(readReal("-2.5e1"), -25.0);
}

TEST(ParseDouble, StopsAtTheFirstCharacterThatIsNotPartOfTheNumber) {
  StringBuffer in("12.5x");
  std::string scratch;
  EXPECT_EQ(parseDouble(in, scratch), 12.5);
  EXPECT_EQ(*in, 'x');
}

TEST(ParseInt, ReadsSignsAndStopsAfterTheDigits) {
  StringBuffer in(" -12+7 2147483647 -2147483648");
  EXPECT_EQ(parseInt(in), -12);
  EXPECT_EQ(parseInt(in), 7);
  EXPECT_EQ(parseInt(in), 2147483647);
  EXPECT_EQ(parseInt(in), -2147483648);
}

TEST(ParseInt, FailsWithTheStatusAndOffsetOfTheFault) {
  const struct {
    const char* text;
    const char* message;
    long long offset;
  } cases[] = {
      {"  x", "PARSE ERROR! Unexpected char: x", 2},
      {"- 5", "PARSE ERROR! Unexpected char:  ", 1},
      {"", "PARSE ERROR! Unexpected end of file", 0},
      {"+", "PARSE ERROR! Unexpected end of file", 1},
      {" 2147483648", "PARSE ERROR! Integer out of range", 1},
      {"99999999999999999999999", "PARSE ERROR! Integer out of range", 0},
  };
  for (const auto& c : cases) {
    StringBuffer in(c.text);
    try {
      parseInt(in);
      ADD_FAILURE() << "no failure for '" << c.text << "'";
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), c.message) << c.text;
      EXPECT_EQ(failure.status, ExitStatus::parseError);
      EXPECT_EQ(failure.inputOffset, c.offset) << c.text;
    }
  }
}

TEST(EagerMatch, ConsumesTheMatchedPrefixOnly) {
  StringBuffer in("MARX");
  EXPECT_FALSE(eagerMatch(in, "MARKOV"));
  EXPECT_EQ(*in, 'X');
  StringBuffer glued("BAYES3");
  EXPECT_TRUE(eagerMatch(glued, "BAYES"));
  EXPECT_EQ(*glued, '3');
}

TEST(ParseUai, BuildsVariablesValuesAndScopes) {
  Problem problem;
  readNetworkText("BAYES 3 2 3 1 2 2 2 0 1 1 2 0.5 0.5 3 1 2 3", problem);
  ASSERT_EQ(problem.variables.size(), 3u);
  const auto valuesOf = [&](int i) {
    std::vector<int> values;
    for (int value : problem.variables[i].values) values.push_back(value);
    return values;
  };
  EXPECT_EQ(valuesOf(0), (std::vector<int>{0, 1}));
  EXPECT_EQ(valuesOf(1), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(valuesOf(2), (std::vector<int>{5}));
  EXPECT_EQ(problem.variables[2].id, 2);
  EXPECT_EQ(problem.variables.size(), 3u);
  EXPECT_EQ(problem.valueCount(), 6);
  ASSERT_EQ(problem.cpts.size(), 2u);
  EXPECT_EQ(problem.cpts[0].variables[0], &problem.variables[2]);  // scope as listed: 2, then 0
  EXPECT_EQ(problem.cpts[0].variables[1], &problem.variables[0]);
  EXPECT_EQ(problem.cpts[1].variables.size(), 1u);
  EXPECT_EQ(problem.getSizeCpts(), 2 + 3);
}

TEST(ParseUai, MarkovAndBayesHeadersReadAlike) {
  Problem markov, bayes;
  readNetworkText("MARKOV\n1\n2\n1\n1 0\n2 0.25 0.75\n", markov);
  readNetworkText("BAYES\n1\n2\n1\n1 0\n2 0.25 0.75\n", bayes);
  ASSERT_EQ(markov.cpts.size(), 1u);
  ASSERT_EQ(bayes.cpts.size(), 1u);
  EXPECT_EQ(markov.cpts[0].groupCount(), bayes.cpts[0].groupCount());
  EXPECT_EQ(markov.cpts[0].weight(1), 0.75);
}

TEST(ParseUai, HeaderFaultsHaveTheirOwnStatus) {
  for (const char* text : {"markov 1 2 0", "MARK 2", "MAR", "X"}) {
    Problem problem;
    try {
      readNetworkText(text, problem);
      ADD_FAILURE() << text;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.status, ExitStatus::headerError) << text;
    }
  }
}

// Messages quote the bytes of files: what shows nothing, or is no UTF-8, is
// written by its code; printable text, in any script, stays as it is.
TEST(VisibleText, WritesInvisibleCharactersAndStrayBytesByTheirCode) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"plain 'ASCII' text, and a line end\n", "plain 'ASCII' text, and a line end\n"},
      {"Temp\xC3\xA9rature \xE2\x82\xAC \xF0\x9F\x8C\xA7", "Temp\xC3\xA9rature \xE2\x82\xAC \xF0\x9F\x8C\xA7"},
      {"a\tb\rc\x7F", "a<U+0009>b<U+000D>c<U+007F>"},
      {"\xEF\xBB\xBFname", "<U+FEFF>name"},
      {"A\xC2\xA0"
       "B\xE2\x80\x8B"
       "C",
       "A<U+00A0>B<U+200B>C"},
      {"\xEF", "<byte 0xEF>"},  // cut short at the end
      {"\xEF\xBB"
       "x",
       "<byte 0xEF><byte 0xBB>x"},                                           // cut short by another character
      {"\xC0\xAF", "<byte 0xC0><byte 0xAF>"},                                // an overlong '/'
      {"\xED\xA0\x80", "<byte 0xED><byte 0xA0><byte 0x80>"},                 // a surrogate
      {"\xF4\x90\x80\x80", "<byte 0xF4><byte 0x90><byte 0x80><byte 0x80>"},  // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(visibleText(c.text), c.shown) << c.shown;
  EXPECT_EQ(visibleText(std::string("a\0b", 3)), "a<U+0000>b");
}

TEST(ParseUai, WholeLineCommentsOnly) {
  Problem commented, plain;
  readNetworkText("# aGrUM\nMARKOV\n  # variables\n1\n2\n1\n1 0\n#\n2 0.25 0.75\n# end", commented);
  readNetworkText("MARKOV\n1\n2\n1\n1 0\n2 0.25 0.75\n", plain);
  ASSERT_EQ(commented.cpts.size(), 1u);
  EXPECT_EQ(commented.cpts[0].weight(1), plain.cpts[0].weight(1));
  for (const char* text : {"MARKOV #\n1\n2\n0\n", "MARKOV\n1\n2\n1\n1 0\n2 0.25 0.75 # last\n"}) {
    Problem problem;
    try {
      readNetworkText(text, problem);
      ADD_FAILURE() << text;
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), "PARSE ERROR! A '#' comment must take a whole line") << text;
      EXPECT_EQ(text[failure.inputOffset], '#') << text;
    }
  }
}

}  // namespace
