#include "read/Reader.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "Error.h"
#include "InputPlaces.h"
#include "StandardStreams.h"
#include "read/BifGrammar.h"
#include "read/DslGrammar.h"
#include "read/EvidenceGrammar.h"
#include "read/InputStream.h"
#include "read/NetGrammar.h"
#include "read/UaiGrammar.h"
#include "read/XdslGrammar.h"
#include "read/XmlBifGrammar.h"

namespace {

// Hands a character stream over `input` (which it closes) to `grammar`; a
// failure keeps its offset for whoever names the input's places.
template <class Grammar>
void readStream(gzFile input, const char* name, Progress& progress, long long totalBytes, Grammar grammar) {
  try {
    StreamBuffer in(input, name, progress, totalBytes);
    grammar(in);
  } catch (...) {
    gzclose(input);
    throw;
  }
  gzclose(input);
}

// Opens `path` (standard input for "-"), plain or gzip, and hands a
// character stream over it to `grammar`; a failure is reported against the file.
template <class Grammar>
void readFile(const char* path, Progress& progress, Grammar grammar) {
  const bool standardInput = namesStandardInput(path);
  const char* name = standardInput ? "standard input" : path;
  struct stat status;
  const bool exists = standardInput ? fstat(STDIN_FILENO, &status) == 0 : stat(path, &status) == 0;
  if (exists && S_ISDIR(status.st_mode))
    fail(ExitStatus::ioError, "zorbin: cannot read '%s': %s", name, std::strerror(EISDIR));
  errno = 0;
  gzFile input = nullptr;
  if (!standardInput) {
    input = gzopen(path, "rb");
  } else if (const int descriptor = dup(STDIN_FILENO); descriptor >= 0) {
    // A descriptor of its own, which gzclose may close.
    input = gzdopen(descriptor, "rb");
    if (input == nullptr) close(descriptor);
  }
  if (input == nullptr)
    fail(ExitStatus::ioError, "zorbin: cannot open '%s': %s", name,
         errno != 0 ? std::strerror(errno) : "out of memory");
  try {
    readStream(input, name, progress, exists && S_ISREG(status.st_mode) ? status.st_size : 0, grammar);
  } catch (Failure& failure) {
    failure.inputFile = path;
    throw;
  }
}

// Refuses a file that holds nothing but blanks: it holds no network, in whatever format.
void refuseBlankFile(StreamBuffer& in) {
  std::string_view start = in.lookahead();
  if (!in.endsWithinLookahead()) return;
  if (start.substr(0, byteOrderMark.size()) == byteOrderMark) start.remove_prefix(byteOrderMark.size());
  if (start.find_first_not_of(" \t\n\v\f\r") != std::string_view::npos) return;
  failAt(static_cast<long long>(in.lookahead().size()), "PARSE ERROR! The file %s: it declares no variable",
         start.empty() ? "is empty" : "holds only blanks");
}

// The line that follows the UAI reader's refusal of a header when nothing
// told the file's format: the file is most likely in none of those read.
std::string noFormatRead(const char* path, const char* unreadFormat) {
  std::string formats;
  for (const NetworkFormat format : formatsRead)
    formats += (formats.empty() ? "" : ", ") + std::string(formatName(format));
  const std::string name = namesStandardInput(path) ? "standard input" : "'" + std::string(path) + "'";
  return "zorbin: " + name + (unreadFormat != nullptr ? " is " + std::string(unreadFormat) + ", in" : " is in") +
         " none of the formats zorbin reads: " + formats +
         " (-informat FORMAT reads a file in one of them whatever its content and name suggest)";
}

void parseNetwork(StreamBuffer& in, NetworkFormat format, Problem& problem) {
  // Expat reads the byte order mark of an XML file itself, and counts it in the offsets it gives.
  if (format != NetworkFormat::xmlbif && format != NetworkFormat::xdsl) in.skipByteOrderMark();
  switch (format) {
    case NetworkFormat::uai:
      parse_uai(in, problem);
      return;
    case NetworkFormat::bif: {
      NamedNetwork network(problem);
      parse_bif(in, network);
      return;
    }
    case NetworkFormat::net: {
      NamedNetwork network(problem);
      parse_net(in, network);
      return;
    }
    case NetworkFormat::xmlbif: {
      NamedNetwork network(problem);
      parseXmlBif([&in] { return in.nextBlock(); }, network);
      return;
    }
    case NetworkFormat::xdsl: {
      NamedNetwork network(problem);
      parseXdsl([&in] { return in.nextBlock(); }, network);
      return;
    }
    case NetworkFormat::dsl: {
      NamedNetwork network(problem);
      parse_dsl(in, network);
      return;
    }
    case NetworkFormat::recognise:  // recognised before
      break;
  }
}

// Reads the network in `in`, named `path`, into `problem`.
void parseNetworkIn(StreamBuffer& in, const char* path, NetworkFormat format, Problem& problem) {
  refuseBlankFile(in);
  const std::string_view start = in.lookahead();
  if (format != NetworkFormat::recognise || !tellsNoFormat(start, path)) {
    parseNetwork(in, format != NetworkFormat::recognise ? format : recogniseFormat(start, path), problem);
    return;
  }
  const char* unreadFormat = unreadFormatOf(start, path);
  try {
    parseNetwork(in, NetworkFormat::uai, problem);
  } catch (const Failure& failure) {
    if (failure.status != ExitStatus::headerError) throw;
    throw Failure(failure.status, failure.what() + ("\n" + visibleText(noFormatRead(path, unreadFormat))),
                  failure.inputOffset);
  }
}

}  // namespace

void readNetwork(const char* path, NetworkFormat format, Problem& problem, Progress& progress) {
  readFile(path, progress, [&](StreamBuffer& in) { parseNetworkIn(in, path, format, problem); });
}

void readNetworkText(std::string_view bytes, const char* name, NetworkFormat format, Problem& problem,
                     Progress& progress) {
  // An anonymous file holds the bytes, so that gzip text and plain text go
  // through zlib as a file's do, and a fault's place is found as in a file.
  struct Descriptor {
    int number;
    ~Descriptor() {
      if (number >= 0) close(number);
    }
  } held{memfd_create("zorbin-network", MFD_CLOEXEC)};
  const auto cannotHold = [name](int error) {
    fail(ExitStatus::ioError, "zorbin: cannot hold %s: %s", name, std::strerror(error));
  };
  if (held.number < 0) cannotHold(errno);
  for (size_t written = 0; written < bytes.size();) {
    const ssize_t count = write(held.number, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno != EINTR) cannotHold(errno);
    if (count > 0) written += static_cast<size_t>(count);
  }
  Descriptor own{lseek(held.number, 0, SEEK_SET) == 0 ? dup(held.number) : -1};
  gzFile input = own.number >= 0 ? gzdopen(own.number, "rb") : nullptr;
  if (input == nullptr) cannotHold(errno != 0 ? errno : ENOMEM);
  own.number = -1;  // gzclose closes it now
  try {
    readStream(input, name, progress, static_cast<long long>(bytes.size()),
               [&](StreamBuffer& in) { parseNetworkIn(in, name, format, problem); });
  } catch (const Failure& failure) {
    if (failure.inputOffset < 0) throw;
    throw Failure(failure.status,
                  failure.what() + ("\nzorbin: " + describePlace(held.number, name, failure.inputOffset)));
  }
}

EvidenceRows readEvidenceRows(const char* path, const Problem& problem, Progress& progress) {
  EvidenceRows rows;
  readFile(path, progress, [&](StreamBuffer& in) { rows = parseEvidenceRows(in, problem); });
  return rows;
}

void readEvidence(const char* path, Problem& problem, Progress& progress) {
  readFile(path, progress, [&](StreamBuffer& in) {
    in.skipByteOrderMark();
    parse_evidence(in, problem);
  });
}
