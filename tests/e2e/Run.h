// Runs the zorbin binary as a user would and captures what it printed.
#pragma once

#include <string>
#include <vector>

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

RunResult runZorbin(const std::vector<std::string>& arguments);

// A fresh directory for one test's files, removed with its content at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string dir;
};

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
