// Parser: reads a network, or the evidence on it, from a plain or gzip file.
// The layers live in files of their own: InputStream (characters), Tokenizer
// (numbers), UaiGrammar and EvidenceGrammar (the two formats).
#pragma once

#include <zlib.h>

#include <cstring>

#include "EvidenceGrammar.h"
#include "InputStream.h"
#include "Progress.h"
#include "UaiGrammar.h"

// Reads `file` (named `name` in messages, `size` bytes as stored) into
// `problem`: a network for the format "uai", the evidence on an already read
// network for "evid".
template <class ProblemType>
void parser(gzFile file, const char* name, long long size, const char* format, ProblemType& problem,
            Progress& progress) {
  StreamBuffer in(file, name, progress, size);
  if (std::strcmp(format, "uai") == 0) parse_uai(in, problem);
  if (std::strcmp(format, "evid") == 0) parse_evidence(in, problem);
}
