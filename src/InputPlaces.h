// InputPlaces: where byte offsets of an input file lie, as messages name
// them: "file:line:column" for a file, found by reading it again (tracking
// lines while parsing would cost every character of every run for the rare
// message that needs them), and the byte for standard input or a pipe, which
// cannot be read again. A byte order mark takes no column, as an editor
// shows none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What some editors put at the start of a UTF-8 text: U+FEFF, no part of it.
constexpr std::string_view byteOrderMark("\xEF\xBB\xBF", 3);

// The place of each offset of `path` (plain or gzip), in their order.
std::vector<std::string> describePlaces(const char* path, const std::vector<long long>& offsets);

// The place of `offset` in the file open as `descriptor` (read again from its
// start), named `name`: for input that has no path, such as text in memory.
std::string describePlace(int descriptor, const std::string& name, long long offset);
