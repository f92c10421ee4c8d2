#include "write/JsonAnswer.h"

#include <cmath>
#include <cstdio>

#include "write/OutputFile.h"

namespace {

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + '"';
}

std::string jsonNumber(double value) { return std::isfinite(value) ? shortestWeight(value) : "null"; }

}  // namespace

std::string jsonAnswer(const NamedAnswer& answer) {
  std::string json = "{\"evidence\": {";
  for (size_t k = 0; k < answer.evidence.size(); ++k) {
    const NamedAnswer::Finding& finding = answer.evidence[k];
    json += (k == 0 ? "" : ", ") + jsonString(finding.variable) + ": ";
    if (!finding.state.empty() || finding.weights.empty()) {
      json += jsonString(finding.state);
      continue;
    }
    json += "[";
    for (size_t w = 0; w < finding.weights.size(); ++w) json += (w == 0 ? "" : ", ") + jsonNumber(finding.weights[w]);
    json += "]";
  }
  json += "}, \"engine\": " + jsonString(answer.engine) + ", \"pr\": " + answer.probabilityText +
          ", \"log10_pr\": " + jsonNumber(answer.log10Probability);
  if (answer.explanationKind != nullptr) {
    json += ", \"" + std::string(answer.explanationKind) + "\": {";
    for (size_t k = 0; k < answer.explanation.size(); ++k)
      json += (k == 0 ? "" : ", ") + jsonString(answer.explanation[k].first) + ": " +
              jsonString(answer.explanation[k].second);
    return json + "}}";
  }
  if (!answer.marginalsAsked) return json + "}";
  json += ", \"marginals\": {";
  for (size_t k = 0; k < answer.marginals.size(); ++k) {
    const NamedAnswer::Marginal& marginal = answer.marginals[k];
    json += (k == 0 ? "" : ", ") + jsonString(marginal.variable) + ": {";
    for (size_t s = 0; s < marginal.states.size(); ++s)
      json += (s == 0 ? "" : ", ") + jsonString(marginal.states[s].first) + ": " + jsonNumber(marginal.states[s].second);
    json += "}";
  }
  return json + "}}";
}

std::string jsonAnswers(const std::vector<NamedAnswer>& answers) {
  std::string json = "[";
  for (size_t k = 0; k < answers.size(); ++k) json += (k == 0 ? "\n" : ",\n") + jsonAnswer(answers[k]);
  return json + "\n]\n";
}
