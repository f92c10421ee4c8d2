// The library's network: one read through the reading stage, its names, and
// evidence by name or by index checked against it. What the stage read
// stays unchanged, shared by every model prepared from it.
#include <cmath>
#include <memory>

#include "Progress.h"
#include "library/Failures.h"
#include "model/Problem.h"
#include "read/NetworkFormat.h"
#include "read/Observations.h"
#include "read/Reader.h"
#include "write/Report.h"
#include "zorbin/zorbin.h"

namespace zorbin {

namespace {

// An empty name leaves the format to be recognised. The callers evaluate this within
// asLibraryCall, so that an unknown name reaches them as an Error.
NetworkFormat formatNamed(const std::string& name) {
  if (name.empty()) return NetworkFormat::recognise;
  for (const NetworkFormat format : formatsRead)
    if (name == formatName(format)) return format;
  fail(ExitStatus::usageError, "zorbin: unknown network format '%s' (expected uai, bif, net, xmlbif, dsl or xdsl)",
       name.c_str());
}

// Handed to the name lookups together with -1, as these names come from the caller and not from a
// file.
const char* const nowhere = "";

}  // namespace

// Nothing is checked here, since an Evidence knows no network; ids and states are checked when a
// question is asked with it.
Evidence& Evidence::observe(int variable, int state) {
  given.push_back({variable, state, {}});
  return *this;
}

// The state -1 marks the finding as a likelihood: later code tests for state >= 0 before it reads
// a state.
Evidence& Evidence::weigh(int variable, std::vector<double> weights) {
  given.push_back({variable, -1, std::move(weights)});
  return *this;
}

Network Network::read(const std::string& path, const std::string& format) {
  return asLibraryCall([&] {
    auto problem = std::make_shared<Problem>();
    Progress quiet(false, std::chrono::milliseconds(0));
    readNetwork(path.c_str(), formatNamed(format), *problem, quiet);
    // Until here the problem is filled through a mutable pointer; the Network then holds it as
    // const, which lets models share it.
    return Network(std::move(problem));
  });
}

Network Network::readText(const std::string& bytes, const std::string& format) {
  return asLibraryCall([&] {
    auto problem = std::make_shared<Problem>();
    Progress quiet(false, std::chrono::milliseconds(0));
    readNetworkText(bytes, "<text>", formatNamed(format), *problem, quiet);
    return Network(std::move(problem));
  });
}

int Network::variableCount() const { return static_cast<int>(problem->variables.size()); }

// Throws an Error itself, so it also works in callers that do not go through asLibraryCall, and it
// must precede any indexing by the id.
void Network::checkVariable(int variable) const {
  if (variable < 0 || variable >= variableCount())
    throw Error(static_cast<int>(ExitStatus::parseError), "zorbin: there is no variable " + std::to_string(variable) +
                                                              " (variables are 0.." +
                                                              std::to_string(variableCount() - 1) + ")");
}

std::string Network::name(int variable) const {
  checkVariable(variable);
  return problem->variableName(variable);
}

std::vector<std::string> Network::states(int variable) const {
  checkVariable(variable);
  std::vector<std::string> names;
  for (int state = 0; state < problem->variables[variable].domainSize; ++state)
    names.push_back(problem->stateName(variable, state));
  return names;
}

// Builds the names for one lookup, whereas evidence() uses one NetworkNames for its whole list.
int Network::variable(const std::string& name) const {
  return asLibraryCall([&] { return NetworkNames(*problem).variable(name, -1, nowhere); });
}

int Network::state(int variable, const std::string& name) const {
  checkVariable(variable);
  return asLibraryCall([&] { return NetworkNames(*problem).state(variable, name, -1, nowhere); });
}

Evidence Network::evidence(const std::vector<std::pair<std::string, std::string>>& observed) const {
  return asLibraryCall([&] {
    const NetworkNames names(*problem);
    Evidence evidence;
    for (const auto& [variableName, stateName] : observed) {
      // The variable is resolved first because a state name has meaning only within its variable.
      // A variable named twice passes here and is refused when the evidence is used.
      const int variable = names.variable(variableName, -1, nowhere);
      evidence.observe(variable, names.state(variable, stateName, -1, nowhere));
    }
    return evidence;
  });
}

EvidenceTable Network::readEvidenceRows(const std::string& path) const {
  return asLibraryCall([&] {
    Progress quiet(false, std::chrono::milliseconds(0));
    // The leading :: is needed, as the member of the same name would otherwise hide the reading
    // stage's function.
    const EvidenceRows read = ::readEvidenceRows(path.c_str(), *problem, quiet);
    EvidenceTable table;
    table.columns = read.columns;
    table.warnings = warningLines(path.c_str(), read.warnings);
    table.rows.reserve(read.rows.size());
    for (const std::vector<EvidenceCell>& row : read.rows) {
      // The reference is used only until the next row is added. A row without cells still gets its
      // empty Evidence, which keeps the rows in step with those read.
      Evidence& evidence = table.rows.emplace_back();
      for (const EvidenceCell& cell : row) {
        if (cell.state >= 0)
          evidence.observe(cell.variable, cell.state);
        else
          evidence.weigh(cell.variable, cell.weights);
      }
    }
    return table;
  });
}

}  // namespace zorbin
