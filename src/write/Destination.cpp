#include "write/Destination.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>

#include "Error.h"
#include "StandardStreams.h"

namespace {

// The canonical path of `path`, or `path` itself when it cannot be resolved.
std::string resolved(const std::string& path) {
  char canonical[PATH_MAX];
  return realpath(path.c_str(), canonical) != nullptr ? std::string(canonical) : path;
}

}  // namespace

Destination::Destination(const char* name, const char* option) : name(name), option(option) {
  if (namesStandardOutput(name)) {
    kind = Kind::standardOutput;
    return;
  }
  struct stat status;
  exists = stat(name, &status) == 0;
  if (exists && !S_ISREG(status.st_mode)) {
    kind = Kind::inPlace;
    return;
  }
  kind = Kind::replaced;
  mode = exists ? status.st_mode & 07777 : 0;
  if (exists) {
    path = resolved(name);
    return;
  }
  const std::string text(name);
  const size_t slash = text.rfind('/');
  if (slash == std::string::npos) {
    path = resolved(".") + "/" + text;
    return;
  }
  const std::string directory = slash == 0 ? "/" : text.substr(0, slash);
  path = (directory == "/" ? "" : resolved(directory)) + "/" + text.substr(slash + 1);
}

std::string Destination::directory() const {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string Destination::beside(const std::string& suffix) const {
  const size_t slash = path.rfind('/');
  return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + suffix;
}

void Destination::cannotCreateBeside(int error) const {
  fail(ExitStatus::ioError,
       "zorbin: cannot create a file in '%s' for '%s': %s (an output is written beside its destination, then "
       "renamed into place, so that it appears whole or not at all); choose another directory, or standard "
       "output with '%s -'",
       directory().c_str(), name.c_str(), std::strerror(error), option);
}
