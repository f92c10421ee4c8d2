#include "write/NameList.h"

namespace {

// Writes `name` bare, or in double quotes where a reader would otherwise
// split it or miss it: when it is empty or holds a blank, a comma, '=', '#'
// or a quote. Inside quotes '"' and '\' follow a backslash, as BIF and Hugin
// NET quote names and as -observe and the named evidence layout read them.
void writeName(const std::string& name, OutputFile& output) {
  if (!name.empty() && name.find_first_of(" \t\n\v\f\r,=#\"") == std::string::npos) {
    output.text(name.c_str());
    return;
  }
  output.character('"');
  for (const char c : name) {
    if (c == '"' || c == '\\') output.character('\\');
    output.character(c);
  }
  output.character('"');
}

}  // namespace

void writeNameList(const Problem& problem, OutputFile& output) {
  const int variables = static_cast<int>(problem.variables.size());
  for (int variable = 0; variable < variables; ++variable) {
    output.integer(variable);
    output.character(' ');
    writeName(problem.variableName(variable), output);
    for (int state = 0; state < problem.variables[variable].domainSize; ++state) {
      output.character(' ');
      writeName(problem.stateName(variable, state), output);
    }
    output.character('\n');
  }
}
