// A fresh directory for one test's files, so that tests running side by side
// never see each other's inputs and outputs; it goes with its content when
// the test is done, unless a failing test keeps it for the post-mortem.
#pragma once

#include <string>

namespace support {

class ScratchDir {
 public:
  // Under $TMPDIR (or /tmp), named prefix-XXXXXX.
  explicit ScratchDir(const std::string& prefix = "zorbin-test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `content` to the file `name` in the directory and returns its path.
  std::string write(const std::string& name, const std::string& content) const;
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

}  // namespace support
