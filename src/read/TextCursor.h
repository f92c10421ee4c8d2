// TextCursor: characters of a text already in memory, handed out as the
// Tokenizer's templates take them (current character, next, offset), so that
// the readers that take text in pieces (the XML readers, a word at a time)
// read numbers with the UAI reader's syntax and messages. `base` is the offset of the first character in
// the uncompressed input, so a fault is reported where it lies in the file.
#pragma once

#include <string_view>

#include "read/InputStream.h"

class TextCursor {
 public:
  TextCursor(std::string_view text, long long base) : text(text), base(base) {}

  int operator*() const { return position < text.size() ? static_cast<unsigned char>(text[position]) : endOfInput; }
  void operator++() { ++position; }
  long long offset() const { return base + static_cast<long long>(position); }

 private:
  std::string_view text;
  long long base;
  size_t position = 0;
};
