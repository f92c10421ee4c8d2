#include "Run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

bool fileExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

ScratchDir::ScratchDir() {
  char pattern[] = "/tmp/zorbin-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir = pattern;
}

ScratchDir::~ScratchDir() { std::filesystem::remove_all(dir); }

std::string ScratchDir::write(const std::string& name, const std::string& content) const {
  std::ofstream(path(name), std::ios::binary) << content;
  return path(name);
}

RunResult runZorbin(const std::vector<std::string>& arguments) {
  ScratchDir capture;
  const std::string outPath = capture.path("stdout"), errPath = capture.path("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  std::vector<char*> argv{const_cast<char*>(ZORBIN_BINARY)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid;
  RunResult result;
  if (posix_spawn(&pid, ZORBIN_BINARY, &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " ZORBIN_BINARY);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

Outputs translate(const std::string& network, const std::vector<std::string>& options, const char* evidence) {
  ScratchDir dir;
  const std::string input = dir.write("net.uai", network);
  std::vector<std::string> arguments{"-i", input, "-o", dir.path("cnf"), "-v", dir.path("map")};
  const bool mcc = std::find(options.begin(), options.end(), "mcc") != options.end();
  if (!mcc) arguments.insert(arguments.end(), {"-w", dir.path("w")});
  arguments.insert(arguments.end(), options.begin(), options.end());
  if (evidence != nullptr) arguments.insert(arguments.end(), {"-evid", dir.write("net.uai.evid", evidence)});
  Outputs outputs{runZorbin(arguments), readFile(dir.path("cnf")), readFile(dir.path("w")), readFile(dir.path("map"))};
  return outputs;
}
