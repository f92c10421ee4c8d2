#include "query/Answer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

// The variables an explanation gives: every one for mpe, those named for map.
std::vector<int> explained(const QueryAnswer& answer) {
  if (answer.kind == QueryKind::marginalMap) return answer.variables;
  std::vector<int> every(answer.explanation.size());
  for (size_t variable = 0; variable < every.size(); ++variable) every[variable] = static_cast<int>(variable);
  return every;
}

// log10 of a non-zero value's magnitude, in long double: its binary
// exponent, up to 2^63, keeps the digits the decimal mantissa needs.
long double wideLog10(const ScaledProduct& value) {
  return std::log10(static_cast<long double>(std::fabs(value.mantissa()))) +
         static_cast<long double>(value.exponent()) * std::log10(2.0L);
}

}  // namespace

double log10Of(const ScaledProduct& value) {
  return value.isZero() ? -HUGE_VAL : static_cast<double>(wideLog10(value));
}

std::string probabilityText(const ScaledProduct& value) {
  if (value.isZero()) return "0";
  if (value.exponent() > DBL_MIN_EXP && value.exponent() <= DBL_MAX_EXP) return shortestWeight(value.toDouble());
  const long double log10 = wideLog10(value);
  long double decade = std::floor(log10);
  long double mantissa = std::pow(10.0L, log10 - decade);
  if (mantissa >= 9.9999999999999995L) {  // rounds up to 10
    mantissa /= 10;
    decade += 1;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%s%.15Lfe%lld", value.mantissa() < 0 ? "-" : "", mantissa,
                static_cast<long long>(decade));
  return text;
}

void printAnswer(const QueryAnswer& answer, const Problem& problem, const std::vector<int>& order) {
  if (answer.kind == QueryKind::mostProbable || answer.kind == QueryKind::marginalMap) {
    const bool map = answer.kind == QueryKind::marginalMap;
    const std::vector<int> shown = explained(answer);
    std::printf("%s:", map ? "MAP" : "MPE");
    for (size_t k = 0; k < shown.size(); ++k)
      std::printf("%s %s = %s", k == 0 ? "" : ",", problem.variableName(shown[k]).c_str(),
                  problem.stateName(shown[k], answer.explanation[static_cast<size_t>(shown[k])]).c_str());
    std::printf("\nP(%s, evidence) = %s  (log10 %s)\n", map ? "q" : "x",
                probabilityText(answer.evidenceProbability).c_str(),
                shortestWeight(log10Of(answer.evidenceProbability)).c_str());
    return;
  }
  std::printf("P(evidence) = %s  (log10 %s)\n", probabilityText(answer.evidenceProbability).c_str(),
              shortestWeight(log10Of(answer.evidenceProbability)).c_str());
  for (const int variable : order) {
    const size_t k = static_cast<size_t>(std::find(answer.variables.begin(), answer.variables.end(), variable) -
                                         answer.variables.begin());
    if (k == answer.variables.size()) continue;
    std::printf("P(%s | evidence):", problem.variableName(variable).c_str());
    const std::vector<double>& marginal = answer.marginals[k];
    for (size_t state = 0; state < marginal.size(); ++state)
      std::printf("%s %s = %s", state == 0 ? "" : ",", problem.stateName(variable, static_cast<int>(state)).c_str(),
                  shortestWeight(marginal[state]).c_str());
    std::putchar('\n');
  }
}

NamedAnswer namedAnswer(const QueryAnswer& answer, const Problem& problem,
                        const std::vector<Problem::Observation>& evidence) {
  NamedAnswer named;
  for (const Problem::Observation& observation : evidence)
    named.evidence.push_back(
        {problem.variableName(observation.variable), problem.stateName(observation.variable, observation.value), {}});
  named.engine = answer.engine;
  named.probabilityText = probabilityText(answer.evidenceProbability);
  named.log10Probability = log10Of(answer.evidenceProbability);
  named.marginalsAsked = answer.kind == QueryKind::marginals;
  if (answer.kind == QueryKind::mostProbable || answer.kind == QueryKind::marginalMap) {
    named.explanationKind = answer.kind == QueryKind::marginalMap ? "map" : "mpe";
    for (int variable : explained(answer))
      named.explanation.emplace_back(problem.variableName(variable),
                                     problem.stateName(variable, answer.explanation[static_cast<size_t>(variable)]));
    return named;
  }
  for (size_t k = 0; k < answer.variables.size(); ++k) {
    const int variable = answer.variables[k];
    NamedAnswer::Marginal& marginal = named.marginals.emplace_back();
    marginal.variable = problem.variableName(variable);
    for (size_t state = 0; state < answer.marginals[k].size(); ++state)
      marginal.states.emplace_back(problem.stateName(variable, static_cast<int>(state)), answer.marginals[k][state]);
  }
  return named;
}

void writeResultFile(const QueryAnswer& answer, OutputFile& output) {
  if (answer.kind == QueryKind::mostProbable || answer.kind == QueryKind::marginalMap) {
    const std::vector<int> shown = explained(answer);
    output.text(answer.kind == QueryKind::marginalMap ? "MAP\n" : "MPE\n");
    output.integer(static_cast<long long>(shown.size()));
    for (int variable : shown) {
      output.character(' ');
      output.integer(answer.explanation[static_cast<size_t>(variable)]);
    }
    output.character('\n');
    return;
  }
  if (answer.kind == QueryKind::evidenceProbability) {
    output.text("PR\n");
    output.text(shortestWeight(log10Of(answer.evidenceProbability)).c_str());
    output.character('\n');
    return;
  }
  output.text("MAR\n");
  output.integer(static_cast<long long>(answer.variables.size()));
  for (const std::vector<double>& marginal : answer.marginals) {
    output.character(' ');
    output.integer(static_cast<long long>(marginal.size()));
    for (double p : marginal) {
      output.character(' ');
      output.text(shortestWeight(p).c_str());
    }
  }
  output.character('\n');
}
