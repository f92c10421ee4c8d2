// Running a program from the tests as a user's shell would, but without one:
// no quoting to get wrong, and the status seen is the program's own. Its
// standard output and error are captured apart, its standard input is empty
// or a file,
// and a time limit, when given, kills it rather than letting a hung program
// hang the suite.
#pragma once

#include <optional>
#include <sys/types.h>

#include <string>
#include <vector>

namespace support {

struct ProcessResult {
  bool started = false;   // false: it could not be spawned, and err says why
  bool timedOut = false;  // killed at the time limit
  int exitStatus = -1;    // valid when it exited by itself
  int signal = 0;         // non-zero when a signal ended it
  std::string out;
  std::string err;
};

// Runs argv[0] with argv, in workingDirectory when one is given (some
// programs find their helpers there), with standard input read from
// inputPath when one is given, killing it after timeoutSeconds when they are
// given.
ProcessResult runProgram(const std::vector<std::string>& argv, std::optional<double> timeoutSeconds = std::nullopt,
                         const std::string& workingDirectory = "", const std::string& inputPath = "");

// The path of the first executable `name` in a folder of $PATH, or "" when none is.
std::string programOnPath(const std::string& name);

// Whether the process `pid` has ended: gone, or a zombie left to its new parent.
bool processEnded(pid_t pid);
// The same, waiting up to five seconds for it.
bool processEndsSoon(pid_t pid);

}  // namespace support
