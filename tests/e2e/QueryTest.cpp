// -query end to end: what a person and a script read, and the refusals, each
// with its status and nothing written. Whether the answers are right is
// checked against enumeration by the oracle's random queries.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Run.h"

namespace {

// 0 -> 1 -> 2, all binary; 2 is deterministic given 1.
const char* const chain = "BAYES\n3\n2 2 2\n3\n1 0\n2 0 1\n2 1 2\n2 .3 .7\n4 .1 .9 .8 .2\n4 .5 .5 1 0\n";

// A BIF network with names: Rain -> Wet.
const char* const namedNetwork =
    "network n {}\n"
    "variable Rain { type discrete [2] { yes, no }; }\n"
    "variable Wet { type discrete [2] { true, false }; }\n"
    "probability ( Rain ) { table 0.2, 0.8; }\n"
    "probability ( Wet | Rain ) { (yes) 0.9, 0.1; (no) 0.25, 0.75; }\n";

std::vector<std::string> answerLines(const std::string& out) {
  std::vector<std::string> answer;
  for (const std::string& line : lines(out))
    if (line.rfind("c", 0) != 0) answer.push_back(line);
  return answer;
}

TEST(Query, APersonReadsTheAnswerInTheNetworksNames) {
  ScratchDir dir;
  const std::string net = dir.write("wet.bif", namedNetwork);
  const ProcessResult run = runZorbin({"-i", net, "-observe", "Wet=true", "-query", "mar"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // P(Wet) = 0.2 * 0.9 + 0.8 * 0.25 = 0.38; P(Rain = yes | Wet) = 0.18 / 0.38.
  EXPECT_EQ(answerLines(run.out),
            (std::vector<std::string>{"P(evidence) = 0.38  (log10 -0.42021640338318983)",
                                      "P(Rain | evidence): yes = 0.4736842105263158, no = 0.5263157894736842",
                                      "P(Wet | evidence): true = 1, false = 0"}));
  EXPECT_NE(run.out.find("c Answered by: elimination"), std::string::npos);

  // mar: lists them in its order; the result file keeps the network's.
  const std::string result = dir.file("wet.MAR");
  const ProcessResult named = runZorbin({"-q", "-i", net, "-query", "mar:Wet,Rain,Wet", "-o", result});
  ASSERT_EQ(named.exitStatus, 0) << named.err;
  EXPECT_EQ(answerLines(named.out),
            (std::vector<std::string>{"P(evidence) = 1  (log10 0)",
                                      "P(Wet | evidence): true = 0.38, false = 0.6200000000000001",
                                      "P(Rain | evidence): yes = 0.2, no = 0.8"}));
  EXPECT_EQ(readFile(result), "MAR\n2 2 0.2 0.8 2 0.38 0.6200000000000001\n");
}

// The most probable explanation names every variable's state, and the
// result file gives their indexes in the network's order (marginal MAP's,
// those named in their order). On the chain,
// 0 = 1 then 1 = 0 (0.7 * 0.8) beats any other start (0.3 * 0.9 * 1); 2
// then ties at 0.5, and takes its lower state unless observed.
TEST(Query, AMostProbableExplanationForAPersonAndForAScript) {
  ScratchDir dir;
  const std::string net = dir.write("chain.uai", chain), result = dir.file("chain.MPE");
  const ProcessResult free = runZorbin({"-q", "-i", net, "-query", "mpe", "-o", result});
  ASSERT_EQ(free.exitStatus, 0) << free.err;
  EXPECT_EQ(free.out, "MPE: 0 = 1, 1 = 0, 2 = 0\nP(x, evidence) = 0.27999999999999997  (log10 -0.5528419686577808)\n");
  EXPECT_EQ(readFile(result), "MPE\n3 1 0 0\n");
  const ProcessResult observed = runZorbin({"-q", "-i", net, "-observe", "2=1", "-query", "mpe"});
  ASSERT_EQ(observed.exitStatus, 0) << observed.err;
  EXPECT_EQ(lines(observed.out).at(0), "MPE: 0 = 1, 1 = 0, 2 = 1");

  // Marginal MAP of 2 and 0, in that order, 1 summed out: (2 = 0, 0 = 1)
  // weighs 0.28 + 0.14, above (2 = 0, 0 = 0) at 0.015 + 0.27.
  const std::string mapResult = dir.file("chain.MAP");
  const ProcessResult map = runZorbin({"-q", "-i", net, "-query", "map:2,0", "-o", mapResult});
  ASSERT_EQ(map.exitStatus, 0) << map.err;
  EXPECT_EQ(map.out, "MAP: 2 = 0, 0 = 1\nP(q, evidence) = 0.42000000000000004  (log10 -0.3767507096020995)\n");
  EXPECT_EQ(readFile(mapResult), "MAP\n2 0 1\n");
}

// -q leaves the answer alone on standard output; JSON gives it with names
// (marginals, or an explanation), to -o FILE.json or with -format json.
TEST(Query, AScriptReadsTheAnswerAloneOrAsJson) {
  ScratchDir dir;
  const std::string net = dir.write("wet.bif", namedNetwork);
  const ProcessResult quiet = runZorbin({"-q", "-i", net, "-observe", "Wet=true", "-query", "pr"});
  ASSERT_EQ(quiet.exitStatus, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "P(evidence) = 0.38  (log10 -0.42021640338318983)\n");

  const std::string json = dir.file("answer.json");
  const ProcessResult toFile = runZorbin({"-q", "-i", net, "-observe", "Wet=true", "-query", "mar:Rain", "-o", json});
  ASSERT_EQ(toFile.exitStatus, 0) << toFile.err;
  EXPECT_EQ(readFile(json),
            "{\"evidence\": {\"Wet\": \"true\"}, \"engine\": \"elimination\", \"pr\": 0.38, \"log10_pr\": "
            "-0.42021640338318983, \"marginals\": {\"Rain\": {\"yes\": 0.4736842105263158, \"no\": "
            "0.5263157894736842}}}\n");
  EXPECT_EQ(lines(toFile.out).size(), 2u) << "the lines for people";
  const ProcessResult toStandardOutput =
      runZorbin({"-q", "-i", net, "-observe", "Wet=true", "-query", "mar:Rain", "-format", "json"});
  EXPECT_EQ(toStandardOutput.out, readFile(json));

  // An explanation by name, with its probability: P(Rain = no, Wet = true) = 0.8 * 0.25.
  for (const auto& [query, key] : {std::pair{"mpe", "\"mpe\": {\"Rain\": \"no\", \"Wet\": \"true\"}"},
                                   {"map:Rain", "\"map\": {\"Rain\": \"no\"}"}}) {
    const ProcessResult explained =
        runZorbin({"-q", "-i", net, "-observe", "Wet=true", "-query", query, "-format", "json"});
    EXPECT_EQ(explained.out, std::string("{\"evidence\": {\"Wet\": \"true\"}, \"engine\": \"elimination\", "
                                         "\"pr\": 0.2, \"log10_pr\": -0.6989700043360187, ") +
                                 key + "}\n")
        << explained.err;
  }

  // Rows of evidence: the CSV alone, or a JSON array of one answer per row;
  // the second row is 0.5 * (0.2 * 0.1 + 0.8 * 0.75), in double rounding.
  const std::string rows = dir.write("rows.csv", "Wet,Rain\ntrue,\nfalse,\"0.5;0.5\"\n");
  const ProcessResult csv = runZorbin({"-q", "-i", net, "-query", "pr", "-evid-rows", rows});
  EXPECT_EQ(csv.out, "row,pr,log10_pr\n1,0.38,-0.42021640338318983\n2,0.31000000000000005,-0.5086383061657272\n");
  const ProcessResult array = runZorbin({"-q", "-i", net, "-query", "pr", "-evid-rows", rows, "-format", "json"});
  EXPECT_EQ(array.out,
            "[\n{\"evidence\": {\"Wet\": \"true\"}, \"engine\": \"elimination\", \"pr\": 0.38, \"log10_pr\": "
            "-0.42021640338318983},\n{\"evidence\": {\"Wet\": \"false\", \"Rain\": [0.5, 0.5]}, \"engine\": "
            "\"elimination\", \"pr\": 0.31000000000000005, \"log10_pr\": -0.5086383061657272}\n]\n");
}

// A bare NA leaves its variable unobserved, as documented, even where the
// variable has a state NA: the run says so, and a quoted "NA" observes it.
TEST(Query, ABareMarkerThatNamesAStateIsWarnedAbout) {
  ScratchDir dir;
  const std::string net = dir.write("test.bif",
                                    "network n {}\n"
                                    "variable Test { type discrete [2] { NA, positive }; }\n"
                                    "probability ( Test ) { table 0.25, 0.75; }\n");
  const std::string rows = dir.write("rows.csv", "Test\nNA\n\"NA\"\n");
  const ProcessResult run = runZorbin({"-q", "-i", net, "-query", "pr", "-evid-rows", rows});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "row,pr,log10_pr\n1,1,0\n2,0.25,-0.6020599913279624\n");
  EXPECT_EQ(lines(run.err), (std::vector<std::string>{"zorbin: warning: " + rows +
                                                      ":2:1: a bare NA leaves 'Test' unobserved, though it has a "
                                                      "state 'NA' (\"NA\" in quotes observes it)"}));
}

TEST(Query, AScriptReadsTheResultFile) {
  ScratchDir dir;
  const std::string net = dir.write("chain.uai", chain);
  const std::string evidence = dir.write("chain.evid", "1 2 0\n");
  const std::string result = dir.file("answer");
  struct Case {
    std::vector<std::string> query;
    std::string file;
  };
  // P(2 = 0) = 0.3 * (0.1 * 0.5 + 0.9) + 0.7 * (0.8 * 0.5 + 0.2) = 0.705, log10 -0.1518108830086012...;
  // P(0 = 0 | 2 = 0) = 0.285 / 0.705, P(1 = 0 | 2 = 0) = (0.3 * 0.1 * 0.5 + 0.7 * 0.8 * 0.5) / 0.705,
  // written in the network's order whatever the order asked in.
  const Case cases[] = {
      {{"-query", "pr"}, "PR\n-0.15181088300860124\n"},
      {{"-query", "mar:1,0"},
       "MAR\n2 2 0.40425531914893625 0.5957446808510638 2 0.4184397163120567 0.5815602836879432\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"-i", net, "-evid", evidence, "-o", result};
    arguments.insert(arguments.end(), c.query.begin(), c.query.end());
    const ProcessResult run = runZorbin(arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(readFile(result), c.file) << c.query[1];
    // With -o -, standard output holds the result file after the report, and no line for people.
    arguments[5] = "-";
    const ProcessResult toStandardOutput = runZorbin(arguments);
    std::string file;
    for (const std::string& line : answerLines(toStandardOutput.out)) file += line + "\n";
    EXPECT_EQ(file, c.file) << c.query[1];
  }
}

// For pr it is an answer; marginals given it are undefined (a refusal below).
TEST(Query, EvidenceOfProbabilityZeroIsAnAnswerForPr) {
  ScratchDir dir;
  const std::string net = dir.write("chain.uai", chain);
  const ProcessResult run = runZorbin({"-i", net, "-observe", "1=1,2=1", "-query", "pr", "-o", "-"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(answerLines(run.out), (std::vector<std::string>{"PR", "-inf"}));
}

TEST(Query, AProbabilityBelowTheRangeOfDoubleIsPrintedFromItsLog) {
  ScratchDir dir;
  // Four variables, each alone in a table of weights 1e-300: Z = 16e-1200.
  const std::string net = dir.write(
      "tiny.uai", "MARKOV 4 2 2 2 2 4 1 0 1 1 1 2 1 3 2 1e-300 1e-300 2 1e-300 1e-300 2 1e-300 1e-300 2 1e-300 1e-300");
  const ProcessResult run = runZorbin({"-i", net, "-query", "pr"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::vector<std::string> answer = answerLines(run.out);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].substr(0, 30), "P(evidence) = 1.60000000000000") << answer[0];
  EXPECT_NE(answer[0].find("e-1199  (log10 -1198.79588"), std::string::npos) << answer[0];
}

// A -- B with f(A) = (1, 1e-181) and g(A, B) = 1 on the diagonal, 1e-181
// off it: what comes back down to B's bucket spans 1e-181, and with g's own
// span the bucket's joint reaches 1e-362, below doubles. A is variable 0,
// then 1, so that either goes first.
TEST(Query, MarginalsWhoseJointPassesTheRangeOfDoublesAreExact) {
  ScratchDir dir;
  const struct {
    const char* a;
    std::vector<std::string> answer;
  } cases[] = {
      {"0", {"P(evidence) = 1  (log10 0)", "P(0 | evidence): 0 = 1, 1 = 1e-181", "P(1 | evidence): 0 = 1, 1 = 2e-181"}},
      {"1", {"P(evidence) = 1  (log10 0)", "P(0 | evidence): 0 = 1, 1 = 2e-181", "P(1 | evidence): 0 = 1, 1 = 1e-181"}},
  };
  for (const auto& [a, answer] : cases) {
    const std::string net =
        dir.write("wide.uai", std::string("MARKOV 2 2 2 2 1 ") + a + " 2 0 1 2 1 1e-181 4 1 1e-181 1e-181 1");
    const ProcessResult run = runZorbin({"-i", net, "-query", "mar", "-engine", "elimination"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(answerLines(run.out), answer) << "A is variable " << a;
  }
}

// Y -> X -> W, X's rows summing to 1 only within the pruning's tolerance:
// pruned, X leaves a table of its sums over Y, and the marginals of X and
// W (which comes back through X) are still the tables' as read.
TEST(Query, MarginalsOfPrunedVariablesAreTheTablesAsRead) {
  ScratchDir dir;
  const double phi[2] = {1, 3}, f[2][2] = {{0.5 + 4e-7, 0.5}, {0.1, 0.9 - 3e-7}}, q[2][2] = {{0.2, 0.8}, {0.6, 0.4}};
  const std::string net =
      dir.write("rows.uai", "MARKOV 3 2 2 2 3 1 0 2 0 1 2 1 2 2 1 3 4 0.5000004 0.5 0.1 0.8999997 4 0.2 0.8 0.6 0.4");
  const std::string result = dir.file("rows.MAR");
  const ProcessResult run = runZorbin({"-q", "-i", net, "-query", "mar", "-engine", "elimination", "-o", result});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  double joint[2][2][2], z = 0;  // by enumeration, over y, x and w
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int w = 0; w < 2; ++w) z += joint[y][x][w] = phi[y] * f[y][x] * q[x][w];
  std::vector<double> want;
  for (int variable = 0; variable < 3; ++variable)
    for (int value = 0; value < 2; ++value) {
      double sum = 0;
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
          for (int w = 0; w < 2; ++w) sum += (variable == 0 ? y : variable == 1 ? x : w) == value ? joint[y][x][w] : 0;
      want.push_back(sum / z);
    }
  std::istringstream file(readFile(result));
  std::string header;
  int variables = 0;
  file >> header >> variables;
  ASSERT_EQ(header, "MAR");
  ASSERT_EQ(variables, 3);
  for (int variable = 0; variable < 3; ++variable) {
    int size = 0;
    file >> size;
    ASSERT_EQ(size, 2);
    for (int value = 0; value < 2; ++value) {
      double got = -1;
      file >> got;
      EXPECT_NEAR(got, want[static_cast<size_t>(2 * variable + value)], 1e-13)
          << "P(" << variable << " = " << value << ")";
    }
  }
}

// A Markov chain of `length` binary variables, every pairwise table positive.
std::string longChain(int length) {
  std::string text = "MARKOV\n" + std::to_string(length) + "\n";
  for (int v = 0; v < length; ++v) text += "2 ";
  text += "\n" + std::to_string(length - 1) + "\n";
  for (int v = 0; v + 1 < length; ++v) text += "2 " + std::to_string(v) + " " + std::to_string(v + 1) + "\n";
  for (int v = 0; v + 1 < length; ++v) text += "4 1 2 3 4\n";
  return text;
}

// Held to tables of one entry, elimination conditions on the variables it
// cannot sum out: P(2 = 0) = (0.3 * 0.1 + 0.7 * 0.8) * 0.5 + 0.41 * 1.
TEST(Query, ConditioningSumsWhatEliminationAloneCannotHold) {
  ScratchDir dir;
  const std::string net = dir.write("chain.uai", chain);
  for (const char* threads : {"1", "2"}) {
    const ProcessResult run = runZorbin({"-i", net, "-observe", "2=0", "-query", "pr", "-engine", "elimination",
                                         "-eliminate", "1", "-threads", threads});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> answer = answerLines(run.out);
    ASSERT_EQ(answer.size(), 1u) << run.out;
    ASSERT_EQ(answer[0].rfind("P(evidence) = ", 0), 0u) << answer[0];
    EXPECT_NEAR(std::stod(answer[0].substr(14)), 0.705, 1e-15) << answer[0];
    EXPECT_NE(run.out.find("c Conditioned: yes"), std::string::npos) << run.out;
  }
}

// Thirty binary variables, each pair held equal by a table: dense tables
// along any order have 2^29 entries, sparse ones two, so sparse
// elimination answers within tables of 1000 entries, before conditioning
// would try its branches: the sum over the two assignments that are not zero.
TEST(Query, SparseTablesSumWhatDenseOnesCannotHold) {
  std::string scopes, weights;
  int tables = 0;
  for (int a = 0; a < 30; ++a)
    for (int b = a + 1; b < 30; ++b, ++tables) {
      scopes += "2 " + std::to_string(a) + " " + std::to_string(b) + "\n";
      weights += "4 0.5 0 0 0.25\n";
    }
  std::string domains;
  for (int v = 0; v < 30; ++v) domains += " 2";
  ScratchDir dir;
  const std::string net =
      dir.write("equal.uai", "MARKOV\n30\n" + domains + "\n" + std::to_string(tables) + "\n" + scopes + weights);
  const ProcessResult run = runZorbin({"-i", net, "-query", "pr", "-engine", "elimination", "-eliminate", "1000"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("c Sparse: yes"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("c Conditioned"), std::string::npos) << run.out;
  const size_t at = run.out.find("(log10 ");
  ASSERT_NE(at, std::string::npos) << run.out;
  EXPECT_NEAR(std::stod(run.out.substr(at + 7)), std::log10(std::pow(0.5, tables) + std::pow(0.25, tables)), 1e-12);
  // Every variable is 1 in the second of the two assignments alone, 2^-435 as likely as the first.
  const ProcessResult marginals =
      runZorbin({"-i", net, "-query", "mar", "-engine", "elimination", "-eliminate", "1000"});
  ASSERT_EQ(marginals.exitStatus, 0) << marginals.err;
  EXPECT_NE(marginals.out.find("c Sparse: yes"), std::string::npos) << marginals.out;
  for (int v = 0; v < 30; ++v) {
    const std::string line = "P(" + std::to_string(v) + " | evidence): 0 = ";
    const size_t found = marginals.out.find(line);
    ASSERT_NE(found, std::string::npos) << line << "\n" << marginals.out;
    const size_t one = marginals.out.find(", 1 = ", found);
    ASSERT_NE(one, std::string::npos) << marginals.out;
    EXPECT_NEAR(std::stod(marginals.out.substr(found + line.size())), 1.0, 1e-15) << line;
    EXPECT_NEAR(std::log2(std::stod(marginals.out.substr(one + 6))), -tables, 1e-9) << line;
  }
}

TEST(Query, RefusalsHaveTheirStatusAndWriteNothing) {
  ScratchDir dir;
  const std::string net = dir.write("chain.uai", chain);
  const std::string longer = dir.write("longer.uai", longChain(60));
  const std::string named = dir.write("wet.bif", namedNetwork);
  const std::string negative = dir.write("negative.uai", "MARKOV\n1\n2\n1\n1 0\n2 0.5 -0.25\n");
  const std::string result = dir.file("answer");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"weights_with_a_query", {"-i", net, "-query", "pr", "-w", dir.file("w")}, 2, "-w has no use with -query"},
      {"names_with_a_query", {"-i", net, "-query", "mar", "-names", dir.file("n")}, 2, "-names has no use with -query"},
      {"engine_without_a_query", {"-i", net, "-engine", "counter"}, 2, "-engine has no use without -query"},
      {"counter_for_marginals", {"-i", net, "-query", "mar", "-engine", "counter"}, 2, "a count gives no marginal"},
      {"unknown_query", {"-i", net, "-query", "map"}, 2, "unknown query 'map'"},
      {"empty_variable_list", {"-i", net, "-query", "mar:"}, 2, "unknown query 'mar:'"},
      {"bad_timeout", {"-i", net, "-query", "pr", "-timeout", "0"}, 2, "-timeout needs a number of seconds"},
      {"unknown_variable", {"-i", named, "-query", "mar:Rain,Snow"}, 3, "'Snow' names no variable"},
      {"misspelt_variable", {"-i", named, "-query", "mar:Rian"}, 3, "'Rian' names no variable (did you mean 'Rain'?)"},
      {"index_out_of_range", {"-i", net, "-query", "mar:3"}, 3, "'3' names no variable (variables are 0..2)"},
      {"mpe_by_the_counter", {"-i", net, "-query", "mpe", "-engine", "counter"}, 2, "answered by elimination or the"},
      {"pr_by_the_solver", {"-i", net, "-query", "pr", "-engine", "solver"}, 2, "-engine solver answers -query mpe"},
      {"map_by_the_solver", {"-i", net, "-query", "map:0", "-engine", "solver"}, 2, "it sums none out"},
      {"solver_without_a_query", {"-i", net, "-solver", net}, 2, "-solver has no use without -query"},
      {"mpe_of_a_negative_weight_by_the_solver",
       {"-i", negative, "-query", "mpe", "-engine", "solver", "-solver", "/bin/true"},
       5,
       "a table has a negative weight: no probability to maximise"},
      {"mpe_over_the_limit_without_a_solver",
       {"-i", net, "-query", "mpe", "-eliminate", "1", "-solver", "/nonexistent/solver"},
       5,
       "(-eliminate); and no solver is there for -engine solver"},
      {"mpe_of_rows", {"-i", net, "-query", "mpe", "-evid-rows", net}, 2, "-evid-rows answers pr and mar, not mpe"},
      {"map_of_no_variable", {"-i", named, "-query", "map:Snow"}, 3, "-query map:Snow: 'Snow' names no variable"},
      {"map_by_the_circuit", {"-i", net, "-query", "map:0", "-engine", "circuit"}, 2, "-query map is answered by"},
      {"mpe_of_impossible_evidence",
       {"-i", net, "-observe", "1=1,2=1", "-query", "mpe"},
       3,
       "the evidence (1=1, 2=1) has probability 0: it has no most probable explanation"},
      {"evidence_of_probability_0",
       {"-i", net, "-observe", "1=1,2=1", "-query", "mar"},
       3,
       "the evidence (1=1, 2=1) has probability 0"},
      {"table_over_the_limit",
       {"-i", longer, "-query", "mar", "-engine", "elimination", "-eliminate", "1"},
       5,
       "needs a table of 2 entries, more than the limit of 1 (-eliminate)"},
      {"over_the_limit_without_a_compiler",
       {"-i", longer, "-query", "mar", "-eliminate", "1", "-compiler", "/nonexistent/compiler"},
       5,
       "more than the limit of 1 (-eliminate), and nor can sparse tables: a table would hold more than the 1 "
       "entries allowed; and no circuit compiler is there"},
      {"json_without_a_query", {"-i", net, "-format", "json"}, 2, "-format json writes a query's answer"},
      {"rows_without_a_query", {"-i", net, "-evid-rows", net}, 2, "-evid-rows has no use without -query"},
      {"rows_and_observations",
       {"-i", net, "-query", "pr", "-evid-rows", net, "-observe", "0=0"},
       2,
       "-observe has no use with -evid-rows"},
      {"threads_without_rows", {"-i", net, "-query", "mpe", "-threads", "2"}, 2, "-threads has no use without"},
      {"no_threads",
       {"-i", net, "-query", "pr", "-evid-rows", net, "-threads", "0"},
       2,
       "-threads needs a number of threads from 1 to 1024"},
      {"forced_elimination_over_the_limit",
       {"-i", longer, "-query", "pr", "-engine", "elimination", "-eliminate", "1"},
       5,
       "cannot sum the network out within tables of 1 entries (-eliminate), and conditioning cannot either: no "
       "cutset of at most 24 variables"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"-o", result});
    const ProcessResult run = runZorbin(arguments);
    EXPECT_EQ(run.exitStatus, c.status) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(fileExists(result), c.status == 0) << c.name;
    std::remove(result.c_str());
  }
}

}  // namespace
