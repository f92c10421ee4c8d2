#include "Error.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Whether the character shows nothing on a terminal: a control character, a
// space other than the blank, a mark of format or direction.
bool isInvisible(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0xA0) || code == 0xAD || (code >= 0x2000 && code <= 0x200F) ||
         (code >= 0x2028 && code <= 0x202F) || (code >= 0x205F && code <= 0x206F) || code == 0x3000 || code == 0xFEFF;
}

// The length of the UTF-8 sequence at text[at], its character in `code`; 0
// when the bytes there are no UTF-8.
size_t utf8Sequence(const std::string& text, size_t at, char32_t& code) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and code points beyond Unicode are no UTF-8.
  const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? length : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return visibleText(text);
}

}  // namespace

std::string visibleText(const std::string& text) {
  std::string shown;
  for (size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const size_t length = utf8Sequence(text, at, code);
    char written[16];
    if (length == 0) {
      std::snprintf(written, sizeof written, "<byte 0x%02X>", static_cast<unsigned char>(text[at]));
      shown += written;
      ++at;
    } else if (code != '\n' && isInvisible(code)) {
      std::snprintf(written, sizeof written, "<U+%04X>", static_cast<unsigned>(code));
      shown += written;
      at += length;
    } else {
      shown.append(text, at, length);
      at += length;
    }
  }
  return shown;
}

void fail(ExitStatus status, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = vformat(format, args);
  va_end(args);
  throw Failure(status, message);
}

void failAt(long long inputOffset, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = vformat(format, args);
  va_end(args);
  throw Failure(ExitStatus::parseError, message, inputOffset);
}

void refuseAt(long long inputOffset, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = vformat(format, args);
  va_end(args);
  throw Failure(ExitStatus::headerError, message, inputOffset);
}

const char* indefiniteArticle(const char* word) {
  const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
  // A u that sounds as "you" (utility, unit, usual) takes "a", as consonants do.
  const bool youSound = first == 'u' && (std::strncmp(word + 1, "ti", 2) == 0 || std::strncmp(word + 1, "ni", 2) == 0 ||
                                         std::strncmp(word + 1, "s", 1) == 0);
  return std::strchr("aeiou", first) != nullptr && first != '\0' && !youSound ? "an" : "a";
}
