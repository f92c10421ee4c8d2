// The library through its public interface alone: answers and explanations
// as the command line gives them, soft evidence by what it means, many
// models and threads at once, and every fault as a zorbin::Error with the
// command line's status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "zorbin/zorbin.h"

namespace {

const std::string sprinklerBif = std::string(ZORBIN_SOURCE_DIR) + "/examples/sprinkler.bif";
const std::string sprinklerUai = std::string(ZORBIN_SOURCE_DIR) + "/examples/sprinkler.uai";

// Every evidence set of the sprinkler network that observes some of its
// variables, hard, in the order of their codes in base 3 (2: unobserved).
std::vector<zorbin::Evidence> everyHardEvidence() {
  std::vector<zorbin::Evidence> all;
  for (int code = 0; code < 81; ++code) {
    zorbin::Evidence evidence;
    for (int variable = 0, rest = code; variable < 4; ++variable, rest /= 3)
      if (rest % 3 < 2) evidence.observe(variable, rest % 3);
    all.push_back(evidence);
  }
  return all;
}

void expectSameAnswer(const zorbin::Answer& a, const zorbin::Answer& b) {
  EXPECT_EQ(a.probabilityText, b.probabilityText);
  EXPECT_EQ(a.marginals, b.marginals);
}

TEST(Library, AnswersAsTheCommandLineDoes) {
  const zorbin::Network network = zorbin::Network::read(sprinklerBif);
  ASSERT_EQ(network.variableCount(), 4);
  EXPECT_EQ(network.name(2), "Rain");
  EXPECT_EQ(network.states(1), (std::vector<std::string>{"off", "on"}));
  const zorbin::Model model(network, zorbin::Query::marginals);
  EXPECT_EQ(model.engine(), "elimination");
  EXPECT_EQ(model.variables(), (std::vector<int>{0, 1, 2, 3}));
  const zorbin::Answer answer = model.answer(network.evidence({{"WetGrass", "yes"}}));
  EXPECT_NEAR(answer.probability, 0.6471, 1e-15);
  EXPECT_NEAR(answer.log10Probability, std::log10(0.6471), 1e-15);
  ASSERT_EQ(answer.marginals.size(), 4u);
  EXPECT_NEAR(answer.marginals[2][1], 0.7079276773296245, 1e-15);
  EXPECT_EQ(answer.marginals[3], (std::vector<double>{0.0, 1.0}));

  // A UAI network names its variables and states by their indexes.
  const zorbin::Network indexed = zorbin::Network::read(sprinklerUai);
  EXPECT_EQ(indexed.variable("3"), 3);
  zorbin::Options options;
  options.variables = {2};
  const zorbin::Model some(indexed, zorbin::Query::marginals, options);
  const zorbin::Answer same = some.answer(indexed.evidence({{"3", "1"}}));
  EXPECT_EQ(same.probabilityText, answer.probabilityText);
  ASSERT_EQ(same.marginals.size(), 1u);
  EXPECT_NEAR(same.marginals[0][1], answer.marginals[2][1], 1e-15);
}

// The third question as the command line answers it: the MPE of every
// variable, and marginal MAP of those asked in their order, with P(x, e) and
// P(q, e); the solver, where toulbar2 is there, agrees with elimination.
TEST(Library, ExplanationsAsTheCommandLineGivesThem) {
  const zorbin::Network network = zorbin::Network::read(sprinklerBif);
  const zorbin::Evidence wet = network.evidence({{"WetGrass", "yes"}});
  const zorbin::Explanation mpe = zorbin::explain(network, wet);
  EXPECT_EQ(mpe.variables, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(mpe.states, (std::vector<int>{1, 0, 1, 1}));  // Cloudy = yes, Sprinkler = off, Rain = yes
  EXPECT_EQ(mpe.probabilityText, "0.32400000000000007");
  EXPECT_EQ(mpe.engine, "elimination");
  zorbin::Options rainThenCloudy;
  rainThenCloudy.variables = {2, 0, 2};
  const zorbin::Explanation map = zorbin::explain(network, wet, rainThenCloudy);
  EXPECT_EQ(map.variables, (std::vector<int>{2, 0}));
  EXPECT_EQ(map.states, (std::vector<int>{1, 1}));
  EXPECT_EQ(map.probabilityText, "0.36360000000000003");
  if (std::system("command -v toulbar2 >/dev/null 2>&1") != 0) {
    std::printf("no toulbar2 on the PATH: the solver's explanation is not checked\n");
    return;
  }
  zorbin::Options solver;
  solver.engine = zorbin::Engine::solver;
  const zorbin::Explanation solved = zorbin::explain(network, wet, solver);
  EXPECT_EQ(solved.engine, "solver");
  EXPECT_EQ(solved.states, mpe.states);
  EXPECT_EQ(solved.probabilityText, mpe.probabilityText);
}

// Evidence of probability 0 is an answer: P(e) = 0 and no marginal.
TEST(Library, ImpossibleEvidenceIsAnAnswer) {
  const zorbin::Network network = zorbin::Network::read(sprinklerBif);
  const zorbin::Model model(network, zorbin::Query::marginals);
  const zorbin::Answer answer =
      model.answer(network.evidence({{"Sprinkler", "off"}, {"Rain", "no"}, {"WetGrass", "yes"}}));
  EXPECT_EQ(answer.probability, 0.0);
  EXPECT_EQ(answer.probabilityText, "0");
  EXPECT_TRUE(std::isinf(answer.log10Probability) && answer.log10Probability < 0);
  EXPECT_TRUE(answer.marginals.empty());
}

// A likelihood multiplies the network by a table over its variable: P(e)
// is the mixture of the hard answers, one state observed, the observed
// state's weight the special case.
TEST(Library, SoftEvidenceIsTheMixtureOfHardEvidence) {
  const zorbin::Network network = zorbin::Network::read(sprinklerBif);
  const zorbin::Model model(network, zorbin::Query::marginals);
  const int rain = network.variable("Rain"), grass = network.variable("WetGrass");
  const auto hard = [&](int state) { return model.answer(zorbin::Evidence().observe(grass, 1).observe(rain, state)); };
  const zorbin::Answer no = hard(0), yes = hard(1);
  const zorbin::Answer soft = model.answer(zorbin::Evidence().observe(grass, 1).weigh(rain, {0.2, 0.8}));
  EXPECT_NEAR(soft.probability, 0.2 * no.probability + 0.8 * yes.probability, 1e-15);
  const int cloudy = network.variable("Cloudy");
  const double joint =
      0.2 * no.probability * no.marginals[cloudy][1] + 0.8 * yes.probability * yes.marginals[cloudy][1];
  EXPECT_NEAR(soft.marginals[cloudy][1], joint / soft.probability, 1e-14);

  const zorbin::Answer oneHot = model.answer(zorbin::Evidence().observe(grass, 1).weigh(rain, {0.0, 1.0}));
  EXPECT_NEAR(oneHot.probability, yes.probability, 1e-16);
  const zorbin::Answer flat = model.answer(zorbin::Evidence().observe(grass, 1).weigh(rain, {3.0, 3.0}));
  const zorbin::Answer grassAlone = model.answer(zorbin::Evidence().observe(grass, 1));
  EXPECT_NEAR(flat.probability, 3.0 * grassAlone.probability, 1e-15);
  EXPECT_NEAR(flat.marginals[rain][1], grassAlone.marginals[rain][1], 1e-15);
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A network held in memory reads as its file does, gzip too, and a fault in
// it is placed by line and column in the text.
TEST(Library, TextReadsAsItsFile) {
  const zorbin::Network fromFile = zorbin::Network::read(sprinklerBif);
  const zorbin::Network fromText = zorbin::Network::readText(fileText(sprinklerBif));
  const std::string gzipPath = testing::TempDir() + "library-sprinkler.bif.gz";
  gzFile gzip = gzopen(gzipPath.c_str(), "wb");
  ASSERT_NE(gzip, nullptr);
  const std::string text = fileText(sprinklerBif);
  ASSERT_EQ(gzwrite(gzip, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
  ASSERT_EQ(gzclose(gzip), Z_OK);
  const zorbin::Network fromGzip = zorbin::Network::readText(fileText(gzipPath), "bif");
  std::remove(gzipPath.c_str());
  const zorbin::Model model(fromFile, zorbin::Query::marginals);
  for (const zorbin::Network* network : {&fromText, &fromGzip}) {
    ASSERT_EQ(network->variableCount(), 4);
    EXPECT_EQ(network->states(3), fromFile.states(3));
    for (const zorbin::Evidence& evidence : everyHardEvidence())
      expectSameAnswer(zorbin::Model(*network, zorbin::Query::marginals).answer(evidence), model.answer(evidence));
  }
  try {
    zorbin::Network::readText("network n {}\nvariable A {\n  type discrete [ 2 ] { a, a };\n}\n", "bif");
    ADD_FAILURE() << "no error";
  } catch (const zorbin::Error& error) {
    EXPECT_EQ(error.status(), 3);
    EXPECT_NE(std::string(error.what()).find("<text>:2:1"), std::string::npos) << error.what();
  }
}

// One question asked once, with the evidence taken into the tables, answers
// as the prepared model does, for every evidence set, hard or soft, and
// marginals under impossible evidence are an Error.
TEST(Library, OneQuestionAnswersAsTheModel) {
  const zorbin::Network network = zorbin::Network::read(sprinklerBif);
  zorbin::Options some;
  some.variables = {network.variable("Rain"), network.variable("Cloudy")};
  const zorbin::Model model(network, zorbin::Query::marginals, some);
  std::vector<zorbin::Evidence> all = everyHardEvidence();
  all.push_back(zorbin::Evidence().observe(3, 1).weigh(2, {0.25, 0.5}));
  for (size_t k = 0; k < all.size(); ++k) {
    SCOPED_TRACE(k);
    const zorbin::Answer prepared = model.answer(all[k]);
    const zorbin::Answer once = zorbin::answerOnce(network, zorbin::Query::probability, all[k]);
    EXPECT_NEAR(once.probability, prepared.probability, 1e-15);
    if (prepared.probability == 0.0) {
      EXPECT_THROW(zorbin::answerOnce(network, zorbin::Query::marginals, all[k], some), zorbin::Error);
      continue;
    }
    const zorbin::Answer marginals = zorbin::answerOnce(network, zorbin::Query::marginals, all[k], some);
    ASSERT_EQ(marginals.marginals.size(), prepared.marginals.size());
    for (size_t variable = 0; variable < marginals.marginals.size(); ++variable)
      for (size_t state = 0; state < 2; ++state)
        EXPECT_NEAR(marginals.marginals[variable][state], prepared.marginals[variable][state], 1e-15);
  }
}

// Networks whose numbers the plan's doubles cannot hold (a table spanning
// more than doubles do; negative entries under marginals) are answered by a
// model as by a single question, row by row.
TEST(Library, AModelAnswersWhatDoublesCannotHold) {
  const char* const networks[] = {
      "MARKOV\n3\n2 2 2\n3\n2 0 1\n2 1 2\n1 0\n4 1e300 1e-300 5e-324 1.55109e-318\n4 1e-200 1e250 3e-310 1\n2 1 "
      "1e300\n",
      "BAYES\n3\n2 3 2\n3\n1 0\n2 0 1\n3 1 0 2\n2 0.4 0.6\n6 0.5 0.5000001192092896 -1.1920929e-7 0.3 0.3 0.4\n"
      "12 0.9 0.1 0.8 0.2 1.0000001192092896 -1.1920929e-7 0.6 0.4 0.5 0.5 0.4 0.6\n"};
  for (const char* text : networks) {
    SCOPED_TRACE(text);
    const zorbin::Network network = zorbin::Network::readText(text, "uai");
    zorbin::Options elimination;
    elimination.engine = zorbin::Engine::elimination;
    const zorbin::Model model(network, zorbin::Query::marginals, elimination);
    EXPECT_EQ(model.engine(), "elimination");
    for (const zorbin::Evidence& evidence :
         {zorbin::Evidence(), zorbin::Evidence().observe(2, 1), zorbin::Evidence().weigh(0, {0.3, 2.0})}) {
      const zorbin::Answer prepared = model.answer(evidence);
      const zorbin::Answer once = zorbin::answerOnce(network, zorbin::Query::marginals, evidence, elimination);
      EXPECT_NEAR(prepared.log10Probability, once.log10Probability, 1e-12);
      ASSERT_EQ(prepared.marginals.size(), once.marginals.size());
      for (size_t variable = 0; variable < once.marginals.size(); ++variable)
        for (size_t state = 0; state < once.marginals[variable].size(); ++state)
          EXPECT_NEAR(prepared.marginals[variable][state], once.marginals[variable][state], 1e-12);
    }
  }
}

// Two models of two networks, each asked on its own thread while a third
// thread asks one of them in a batch: every answer is the one a lone call gives.
TEST(Library, ModelsAnswerOnManyThreadsAtOnce) {
  const zorbin::Network named = zorbin::Network::read(sprinklerBif);
  const zorbin::Network indexed = zorbin::Network::read(sprinklerUai);
  const zorbin::Model marginals(named, zorbin::Query::marginals);
  const zorbin::Model probability(indexed, zorbin::Query::probability);
  const std::vector<zorbin::Evidence> all = everyHardEvidence();
  std::vector<zorbin::Answer> alone;
  for (const zorbin::Evidence& evidence : all) alone.push_back(marginals.answer(evidence));

  std::vector<zorbin::Answer> onThread(all.size()), ofOther(all.size()), batch;
  std::thread first([&] {
    for (size_t k = 0; k < all.size(); ++k) onThread[k] = marginals.answer(all[k]);
  });
  std::thread second([&] {
    for (size_t k = 0; k < all.size(); ++k) ofOther[k] = probability.answer(all[k]);
  });
  std::thread third([&] { batch = marginals.answer(all, 3); });
  first.join();
  second.join();
  third.join();
  ASSERT_EQ(batch.size(), all.size());
  for (size_t k = 0; k < all.size(); ++k) {
    SCOPED_TRACE(k);
    expectSameAnswer(onThread[k], alone[k]);
    expectSameAnswer(batch[k], alone[k]);
    EXPECT_NEAR(ofOther[k].probability, alone[k].probability, 1e-15);
  }
}

// A stop flag set from another thread ends whatever call is under way with
// status 130: preparing, one answer, a batch between rows, and a counter's
// run, whose process goes with it.
TEST(Library, AStopFlagEndsTheCallUnderWay) {
  const zorbin::Network network = zorbin::Network::read(sprinklerBif);
  std::atomic<bool> stop{true};
  zorbin::Options stopped;
  stopped.stop = &stop;
  const auto expectStopped = [](const std::function<void()>& call, const char* what) {
    SCOPED_TRACE(what);
    try {
      call();
      ADD_FAILURE() << "not stopped";
    } catch (const zorbin::Error& error) {
      EXPECT_EQ(error.status(), 130) << error.what();
    }
  };
  expectStopped([&] { zorbin::Model(network, zorbin::Query::marginals, stopped); }, "preparing");
  expectStopped([&] { zorbin::answerOnce(network, zorbin::Query::marginals, {}, stopped); }, "one question");

  stop = false;
  const zorbin::Model model(network, zorbin::Query::marginals, stopped);
  const std::vector<zorbin::Evidence> rows(500000, network.evidence({{"WetGrass", "yes"}}));
  const auto start = std::chrono::steady_clock::now();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
  });
  expectStopped([&] { model.answer(rows, 2); }, "a batch");
  stopper.join();
  // Whole, the batch takes several seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  expectStopped([&] { model.answer(rows[0]); }, "one answer");

  // A counter that would count for a minute.
  const std::string counter = testing::TempDir() + "library-slow-counter";
  {
    std::ofstream script(counter);
    script << "#!/bin/sh\nsleep 60\n";
  }
  ASSERT_EQ(chmod(counter.c_str(), 0755), 0);
  stop = false;
  zorbin::Options counting = stopped;
  counting.engine = zorbin::Engine::counter;
  counting.counter = counter;
  std::thread countStopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  const auto counted = std::chrono::steady_clock::now();
  expectStopped([&] { zorbin::answerOnce(network, zorbin::Query::probability, {}, counting); }, "a counter's run");
  countStopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - counted, std::chrono::seconds(5));
  std::remove(counter.c_str());
}

// Every fault, whatever call finds it, is an Error with the message and the
// command line's exit status.
TEST(Library, FaultsAreErrorsWithTheirStatus) {
  const zorbin::Network network = zorbin::Network::read(sprinklerBif);
  const zorbin::Model model(network, zorbin::Query::marginals);
  zorbin::Options rainOnly;
  rainOnly.observable = {network.variable("Rain")};
  const zorbin::Model observingRain(network, zorbin::Query::probability, rainOnly);
  zorbin::Options tiny;
  tiny.engine = zorbin::Engine::elimination;
  tiny.tableLimit = 1;
  zorbin::Options noCompiler;
  noCompiler.engine = zorbin::Engine::circuit;
  noCompiler.compiler = "/nonexistent/compiler";
  const struct {
    const char* what;
    std::function<void()> call;
    int status;
    const char* message;
  } cases[] = {
      {"a missing file", [] { zorbin::Network::read("/nonexistent/net.bif"); }, 1, "cannot open"},
      {"a malformed network",
       [] { zorbin::Network::read(std::string(ZORBIN_SOURCE_DIR) + "/tests/malformed/bif-cycle.bif"); }, 3,
       "bif-cycle.bif:"},
      {"an unknown format", [] { zorbin::Network::read(sprinklerBif, "dne"); }, 2, "unknown network format"},
      {"an unknown variable", [&] { network.variable("Fog"); }, 3, "'Fog', which names no variable"},
      {"an unknown state",
       [&] {
         network.evidence({{"Rain", "maybe"}});
       },
       3, "its states are 'no', 'yes'"},
      {"an index of no variable", [&] { network.states(4); }, 3, "variables are 0..3"},
      {"asked about no variable",
       [&] {
         zorbin::Options options;
         options.variables = {7};
         zorbin::Model(network, zorbin::Query::marginals, options);
       },
       3, "lists 7"},
      {"a state beyond the domain", [&] { model.answer(zorbin::Evidence().observe(0, 2)); }, 3, "no state 2"},
      {"a variable observed twice", [&] { model.answer(zorbin::Evidence().observe(0, 1).observe(0, 1)); }, 3, "twice"},
      {"a likelihood of the wrong size", [&] { model.answer(zorbin::Evidence().weigh(0, {1.0})); }, 3,
       "1 weights for 2 states"},
      {"a negative weight",
       [&] {
         model.answer(zorbin::Evidence().weigh(0, {1.0, -0.5}));
       },
       3, "not negative"},
      {"an infinite weight",
       [&] {
         model.answer(zorbin::Evidence().weigh(0, {1.0, HUGE_VAL}));
       },
       3, "finite"},
      {"evidence the model was not prepared for",
       [&] {
         observingRain.answer(network.evidence({{"WetGrass", "yes"}}));
       },
       3, "not prepared to observe"},
      {"a batch with one bad row",
       [&] {
         model.answer(std::vector<zorbin::Evidence>{zorbin::Evidence(), zorbin::Evidence().observe(9, 0)}, 2);
       },
       3, "no variable 9"},
      {"elimination within tables of 1 entry", [&] { zorbin::Model(network, zorbin::Query::marginals, tiny); }, 5,
       "elimination cannot answer"},
      {"no compiler", [&] { zorbin::Model(network, zorbin::Query::marginals, noCompiler); }, 5, "compiler"},
      {"an explanation under a likelihood",
       [&] {
         zorbin::explain(network, zorbin::Evidence().weigh(0, {1.0, 0.5}));
       },
       3, "observed states only"},
      {"an explanation by the circuit", [&] { zorbin::explain(network, zorbin::Evidence(), noCompiler); }, 2,
       "a count or a circuit gives none"},
      {"marginal MAP by the solver",
       [&] {
         zorbin::Options solver;
         solver.engine = zorbin::Engine::solver;
         solver.variables = {2};
         zorbin::explain(network, zorbin::Evidence(), solver);
       },
       2, "most probable explanation only"},
      {"marginals by the solver",
       [&] {
         zorbin::Options solver;
         solver.engine = zorbin::Engine::solver;
         zorbin::Model(network, zorbin::Query::marginals, solver);
       },
       2, "most probable explanation only"},
      {"an explanation of impossible evidence",
       [&] {
         zorbin::explain(network, network.evidence({{"Sprinkler", "off"}, {"Rain", "no"}, {"WetGrass", "yes"}}));
       },
       3, "has probability 0"},
  };
  for (const auto& fault : cases) {
    SCOPED_TRACE(fault.what);
    try {
      fault.call();
      ADD_FAILURE() << "no error";
    } catch (const zorbin::Error& error) {
      EXPECT_EQ(error.status(), fault.status);
      EXPECT_NE(std::string(error.what()).find(fault.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
