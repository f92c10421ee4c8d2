// Reader: the entry points of the reading stage. A network, and the evidence
// on it, each come from a plain or gzip file; the layers below live in files
// of their own: InputStream (characters), Tokenizer (numbers), NetworkFormat
// (which format a file is in), the grammars of the formats, and NamedNetwork
// (what the readers of formats with names fill).
#pragma once

#include <string_view>

#include "Progress.h"
#include "model/Problem.h"
#include "read/EvidenceRows.h"
#include "read/NetworkFormat.h"

// Reads the network at `path` (standard input for "-") into an empty `problem`,
// in `format`, or in the format its content (or else its extension) shows when
// that is `recognise`.
void readNetwork(const char* path, NetworkFormat format, Problem& problem, Progress& progress);

// Reads the network held in `bytes` (plain or gzip text), named `name` in
// messages, as readNetwork reads a file.
void readNetworkText(std::string_view bytes, const char* name, NetworkFormat format, Problem& problem,
                     Progress& progress);

// Reads the evidence at `path` (standard input for "-") into `problem`, whose
// network is already read.
void readEvidence(const char* path, Problem& problem, Progress& progress);

// Reads the rows of evidence sets at `path` (standard input for "-"), in the
// names of `problem`.
EvidenceRows readEvidenceRows(const char* path, const Problem& problem, Progress& progress);
