// Running the translator from tests: spawn without a shell, capture its
// console, bound its run time, and read back the files it wrote.
#pragma once

#include <string>
#include <vector>

namespace oracle {

struct RunOutcome {
  bool started = false;  // false: the binary could not be spawned (see console)
  bool timedOut = false;
  int exitStatus = -1;  // valid when it exited normally
  int signal = 0;       // non-zero when it died from a signal
  std::string console;  // stdout and stderr together
};

// Runs argv[0] with argv; stdout and stderr go to consolePath. A non-empty
// workingDirectory is where the program starts (some find helpers there).
RunOutcome runProgram(const std::vector<std::string>& argv, const std::string& consolePath, double timeoutSeconds,
                      const std::string& workingDirectory = "");

std::string readFile(const std::string& path);  // throws std::runtime_error
void writeFile(const std::string& path, const std::string& text);

// A fresh directory under $TMPDIR (or /tmp), removed on destruction unless kept.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

}  // namespace oracle
