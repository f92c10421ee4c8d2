// XmlEvents: what the XML readers (XMLBIF and GeNIe's XDSL) share: the file
// read as it streams in, as a sequence of events (an element opens, a piece
// of text, an element closes), each with its byte offset in the input for
// file:line:column messages; and the text of an element cut into words or
// read as numbers while it streams past.
//
// The events come from expat (Debian's libexpat1-dev), the distribution's
// maintained streaming XML parser: no tree and no copy of the file is held,
// so a reader keeps only what it takes from the file (names and tables, the
// numbers already read), as the readers of the text formats do. A tree
// parser would hold the whole text and a node per element on top of it,
// three times the file's size on a network of many small tables.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "read/Tokenizer.h"

// Hands out the input a block at a time; an empty block ends it. A block
// stays valid until the next call.
using BlockSource = std::function<std::string_view()>;

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // An element opens: its name, its attributes (name, value, name, value, ...,
  // then null) and the offset of its '<'.
  virtual void open(const char* name, const char** attributes, long long offset) = 0;
  // A piece of the innermost open element's text, starting at `offset`.
  virtual void text(std::string_view characters, long long offset) = 0;
  // A comment or a CDATA section's edge within the text: no word runs across it.
  virtual void textBreak() = 0;
  // The innermost open element closes.
  virtual void close() = 0;
};

// Parses the blocks of `source` as one XML document, giving its events to
// `handler`. Fails (status 3) at the offset of an XML syntax error; a failure
// thrown by the handler stops the parse and is passed on. Returns the input's
// size, where a fault of the whole is reported.
long long readXml(const BlockSource& source, XmlHandler& handler);

// An element open around the event at hand: the part it plays in a
// reader's format, its name as written (for messages) and its offset.
template <class Role>
struct OpenElement {
  Role role;
  std::string name;
  long long offset;
};

// The attribute `name` of an element's attribute list, or null.
const char* findAttribute(const char** attributes, const char* name);

// Failure for an element where only text may stand.
[[noreturn]] void elementInText(const char* child, const std::string& parent, long long offset);

// The words of a text that arrives in pieces, separated by blanks or breaks,
// each with the offset of its first character.
class WordSplitter {
 public:
  struct Word {
    std::string text;
    long long offset;
  };

  // Takes a piece, giving each word it ends to `take(std::string_view, offset)`.
  template <class Take>
  void feed(std::string_view piece, long long offset, Take&& take);
  // Ends the word at hand, if any.
  template <class Take>
  void cut(Take&& take);

 private:
  std::string partial;  // a word that may go on in the next piece
  long long partialOffset = -1;
};

template <class Take>
void WordSplitter::feed(std::string_view piece, long long offset, Take&& take) {
  size_t at = 0;
  while (at < piece.size()) {
    if (isBlank(piece[at])) {
      cut(take);
      ++at;
      continue;
    }
    size_t end = at;
    while (end < piece.size() && !isBlank(piece[end])) ++end;
    if (partial.empty()) partialOffset = offset + static_cast<long long>(at);
    if (end == piece.size()) {  // the word may go on
      partial.append(piece.substr(at));
    } else if (partial.empty()) {
      take(piece.substr(at, end - at), partialOffset);
    } else {
      partial.append(piece.substr(at, end - at));
      cut(take);
    }
    at = end;
  }
}

template <class Take>
void WordSplitter::cut(Take&& take) {
  if (partial.empty()) return;
  take(std::string_view(partial), partialOffset);
  partial.clear();
}

// The words of an element's text, kept.
class WordList {
  auto keep() {
    return [this](std::string_view word, long long offset) { kept.push_back({std::string(word), offset}); };
  }

 public:
  void feed(std::string_view piece, long long offset) { splitter.feed(piece, offset, keep()); }
  void cut() { splitter.cut(keep()); }
  // The words, once the element has closed (and cut() was called).
  std::vector<WordSplitter::Word>& words() { return kept; }

 private:
  WordSplitter splitter;
  std::vector<WordSplitter::Word> kept;
};

// The numbers of an element's text, read as the UAI reader reads them as
// they stream past; fails on a word that is no number.
class NumberList {
  auto read() {
    return [this](std::string_view word, long long offset) { values.push_back(parseNumber(word, offset)); };
  }

 public:
  void feed(std::string_view piece, long long offset) { splitter.feed(piece, offset, read()); }
  void cut() { splitter.cut(read()); }
  std::vector<double>& numbers() { return values; }

 private:
  double parseNumber(std::string_view word, long long offset);
  WordSplitter splitter;
  std::vector<double> values;
  std::string scratch;
};
