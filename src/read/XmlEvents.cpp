#include "read/XmlEvents.h"

#include <expat.h>

#include <cstring>
#include <exception>
#include <memory>

#include "Error.h"
#include "read/TextCursor.h"
#include "read/Tokenizer.h"

namespace {

// The parser and the handler, with the first exception a handler threw:
// expat is C, so nothing may unwind through it; the parse is stopped instead
// and the exception thrown again once XML_Parse has returned.
struct Parse {
  XML_Parser parser;
  XmlHandler& handler;
  std::exception_ptr thrown;
  long long depth = 0;  // elements open: comments outside the root reach no handler

  long long offset() const { return static_cast<long long>(XML_GetCurrentByteIndex(parser)); }

  template <class Event>
  static void guard(void* data, Event&& event) {
    Parse& parse = *static_cast<Parse*>(data);
    if (parse.thrown) return;  // expat may still report events after a stop
    try {
      event(parse);
    } catch (...) {
      parse.thrown = std::current_exception();
      XML_StopParser(parse.parser, XML_FALSE);
    }
  }
};

void XMLCALL onOpen(void* data, const XML_Char* name, const XML_Char** attributes) {
  Parse::guard(data, [&](Parse& parse) {
    ++parse.depth;
    parse.handler.open(name, attributes, parse.offset());
  });
}

void XMLCALL onClose(void* data, const XML_Char*) {
  Parse::guard(data, [](Parse& parse) {
    --parse.depth;
    parse.handler.close();
  });
}

void XMLCALL onText(void* data, const XML_Char* characters, int length) {
  Parse::guard(data, [&](Parse& parse) {
    if (parse.depth > 0) parse.handler.text(std::string_view(characters, static_cast<size_t>(length)), parse.offset());
  });
}

void XMLCALL onBreak(void* data) {
  Parse::guard(data, [](Parse& parse) {
    if (parse.depth > 0) parse.handler.textBreak();
  });
}

void XMLCALL onComment(void* data, const XML_Char*) { onBreak(data); }

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

long long readXml(const BlockSource& source, XmlHandler& handler) {
  const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (!parser) throw std::bad_alloc();
  Parse parse{parser.get(), handler, nullptr, 0};
  XML_SetUserData(parser.get(), &parse);
  XML_SetElementHandler(parser.get(), onOpen, onClose);
  XML_SetCharacterDataHandler(parser.get(), onText);
  XML_SetCommentHandler(parser.get(), onComment);
  XML_SetCdataSectionHandler(parser.get(), onBreak, onBreak);

  long long size = 0;
  for (bool last = false; !last;) {
    const std::string_view block = source();
    last = block.empty();
    size += static_cast<long long>(block.size());
    const XML_Status status =
        XML_Parse(parser.get(), block.data(), static_cast<int>(block.size()), last ? XML_TRUE : XML_FALSE);
    if (parse.thrown) std::rethrow_exception(parse.thrown);
    if (status != XML_STATUS_OK) {
      const XML_Error error = XML_GetErrorCode(parser.get());
      if (error == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
      failAt(parse.offset(), "PARSE ERROR! Malformed XML: %s", XML_ErrorString(error));
    }
  }
  return size;
}

const char* findAttribute(const char** attributes, const char* name) {
  for (; *attributes != nullptr; attributes += 2)
    if (std::strcmp(attributes[0], name) == 0) return attributes[1];
  return nullptr;
}

void elementInText(const char* child, const std::string& parent, long long offset) {
  failAt(offset, "PARSE ERROR! Element <%s> inside <%s>, where only text may stand", child, parent.c_str());
}

double NumberList::parseNumber(std::string_view word, long long offset) {
  TextCursor in(word, offset);
  const double value = parseDouble(in, scratch);
  if (*in != endOfInput) unexpectedChar(in);
  return value;
}
