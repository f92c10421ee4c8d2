#include "read/NetworkFormat.h"

#include <algorithm>
#include <cctype>

#include "read/InputStream.h"

namespace {

// A cursor over the beginning of a file that skips what no format counts as a
// token: blanks, a byte order mark, and the comments of any format read here
// ("//" and "/* */" of BIF and DSL, "%" of Hugin NET, "#" lines of UAI).
class Lookahead {
 public:
  explicit Lookahead(std::string_view text) : text(text) {
    if (this->text.substr(0, byteOrderMark.size()) == byteOrderMark) this->text.remove_prefix(byteOrderMark.size());
  }

  // Moves to the next significant character; false at the end of what is at hand.
  bool skipBlanksAndComments() {
    while (!text.empty()) {
      if (std::isspace(static_cast<unsigned char>(text[0]))) {
        text.remove_prefix(1);
      } else if (text.substr(0, 2) == "//" || text[0] == '%' || text[0] == '#') {
        const size_t end = text.find('\n');
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
      } else if (text.substr(0, 2) == "/*") {
        const size_t end = text.find("*/", 2);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
      } else {
        return true;
      }
    }
    return false;
  }

  // The word (letters, digits, '_', '-', '.') at the cursor, consumed.
  std::string_view word() {
    size_t length = 0;
    while (length < text.size() && isWordChar(text[length])) ++length;
    const std::string_view found = text.substr(0, length);
    text.remove_prefix(length);
    return found;
  }

  bool startsWith(std::string_view prefix) const { return text.substr(0, prefix.size()) == prefix; }
  char next() const { return text.empty() ? '\0' : text[0]; }
  void skip(size_t count) { text.remove_prefix(std::min(count, text.size())); }
  // Skips past the first `mark`; false when it is not at hand.
  bool skipPast(std::string_view mark) {
    const size_t at = text.find(mark);
    if (at == std::string_view::npos) return false;
    text.remove_prefix(at + mark.size());
    return true;
  }

 private:
  static bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  }
  std::string_view text;
};

// An XML document: its root element's name tells XMLBIF ("BIF") from XDSL
// ("smile"), past the declaration, comments and a document type declaration
// (whose internal subset may hold '>' inside brackets).
NetworkFormat xmlFormat(Lookahead& in) {
  while (in.skipBlanksAndComments() && in.next() == '<') {
    if (in.startsWith("<?")) {
      if (!in.skipPast("?>")) break;
    } else if (in.startsWith("<!--")) {
      if (!in.skipPast("-->")) break;
    } else if (in.startsWith("<!")) {
      const bool internalSubset = [&] {
        in.skip(2);
        while (in.next() != '\0' && in.next() != '[' && in.next() != '>') in.skip(1);
        return in.next() == '[';
      }();
      if ((internalSubset && !in.skipPast("]")) || !in.skipPast(">")) break;
    } else {
      in.skip(1);
      const std::string_view root = in.word();
      // XMLBIF's tags are read in any case, as its author's parser reads them.
      const auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
      if (root.size() == 3 && upper(root[0]) == 'B' && upper(root[1]) == 'I' && upper(root[2]) == 'F')
        return NetworkFormat::xmlbif;
      if (root == "smile") return NetworkFormat::xdsl;
      break;
    }
  }
  return NetworkFormat::recognise;
}

// What the content says, or `recognise` when it does not tell.
NetworkFormat formatOfContent(std::string_view start) {
  Lookahead in(start);
  if (!in.skipBlanksAndComments()) return NetworkFormat::recognise;
  if (in.next() == '<') return xmlFormat(in);
  const std::string_view first = in.word();
  if (first == "MARKOV" || first == "BAYES") return NetworkFormat::uai;
  if (first == "network") return NetworkFormat::bif;
  if (first == "net" || first == "class") {
    // Hugin NET: "net {"; DSL: "net NAME {".
    if (!in.skipBlanksAndComments()) return NetworkFormat::recognise;
    if (in.next() == '{') return NetworkFormat::net;
    if (!in.word().empty() && in.skipBlanksAndComments() && in.next() == '{')
      return first == "net" ? NetworkFormat::dsl : NetworkFormat::net;
  }
  return NetworkFormat::recognise;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

NetworkFormat formatOfExtension(std::string_view path) {
  if (endsWith(path, ".gz")) path.remove_suffix(3);
  const struct {
    const char* extension;
    NetworkFormat format;
  } extensions[] = {{".uai", NetworkFormat::uai},    {".bif", NetworkFormat::bif},
                    {".net", NetworkFormat::net},    {".xmlbif", NetworkFormat::xmlbif},
                    {".xml", NetworkFormat::xmlbif}, {".bifxml", NetworkFormat::xmlbif},
                    {".dsl", NetworkFormat::dsl},    {".xdsl", NetworkFormat::xdsl}};
  for (const auto& known : extensions)
    if (endsWith(path, known.extension)) return known.format;
  return NetworkFormat::recognise;
}

}  // namespace

const char* formatName(NetworkFormat format) {
  switch (format) {
    case NetworkFormat::uai:
      return "uai";
    case NetworkFormat::bif:
      return "bif";
    case NetworkFormat::net:
      return "net";
    case NetworkFormat::xmlbif:
      return "xmlbif";
    case NetworkFormat::dsl:
      return "dsl";
    case NetworkFormat::xdsl:
      return "xdsl";
    case NetworkFormat::recognise:
      break;
  }
  return "recognise";
}

NetworkFormat recogniseFormat(std::string_view start, std::string_view path) {
  if (const NetworkFormat format = formatOfContent(start); format != NetworkFormat::recognise) return format;
  if (const NetworkFormat format = formatOfExtension(path); format != NetworkFormat::recognise) return format;
  return NetworkFormat::uai;
}

bool tellsNoFormat(std::string_view start, std::string_view path) {
  return formatOfContent(start) == NetworkFormat::recognise && formatOfExtension(path) == NetworkFormat::recognise;
}

const char* unreadFormatOf(std::string_view start, std::string_view path) {
  if (endsWith(path, ".gz")) path.remove_suffix(3);
  Lookahead in(start);
  const std::string_view first = in.skipBlanksAndComments() ? in.word() : std::string_view();
  // Netica's text files begin "// ~->[DNET-1]->~" then "bnet NAME {"; .neta is its binary form.
  if (first == "bnet" || endsWith(path, ".dne") || endsWith(path, ".neta")) return "a Netica network";
  // O3PRM declares types, interfaces, systems or classes that extend or implement others.
  const auto declaresAClassOfItsKind = [&in] {
    if (!in.skipBlanksAndComments() || in.word().empty() || !in.skipBlanksAndComments()) return false;
    const std::string_view relation = in.word();
    return relation == "extends" || relation == "implements";
  };
  if (first == "type" || first == "interface" || first == "system" || first == "import" ||
      (first == "class" && declaresAClassOfItsKind()) || endsWith(path, ".o3prm") || endsWith(path, ".o3prmr"))
    return "an O3PRM model";
  return nullptr;
}
