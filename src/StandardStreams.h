// StandardStreams: how a path names a standard stream. "-" is standard input
// where a file is read (a network, evidence, rows of evidence) and standard
// output where one is written, which "/dev/stdout" names too; the readers,
// the outputs and the messages that name a file all ask here.
#pragma once

#include <cstring>

inline bool namesStandardInput(const char* path) { return std::strcmp(path, "-") == 0; }

inline bool namesStandardOutput(const char* path) {
  return std::strcmp(path, "-") == 0 || std::strcmp(path, "/dev/stdout") == 0;
}
