#include "read/EvidenceRows.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "Error.h"
#include "read/Observations.h"

namespace {

struct Field {
  std::string text;
  long long offset = 0;  // of its first character
  bool quoted = false;
};

bool isBlank(int c) { return c == ' ' || c == '\t'; }

// The fields of the rows of a CSV stream, row by row.
class FieldReader {
 public:
  explicit FieldReader(StreamBuffer& in) : in(in) {}

  // The next row into `fields`, and the empty lines before it into
  // `emptyLines`; false at the end, where empty lines end the file.
  bool row(std::vector<Field>& fields, size_t& emptyLines) {
    fields.clear();
    emptyLines = 0;
    for (;;) {
      if (*in == '\r') ++in;
      if (*in != '\n') break;
      ++emptyLines;
      ++in;
    }
    if (*in == endOfInput) return false;
    rowOffset = in.offset();
    for (;;) {
      fields.push_back(field());
      if (*in == ',') {
        ++in;
        continue;
      }
      if (*in == '\r') ++in;
      if (*in == '\n') {
        ++in;
        return true;
      }
      if (*in == endOfInput) return true;
      failAt(in.offset(), "PARSE ERROR! A CSV field goes on after its closing quote");
    }
  }

  long long rowStart() const { return rowOffset; }

 private:
  StreamBuffer& in;
  long long rowOffset = 0;

  Field field() {
    Field field;
    while (isBlank(*in)) ++in;
    field.offset = in.offset();
    if (*in != '"') {
      while (*in != ',' && *in != '\n' && *in != '\r' && *in != endOfInput) {
        field.text.push_back(static_cast<char>(*in));
        ++in;
      }
      while (!field.text.empty() && isBlank(static_cast<unsigned char>(field.text.back()))) field.text.pop_back();
      return field;
    }
    field.quoted = true;
    ++in;
    for (;;) {
      if (*in == endOfInput) failAt(field.offset, "PARSE ERROR! A CSV field's quote is never closed");
      if (*in == '"') {
        ++in;
        if (*in != '"') break;
      }
      field.text.push_back(static_cast<char>(*in));
      ++in;
    }
    while (isBlank(*in)) ++in;
    return field;
  }
};

bool leavesUnobserved(const Field& cell) {
  return !cell.quoted && (cell.text.empty() || cell.text == "?" || cell.text == "NA" || cell.text == "*");
}

// The weights of a likelihood cell, "0.2;0.8", for a variable of `states` states.
std::vector<double> likelihood(const Field& cell, const Problem& problem, int variable) {
  std::vector<double> weights;
  size_t start = 0;
  for (;;) {
    const size_t end = cell.text.find(';', start);
    std::string word = cell.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t first = word.find_first_not_of(" \t"), last = word.find_last_not_of(" \t");
    word = first == std::string::npos ? "" : word.substr(first, last - first + 1);
    char* stop = nullptr;
    const double weight = std::strtod(word.c_str(), &stop);
    if (word.empty() || *stop != '\0' || !(weight >= 0.0) || std::isinf(weight))
      failAt(cell.offset + static_cast<long long>(start),
             "PARSE ERROR! The likelihood of '%s' weighs a state '%s': weights are finite numbers, not negative",
             problem.variableName(variable).c_str(), word.c_str());
    weights.push_back(weight);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const size_t states = static_cast<size_t>(problem.variables[variable].domainSize);
  if (weights.size() != states)
    failAt(cell.offset, "PARSE ERROR! The likelihood of '%s' gives %zu weights for its %zu states",
           problem.variableName(variable).c_str(), weights.size(), states);
  return weights;
}

}  // namespace

EvidenceRows parseEvidenceRows(StreamBuffer& in, const Problem& problem) {
  in.skipByteOrderMark();
  FieldReader reader(in);
  const NetworkNames names(problem);
  EvidenceRows rows;
  std::vector<Field> fields;
  size_t emptyLines = 0;
  if (!reader.row(fields, emptyLines)) failAt(in.offset(), "PARSE ERROR! The evidence rows hold no header row of variables");
  std::vector<char> named(problem.variables.size(), 0);
  for (const Field& field : fields) {
    const int variable = names.variable(field.text, field.offset, "");
    if (named[variable]) failAt(field.offset, "PARSE ERROR! The header names '%s' twice", field.text.c_str());
    named[variable] = 1;
    rows.columns.push_back(variable);
  }
  while (reader.row(fields, emptyLines)) {
    // An empty line observes nothing, like a row of empty cells.
    rows.rows.resize(rows.rows.size() + emptyLines);
    if (fields.size() != rows.columns.size())
      failAt(reader.rowStart(), "PARSE ERROR! A row of %zu cell%s, where the header names %zu variable%s",
             fields.size(), fields.size() == 1 ? "" : "s", rows.columns.size(), rows.columns.size() == 1 ? "" : "s");
    std::vector<EvidenceCell>& row = rows.rows.emplace_back();
    for (size_t column = 0; column < fields.size(); ++column) {
      const Field& cell = fields[column];
      const int variable = rows.columns[column];
      if (leavesUnobserved(cell)) {
        if (!cell.text.empty() && names.findState(variable, cell.text) >= 0)
          rows.warnings.add(InputWarnings::unobservedState, cell.offset,
                            "a bare " + cell.text + " leaves '" + problem.variableName(variable) +
                                "' unobserved, though it has a state '" + cell.text + "' (\"" + cell.text +
                                "\" in quotes observes it)");
        continue;
      }
      if (cell.text.find(';') != std::string::npos)
        row.push_back({variable, -1, likelihood(cell, problem, variable)});
      else
        row.push_back({variable, names.state(variable, cell.text, cell.offset, ""), {}});
    }
  }
  return rows;
}
