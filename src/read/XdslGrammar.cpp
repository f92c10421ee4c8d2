#include "read/XdslGrammar.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Error.h"

namespace {

bool named(const char* name, const char* expected) { return std::strcmp(name, expected) == 0; }

// What an element is to this format; `other` and whatever it holds are skipped.
enum class Role { smile, nodes, node, parents, probabilities, resultingStates, other };

// A cpt or deterministic node, kept until its parents are declared (a parent
// may come after its child).
struct Node {
  int variable = -1;
  std::string id;
  std::vector<std::string> states;
  std::vector<WordSplitter::Word> parents;
  long long parentsOffset = -1;
  std::vector<double> probabilities;
  long long probabilitiesOffset = -1;
  std::vector<WordSplitter::Word> resultingStates;
  long long resultingOffset = -1;
  long long offset = -1;
};

// A required attribute, not empty.
std::string attribute(const char* element, const char** attributes, const char* name, long long offset) {
  const char* value = findAttribute(attributes, name);
  if (value == nullptr || *value == '\0') failAt(offset, "PARSE ERROR! <%s> without %s", element, name);
  return value;
}

class XdslReader : public XmlHandler {
 public:
  explicit XdslReader(NamedNetwork& network) : network(network) {}

  void open(const char* name, const char** attributes, long long offset) override {
    openElements.push_back({roleOf(name, attributes, offset), name, offset});
  }

  void text(std::string_view characters, long long offset) override {
    const Role role = openElements.back().role;
    if (role == Role::probabilities) numbers.feed(characters, offset);
    if (role == Role::parents || role == Role::resultingStates) words.feed(characters, offset);
  }

  void textBreak() override {
    numbers.cut();
    words.cut();
  }

  void close() override {
    const Role role = openElements.back().role;
    openElements.pop_back();
    switch (role) {
      case Role::parents:
        words.cut();
        node.parents = std::move(words.words());
        break;
      case Role::resultingStates:
        words.cut();
        node.resultingStates = std::move(words.words());
        break;
      case Role::probabilities:
        numbers.cut();
        node.probabilities = std::move(numbers.numbers());
        break;
      case Role::node:
        endNode();
        break;
      default:
        break;
    }
  }

  // Once the whole file is read: every table, then the checks of the whole.
  void finish(long long size) {
    if (nodesOffset < 0) failAt(rootOffset, "PARSE ERROR! <smile> has no <nodes>");
    for (Node& pending : nodes) {
      giveTable(pending);
      pending = {};
    }
    network.finish(size);
  }

 private:
  Role roleOf(const char* name, const char** attributes, long long offset) {
    if (openElements.empty()) {
      if (!named(name, "smile"))
        failAt(offset, "PARSE ERROR! The root element is <%s>, where XDSL has <smile>", name);
      rootOffset = offset;
      return Role::smile;
    }
    const Role parent = openElements.back().role;
    switch (parent) {
      case Role::smile:
        if (named(name, "dynamic")) refuseAt(offset, "A dynamic Bayesian network (<dynamic>) is not translated");
        if (!named(name, "nodes")) return Role::other;
        if (nodesOffset >= 0) failAt(offset, "PARSE ERROR! <smile> has a second <nodes>");
        nodesOffset = offset;
        return Role::nodes;
      case Role::nodes:
        if (!named(name, "cpt") && !named(name, "deterministic")) {
          const char* id = findAttribute(attributes, "id");
          refuseAt(offset, "Node '%s' is %s %s node: only cpt and deterministic nodes are translated",
                   id != nullptr ? id : "", indefiniteArticle(name), name);
        }
        node = {};
        node.id = attribute(name, attributes, "id", offset);
        node.offset = offset;
        return Role::node;
      case Role::node:
        if (named(name, "state")) {
          node.states.push_back(attribute(name, attributes, "id", offset));
          return Role::other;
        }
        if (named(name, "parents")) return startWords(Role::parents, node.parentsOffset, name, offset);
        if (named(name, "resultingstates"))
          return startWords(Role::resultingStates, node.resultingOffset, name, offset);
        if (!named(name, "probabilities")) return Role::other;
        onlyOne(node.probabilitiesOffset, name, offset);
        numbers = {};
        return Role::probabilities;
      case Role::parents:
      case Role::probabilities:
      case Role::resultingStates:
        elementInText(name, openElements.back().name, offset);
      default:
        return Role::other;
    }
  }

  // Records the offset of a node's child that may come once, failing on a second.
  void onlyOne(long long& seen, const char* name, long long offset) const {
    if (seen >= 0) failAt(offset, "PARSE ERROR! Node '%s' has a second <%s>", node.id.c_str(), name);
    seen = offset;
  }

  Role startWords(Role role, long long& seen, const char* name, long long offset) {
    onlyOne(seen, name, offset);
    words = {};
    return role;
  }

  void endNode() {
    const char* id = node.id.c_str();
    if (node.probabilitiesOffset >= 0 && node.resultingOffset >= 0)
      failAt(node.resultingOffset, "PARSE ERROR! Node '%s' has both <probabilities> and <resultingstates>", id);
    if (node.probabilitiesOffset < 0 && node.resultingOffset < 0)
      failAt(node.offset, "PARSE ERROR! Node '%s' has no <probabilities>", id);
    node.variable = network.addVariable(node.id, std::move(node.states), node.offset);
    // A table whose parents are all declared is built at once, so that the
    // numbers of only the others wait for the end of the file.
    if (std::all_of(node.parents.begin(), node.parents.end(),
                    [this](const WordSplitter::Word& parent) { return network.find(parent.text) >= 0; }))
      giveTable(node);
    else
      nodes.push_back(std::move(node));
  }

  // Gives the network a node's table, failing on a parent not declared.
  void giveTable(Node& pending) {
    std::vector<int> parents;
    for (const WordSplitter::Word& parent : pending.parents)
      parents.push_back(network.variable(parent.text, parent.offset));
    if (pending.probabilitiesOffset >= 0) {
      network.setTable(pending.variable, std::move(parents), std::move(pending.probabilities),
                       pending.probabilitiesOffset);
    } else {
      std::vector<double> entries = deterministicTable(pending, parents);
      network.setTable(pending.variable, std::move(parents), std::move(entries), pending.resultingOffset);
    }
  }

  // The table of a deterministic node: probability 1 on the state named for
  // each assignment of the parents.
  std::vector<double> deterministicTable(const Node& pending, const std::vector<int>& parents) const {
    const int variable = pending.variable;
    const long long offset = pending.resultingOffset;
    const long long width = static_cast<long long>(network.states(variable).size());
    const long long rows = network.tableSize(variable, parents, offset) / width;
    const std::vector<WordSplitter::Word>& words = pending.resultingStates;
    if (static_cast<long long>(words.size()) != rows)
      failAt(offset, "PARSE ERROR! Node '%s' needs %lld resulting states, %zu given", pending.id.c_str(), rows,
             words.size());
    std::vector<double> entries(static_cast<size_t>(rows * width), 0.0);
    for (long long row = 0; row < rows; ++row) {
      const WordSplitter::Word& word = words[static_cast<size_t>(row)];
      entries[static_cast<size_t>(row * width + network.state(variable, word.text, word.offset))] = 1.0;
    }
    return entries;
  }

  NamedNetwork& network;
  std::vector<OpenElement<Role>> openElements;
  long long rootOffset = 0;
  long long nodesOffset = -1;
  Node node;
  WordList words;
  NumberList numbers;
  std::vector<Node> nodes;
};

}  // namespace

void parseXdsl(const BlockSource& source, NamedNetwork& network) {
  XdslReader reader(network);
  const long long size = readXml(source, reader);
  reader.finish(size);
}
