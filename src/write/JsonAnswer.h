// JsonAnswer: a query's answer with the network's names, as JSON, for a
// program that wants names without parsing text:
//   {"evidence": {"WetGrass": "yes", "Rain": [0.2, 0.8]}, "engine": "elimination",
//    "pr": 0.6471, "log10_pr": -0.1890286, "marginals": {"Rain": {"no": 0.29, "yes": 0.71}}}
// An explanation (mpe, map) gives its states by name instead of marginals,
// "mpe": {"Rain": "yes", ...} or "map": {...}, its probability as "pr".
// Soft evidence is its list of weights. Numbers read back as the doubles
// computed; P(e) beyond the range of double is written with its own
// exponent (a JSON number all the same), the log10 of 0 as null, and the
// marginals of evidence of probability 0 as an empty object.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct NamedAnswer {
  struct Finding {
    std::string variable;
    std::string state;            // the state observed; empty for a likelihood
    std::vector<double> weights;  // the likelihood's
  };
  struct Marginal {
    std::string variable;
    std::vector<std::pair<std::string, double>> states;
  };
  std::vector<Finding> evidence;
  std::string engine;
  std::string probabilityText;  // P(e), as the answer for people gives it
  double log10Probability = 0.0;
  bool marginalsAsked = false;
  std::vector<Marginal> marginals;  // none when the evidence has probability 0
  const char* explanationKind = nullptr;  // "mpe" or "map" for an explanation, whose probability is P(x or q, e)
  std::vector<std::pair<std::string, std::string>> explanation;  // each variable's state, in the answer's order
};

// The answer as one JSON object, without a line end.
std::string jsonAnswer(const NamedAnswer& answer);

// A JSON array of the answers, one per line, and a line end.
std::string jsonAnswers(const std::vector<NamedAnswer>& answers);
