// InputStream: the characters of a plain or gzip file alike (zlib
// decompresses transparently), handed out one at a time from a large block,
// with their offset in the uncompressed text; and, for messages, the line and
// column of such an offset. A damaged stream is a read error naming the file.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Error.h"
#include "InputPlaces.h"
#include "Progress.h"

constexpr int endOfInput = -1;


class StreamBuffer {
 public:
  static constexpr int blockSize = 1 << 20;

  // Reading `totalBytes` (as stored, compressed or not) is shown on `progress`.
  StreamBuffer(gzFile file, const char* name, Progress& progress, long long totalBytes)
      : file(file), name(name), block(new unsigned char[blockSize]), progress(progress), totalBytes(totalBytes) {
    refill();
  }

  // The current character (0 … 255), or endOfInput.
  int operator*() const { return position < filled ? block[position] : endOfInput; }

  // Moves to the next character; only called while not at the end of input.
  void operator++() {
    if (++position >= filled) refill();
  }

  // Offset of the current character in the uncompressed input.
  long long offset() const { return consumed + position; }

  // The characters from the current one to the end of the block at hand
  // (the first megabyte at the start): enough to recognise a format by.
  std::string_view lookahead() const {
    return {reinterpret_cast<const char*>(block.get()) + position, static_cast<size_t>(filled - position)};
  }

  // Whether the input ends within the block at hand: zlib fills a block
  // unless the input ends first.
  bool endsWithinLookahead() const { return filled < blockSize; }

  // Moves past a byte order mark at the current character, if there is one.
  void skipByteOrderMark() {
    if (lookahead().substr(0, byteOrderMark.size()) == byteOrderMark)
      position += static_cast<int>(byteOrderMark.size());
  }

  // The characters from the current one to the end of the block at hand,
  // moving past them (reading the next block when this one is used up), for
  // the readers that hand the input to a parser block by block. Empty at the
  // end of the input; valid until the next call.
  std::string_view nextBlock() {
    if (position >= filled) refill();
    const std::string_view rest(reinterpret_cast<const char*>(block.get()) + position,
                                static_cast<size_t>(filled - position));
    position = filled;
    return rest;
  }

 private:
  void refill() {
    consumed += filled;
    position = 0;
    filled = gzread(file, block.get(), blockSize);
    progress.show("reading", gzoffset(file) / 1000000, totalBytes / 1000000, "MB");
    // zlib ends a truncated gzip stream like a complete one, but leaves an error.
    int code = Z_OK;
    const char* reason = gzerror(file, &code);
    if (filled < 0 || (filled == 0 && code != Z_OK)) {
      if (code == Z_ERRNO) fail(ExitStatus::ioError, "zorbin: cannot read '%s': %s", name, std::strerror(errno));
      // zlib prefixes its messages with the path, which ours names already.
      const size_t nameLength = std::strlen(name);
      if (std::strncmp(reason, name, nameLength) == 0 && std::strncmp(reason + nameLength, ": ", 2) == 0)
        reason += nameLength + 2;
      // A damaged or truncated stream; zlib's own words say where it broke.
      if (code == Z_DATA_ERROR || code == Z_BUF_ERROR)
        fail(ExitStatus::ioError, "zorbin: cannot read '%s': corrupt compressed data (%s)", name, reason);
      fail(ExitStatus::ioError, "zorbin: cannot read '%s': %s", name, reason);
    }
  }

  gzFile file;
  const char* name;
  std::unique_ptr<unsigned char[]> block;
  Progress& progress;
  long long totalBytes;
  int position = 0;
  int filled = 0;
  long long consumed = 0;
};

// The characters of a text already in memory, with the interface of
// StreamBuffer: for a file read whole, and for tests.
class TextBuffer {
 public:
  explicit TextBuffer(std::string_view text) : text(text) {}
  int operator*() const { return position < text.size() ? static_cast<unsigned char>(text[position]) : endOfInput; }
  void operator++() { ++position; }
  long long offset() const { return static_cast<long long>(position); }

 private:
  std::string_view text;
  size_t position = 0;
};

