// Runs the zorbin binary as a user would and captures what it printed.
#pragma once

#include <string>
#include <vector>

// One variable of two values, one table 0.3 0.7.
inline const char* const exampleA = "BAYES\n1\n2\n1\n1 0\n2 0.3 0.7\n";
// Two binary variables, one table over both: 0.2 0.5 0.2 0.
inline const char* const exampleB = "MARKOV\n2\n2 2\n1\n2 0 1\n4 0.2 0.5 0.2 0\n";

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

std::vector<std::string> lines(const std::string& text);

// A translation of `network` with the options given, and with the evidence
// when it is given, its three outputs read back.
struct Outputs {
  RunResult run;
  std::string cnf, weights, map;
};
Outputs translate(const std::string& network, const std::vector<std::string>& options, const char* evidence = nullptr);
