#include "InputPlaces.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "StandardStreams.h"

namespace {

constexpr int blockSize = 1 << 20;

// Line and column (both from 1) of byte offsets of a plain or gzip file,
// read from its start through `file`, which it closes.
std::vector<std::pair<long long, long long>> locateOffsets(gzFile file, const std::vector<long long>& offsets) {
  std::vector<size_t> order(offsets.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return offsets[a] < offsets[b]; });
  std::vector<std::pair<long long, long long>> places(offsets.size(), {1, 1});
  if (file == nullptr) return places;
  std::unique_ptr<unsigned char[]> block(new unsigned char[blockSize]);
  long long line = 1, column = 1, seen = 0;
  size_t next = 0;
  const auto placeReached = [&] {
    for (; next < order.size() && offsets[order[next]] <= seen; ++next) places[order[next]] = {line, column};
  };
  placeReached();
  int filled;
  while (next < order.size() && (filled = gzread(file, block.get(), blockSize)) > 0) {
    if (seen == 0 &&
        std::string_view(reinterpret_cast<const char*>(block.get()), std::min<size_t>(filled, 3)) == byteOrderMark)
      column -= static_cast<long long>(byteOrderMark.size());
    for (int i = 0; i < filled && next < order.size(); ++i) {
      if (block[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
      ++seen;
      placeReached();
    }
  }
  gzclose(file);
  return places;
}

}  // namespace

std::vector<std::string> describePlaces(const char* path, const std::vector<long long>& offsets) {
  std::vector<std::string> places;
  if (offsets.empty()) return places;
  struct stat status;
  if (namesStandardInput(path) || stat(path, &status) != 0 || !S_ISREG(status.st_mode)) {
    const std::string name = namesStandardInput(path) ? "standard input" : path;
    for (long long offset : offsets) places.push_back(name + ", byte " + std::to_string(offset + 1));
    return places;
  }
  for (const auto& [line, column] : locateOffsets(gzopen(path, "rb"), offsets))
    places.push_back(std::string(path) + ":" + std::to_string(line) + ":" + std::to_string(column));
  return places;
}

std::string describePlace(int descriptor, const std::string& name, long long offset) {
  const int own = lseek(descriptor, 0, SEEK_SET) == 0 ? dup(descriptor) : -1;
  gzFile file = own >= 0 ? gzdopen(own, "rb") : nullptr;
  if (file == nullptr && own >= 0) close(own);
  const auto [line, column] = locateOffsets(file, {offset})[0];
  return name + ":" + std::to_string(line) + ":" + std::to_string(column);
}
