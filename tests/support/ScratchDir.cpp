// A directory made by mkdtemp, removed with everything in it.
#include "ScratchDir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "Files.h"

namespace support {

ScratchDir::ScratchDir(const std::string& prefix) {
  const char* temporary = std::getenv("TMPDIR");
  const std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/" + prefix + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = name.data();
}

ScratchDir::~ScratchDir() {
  if (keep_) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::write(const std::string& name, const std::string& content) const {
  writeFile(file(name), content);
  return file(name);
}

}  // namespace support
