// NetGrammar: a Bayesian network in the Hugin NET language, read into a
// NamedNetwork.
//
// Followed: "The Net Language", Hugin API Reference Manual and HUGIN GUI help
// (https://download.hugin.com/webdocs/manuals/GUI/pages/Tutorials/CaseAndData/NetLanguage.html):
//   net { ATTRIBUTE = VALUE; ... }            (or a class: class NAME { ... })
//   [discrete] node X { states = ("a" "b"); label = "..."; position = (10 20); ... }
//   potential (C | P Q) { data = ((...)(...)); ... }
// where a VALUE is a string, a number, a name or a parenthesized list, and
// "%" starts a comment to the end of the line. The data of a potential lists
// the table with the parents' states nested in the order the parents are
// listed (the last listed parent changing fastest) and the child's state
// innermost, changing fastest; the parentheses only group, so data with fewer
// levels of nesting, or none, lists the same numbers. State names are quoted
// strings by the definition; bare names, as some writers leave them, are
// read too. Attributes other than states and data are skipped.
//
// Refused (status 4, naming the node): continuous nodes, decision, utility,
// function and instance nodes, potentials over several children, and
// potentials given only by expressions (model_data without data).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "Error.h"
#include "read/NamedNetwork.h"
#include "read/TextLexer.h"

inline const Syntax netSyntax{false, true, "", "{}()=;|"};

template <class Buffer>
class NetGrammar {
 public:
  NetGrammar(Buffer& in, NamedNetwork& network) : lexer(in, netSyntax), network(network) {}

  void read() {
    while (lexer.peek() != endOfInput) {
      const long long start = lexer.offset();
      const std::string keyword = lexer.name();
      readDeclaration(keyword, start, false);
    }
    network.finish(lexer.offset());
  }

 private:
  // The declaration that `keyword`, read at `start`, begins: at the top
  // level, or inside a class when `inClass`.
  void readDeclaration(const std::string& keyword, long long start, bool inClass) {
    if (keyword == "net" && !inClass) {
      readAttributes(nullptr);
    } else if (keyword == "class" && !inClass) {
      readClass();
    } else if (keyword == "node" || keyword == "discrete") {
      if (keyword == "discrete" && lexer.name() != "node")
        failAt(start, "PARSE ERROR! Expected 'node' after 'discrete'");
      readNode(start);
    } else if (keyword == "continuous" || keyword == "decision" || keyword == "utility" || keyword == "function" ||
               keyword == "instance") {
      if (keyword == "continuous" && lexer.name() != "node")
        failAt(start, "PARSE ERROR! Expected 'node' after 'continuous'");
      refuseAt(start, "'%s' is %s %s node: only discrete chance nodes are translated", lexer.name().c_str(),
               indefiniteArticle(keyword.c_str()), keyword.c_str());
    } else if (keyword == "potential") {
      readPotential(start);
    } else {
      failAt(start, "PARSE ERROR! Unexpected '%s', expected net, node or potential", keyword.c_str());
    }
  }

  // "class NAME { ... }": attributes of the class, nodes and potentials.
  void readClass() {
    lexer.name();
    lexer.expect('{');
    while (!lexer.accept('}')) {
      const long long start = lexer.offset();
      const std::string word = lexer.name();
      if (lexer.accept('=')) {
        skipValue();
        lexer.expect(';');
      } else {
        readDeclaration(word, start, true);
      }
    }
  }

  void readNode(long long start) {
    const std::string name = lexer.name();
    std::vector<std::string> states;
    readAttributes(&states);
    network.addVariable(name, std::move(states), start);
  }

  // "{ NAME = VALUE; ... }", keeping the names of a "states" list when asked.
  void readAttributes(std::vector<std::string>* states) {
    lexer.expect('{');
    while (!lexer.accept('}')) {
      const std::string& attribute = lexer.name();
      lexer.expect('=');
      if (states != nullptr && attribute == "states") {
        lexer.expect('(');
        while (!lexer.accept(')')) states->push_back(lexer.name());
      } else {
        skipValue();
      }
      lexer.expect(';');
    }
  }

  // A string, number or name, or a parenthesized list of them, nested at will.
  void skipValue() {
    long long depth = 0;
    do {
      if (lexer.accept('(')) {
        ++depth;
      } else if (depth > 0 && lexer.accept(')')) {
        --depth;
      } else {
        lexer.name();
      }
    } while (depth > 0);
  }

  void readPotential(long long start) {
    lexer.expect('(');
    const long long childStart = lexer.offset();
    const int child = network.variable(lexer.name(), childStart);
    if (lexer.peek() != '|' && lexer.peek() != ')')
      refuseAt(childStart, "The potential of '%s' is over several children: only conditional tables are translated",
               network.name(child).c_str());
    lexer.accept('|');
    std::vector<int> parents;
    while (!lexer.accept(')')) {
      const long long parentStart = lexer.offset();
      parents.push_back(network.variable(lexer.name(), parentStart));
    }
    std::vector<double> entries;
    // Room for the table at once, as far as a text this size could fill it.
    entries.reserve(std::min(network.tableSize(child, parents, start), 1LL << 20));
    bool hasData = false, hasExpressions = false;
    lexer.expect('{');
    while (!lexer.accept('}')) {
      const long long attributeStart = lexer.offset();
      const std::string& attribute = lexer.name();
      lexer.expect('=');
      if (attribute == "data") {
        if (hasData)
          failAt(attributeStart, "PARSE ERROR! The potential of '%s' has a second data", network.name(child).c_str());
        hasData = true;
        readData(entries);
      } else {
        hasExpressions = hasExpressions || attribute == "model_data";
        skipValue();
      }
      lexer.expect(';');
    }
    if (!hasData && hasExpressions)
      refuseAt(start, "The table of '%s' is given by expressions (model_data), which are not translated",
               network.name(child).c_str());
    if (!hasData) failAt(start, "PARSE ERROR! The potential of '%s' has no data", network.name(child).c_str());
    if (entryOffsets.size() != entries.size()) entryOffsets.clear();
    network.setTable(child, std::move(parents), std::move(entries), start, entryOffsets);
  }

  // The numbers of a data list, whatever its nesting, in the order written,
  // and where each is.
  void readData(std::vector<double>& entries) {
    lexer.expect('(');
    entryOffsets.clear();
    for (long long depth = 1; depth > 0;) {
      if (lexer.accept('(')) {
        ++depth;
      } else if (lexer.accept(')')) {
        --depth;
      } else {
        entryOffsets.push_back(lexer.offset());
        entries.push_back(lexer.number());
      }
    }
  }

  std::vector<long long> entryOffsets;  // of the data list read last

  TextLexer<Buffer> lexer;
  NamedNetwork& network;
};

template <class Buffer>
void parse_net(Buffer& in, NamedNetwork& network) {
  NetGrammar<Buffer>(in, network).read();
}
