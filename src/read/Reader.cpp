#include "read/Reader.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "Error.h"
#include "Settings.h"
#include "read/BifGrammar.h"
#include "read/DslGrammar.h"
#include "read/EvidenceGrammar.h"
#include "read/InputStream.h"
#include "read/NetGrammar.h"
#include "read/UaiGrammar.h"
#include "read/XdslGrammar.h"
#include "read/XmlBifGrammar.h"

namespace {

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
    StreamBuffer in(input, name, progress, exists && S_ISREG(status.st_mode) ? status.st_size : 0);
    grammar(in);
  } catch (Failure& failure) {
    gzclose(input);
    failure.inputFile = path;
    throw;
  } catch (...) {
    gzclose(input);
    throw;
  }
  gzclose(input);
}

}  // namespace

void readNetwork(const char* path, NetworkFormat format, Problem& problem, Progress& progress) {
  readFile(path, progress, [&](StreamBuffer& in) {
    if (format == NetworkFormat::recognise) format = recogniseFormat(in.lookahead(), path);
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
      default:
        fail(ExitStatus::headerError, "zorbin: '%s': networks in the %s format are not read yet", path,
             formatName(format));
    }
  });
}

void readEvidence(const char* path, Problem& problem, Progress& progress) {
  readFile(path, progress, [&](StreamBuffer& in) { parse_evidence(in, problem); });
}
