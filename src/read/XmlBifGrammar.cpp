#include "read/XmlBifGrammar.h"

#include <strings.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "Error.h"

namespace {

bool named(const char* name, const char* expected) { return strcasecmp(name, expected) == 0; }

// What an element is to this format; `other` and whatever it holds are skipped.
enum class Role { bif, network, variable, definition, variableName, outcome, forName, given, table, other };

bool holdsName(Role role) {
  return role == Role::variableName || role == Role::outcome || role == Role::forName || role == Role::given;
}

// A name with the offset of its element.
struct Placed {
  std::string name;
  long long offset = -1;
};

struct Variable {
  Placed name;
  std::vector<std::string> states;
  std::string type;
  long long offset = -1;
};

// A <DEFINITION>, kept until the variables it names are declared (a
// definition may come before them).
struct Definition {
  Placed child;
  std::vector<Placed> parents;
  std::vector<double> entries;
  long long tableOffset = -1;
  long long secondTableOffset = -1;
  long long offset = -1;
};

class XmlBifReader : public XmlHandler {
 public:
  explicit XmlBifReader(NamedNetwork& network) : network(network) {}

  void open(const char* name, const char** attributes, long long offset) override {
    openElements.push_back({roleOf(name, attributes, offset), name, offset});
  }

  void text(std::string_view characters, long long offset) override {
    const Role role = openElements.back().role;
    if (holdsName(role)) nameText.append(characters);
    if (role == Role::table) numbers.feed(characters, offset);
  }

  void textBreak() override {
    if (openElements.back().role == Role::table) numbers.cut();
  }

  void close() override {
    const OpenElement<Role> element = std::move(openElements.back());
    openElements.pop_back();
    switch (element.role) {
      case Role::variableName:
        variable.name = {nameOf(element), element.offset};
        break;
      case Role::outcome:
        variable.states.push_back(nameOf(element));
        break;
      case Role::forName:
        definition.child = {nameOf(element), element.offset};
        break;
      case Role::given:
        definition.parents.push_back({nameOf(element), element.offset});
        break;
      case Role::table:
        numbers.cut();
        definition.entries = std::move(numbers.numbers());
        definition.tableOffset = element.offset;
        break;
      case Role::variable:
        declare();
        break;
      case Role::definition:
        endDefinition();
        break;
      default:
        break;
    }
  }

  // Once the whole file is read: every table, then the checks of the whole.
  void finish(long long size) {
    if (!sawNetwork) failAt(rootOffset, "PARSE ERROR! <BIF> has no <NETWORK>");
    for (Definition& pending : definitions) {
      giveTable(pending);
      pending = {};
    }
    network.finish(size);
  }

 private:
  Role roleOf(const char* name, const char** attributes, long long offset) {
    if (openElements.empty()) {
      if (!named(name, "BIF")) failAt(offset, "PARSE ERROR! The root element is <%s>, where XMLBIF has <BIF>", name);
      rootOffset = offset;
      return Role::bif;
    }
    const Role parent = openElements.back().role;
    if (holdsName(parent) || parent == Role::table) elementInText(name, openElements.back().name, offset);
    switch (parent) {
      case Role::bif:
        if (!named(name, "NETWORK")) return Role::other;
        if (sawNetwork) failAt(offset, "PARSE ERROR! <BIF> has a second <NETWORK>");
        sawNetwork = true;
        return Role::network;
      case Role::network:
        if (named(name, "VARIABLE")) {
          variable = {};
          variable.type = typeOf(attributes);
          variable.offset = offset;
          return Role::variable;
        }
        if (named(name, "DEFINITION")) {
          definition = {};
          definition.offset = offset;
          return Role::definition;
        }
        if (named(name, "PROBABILITY"))
          refuseAt(offset, "<PROBABILITY> is XMLBIF 0.2, whose tables are not translated: 0.3 has <DEFINITION>");
        return Role::other;
      case Role::variable:
        if (named(name, "NAME")) {
          if (variable.name.offset >= 0) failAt(offset, "PARSE ERROR! A <VARIABLE> has a second <NAME>");
          return startName(Role::variableName);
        }
        return named(name, "OUTCOME") ? startName(Role::outcome) : Role::other;
      case Role::definition:
        if (named(name, "FOR")) {
          if (definition.child.offset >= 0) failAt(offset, "PARSE ERROR! A <DEFINITION> has a second <FOR>");
          return startName(Role::forName);
        }
        if (named(name, "GIVEN")) return startName(Role::given);
        if (!named(name, "TABLE")) return Role::other;
        if (definition.tableOffset >= 0) {
          if (definition.secondTableOffset < 0) definition.secondTableOffset = offset;
          return Role::other;
        }
        numbers = {};
        return Role::table;
      default:
        return Role::other;
    }
  }

  Role startName(Role role) {
    nameText.clear();
    return role;
  }

  // The name just read, which must not be empty.
  std::string nameOf(const OpenElement<Role>& element) {
    std::string name = trimmedName(nameText);
    if (name.empty()) failAt(element.offset, "PARSE ERROR! An empty <%s>", element.name.c_str());
    return name;
  }

  // The TYPE attribute, in any case, or an empty string.
  static std::string typeOf(const char** attributes) {
    for (; *attributes != nullptr; attributes += 2)
      if (named(attributes[0], "TYPE")) return attributes[1];
    return {};
  }

  void declare() {
    if (variable.name.offset < 0) failAt(variable.offset, "PARSE ERROR! A <VARIABLE> has no <NAME>");
    const char* name = variable.name.name.c_str();
    const char* type = variable.type.c_str();
    if (named(type, "decision") || named(type, "utility"))
      refuseAt(variable.offset, "Variable '%s' is %s %s node: only chance nodes are translated", name,
               indefiniteArticle(type), type);
    if (*type != '\0' && !named(type, "nature"))
      failAt(variable.offset, "PARSE ERROR! Variable '%s' has the unknown TYPE \"%s\"", name, type);
    network.addVariable(variable.name.name, std::move(variable.states), variable.offset);
  }

  void endDefinition() {
    if (definition.child.offset < 0) failAt(definition.offset, "PARSE ERROR! A <DEFINITION> has no <FOR>");
    const std::string owner = "The <DEFINITION> of '" + definition.child.name + "'";
    if (definition.secondTableOffset >= 0)
      failAt(definition.secondTableOffset, "PARSE ERROR! %s has a second <TABLE>", owner.c_str());
    if (definition.tableOffset < 0) failAt(definition.offset, "PARSE ERROR! %s has no <TABLE>", owner.c_str());
    // A table whose variables are all declared is built at once, so that the
    // numbers of only the others wait for the end of the file.
    if (isDeclared(definition.child) && std::all_of(definition.parents.begin(), definition.parents.end(),
                                                    [this](const Placed& parent) { return isDeclared(parent); }))
      giveTable(definition);
    else
      definitions.push_back(std::move(definition));
  }

  bool isDeclared(const Placed& variableName) const { return network.find(variableName.name) >= 0; }

  // Gives the network a definition's table, failing on a variable not declared.
  void giveTable(Definition& pending) {
    const int child = network.variable(pending.child.name, pending.child.offset);
    std::vector<int> parents;
    for (const Placed& parent : pending.parents) parents.push_back(network.variable(parent.name, parent.offset));
    network.setTable(child, std::move(parents), std::move(pending.entries), pending.tableOffset);
  }

  NamedNetwork& network;
  std::vector<OpenElement<Role>> openElements;
  long long rootOffset = 0;
  bool sawNetwork = false;
  Variable variable;
  Definition definition;
  std::string nameText;  // of the name element open
  NumberList numbers;
  std::vector<Definition> definitions;
};

}  // namespace

void parseXmlBif(const BlockSource& source, NamedNetwork& network) {
  XmlBifReader reader(network);
  const long long size = readXml(source, reader);
  reader.finish(size);
}
