#include "write/AnswerRows.h"

namespace {

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

std::vector<std::string> marginalColumns(const zorbin::Network& network, const std::vector<int>& variables) {
  std::vector<std::string> columns;
  for (int variable : variables)
    for (const std::string& state : network.states(variable)) columns.push_back(network.name(variable) + "=" + state);
  return columns;
}

NamedAnswer namedAnswer(const zorbin::Network& network, const zorbin::Model& model, bool marginals,
                        const zorbin::Evidence& evidence, const zorbin::Answer& answer) {
  NamedAnswer named;
  for (const zorbin::Evidence::Finding& finding : evidence.findings())
    named.evidence.push_back({network.name(finding.variable),
                              finding.state >= 0 ? network.states(finding.variable)[finding.state] : "",
                              finding.weights});
  named.engine = model.engine();
  named.probabilityText = answer.probabilityText;
  named.log10Probability = answer.log10Probability;
  named.marginalsAsked = marginals;
  for (size_t k = 0; k < answer.marginals.size(); ++k) {
    const int variable = model.variables()[k];
    const std::vector<std::string> states = network.states(variable);
    NamedAnswer::Marginal& marginal = named.marginals.emplace_back();
    marginal.variable = network.name(variable);
    for (size_t state = 0; state < states.size(); ++state)
      marginal.states.emplace_back(states[state], answer.marginals[k][state]);
  }
  return named;
}

void writeAnswerRows(const std::vector<std::string>& marginalColumns, const std::vector<zorbin::Answer>& answers,
                     OutputFile& output) {
  output.text("row,pr,log10_pr");
  for (const std::string& column : marginalColumns) {
    output.character(',');
    output.text(csvField(column).c_str());
  }
  output.character('\n');
  for (size_t row = 0; row < answers.size(); ++row) {
    const zorbin::Answer& answer = answers[row];
    output.integer(static_cast<long long>(row) + 1);
    output.character(',');
    output.text(answer.probabilityText.c_str());
    output.character(',');
    output.text(shortestWeight(answer.log10Probability).c_str());
    size_t written = 0;
    for (const std::vector<double>& marginal : answer.marginals)
      for (double p : marginal) {
        output.character(',');
        output.text(shortestWeight(p).c_str());
        ++written;
      }
    for (; written < marginalColumns.size(); ++written) output.character(',');
    output.character('\n');
  }
}
