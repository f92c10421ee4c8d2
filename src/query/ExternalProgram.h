// ExternalProgram: running the exact tools that a query hands work to (the
// counter, the circuit compiler) as their documentation runs them. A tool is
// found through its option, then its environment variable, then the build
// beside the zorbin binary; it runs from its own folder (where it starts its
// tree decomposer) on files in a private temporary folder, in a process
// group of its own that dies with the run however the run ends. Whatever it
// prints goes to a file, whose last lines a failure quotes.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Interruption.h"
#include "StopRequest.h"

// Where to look for one tool, and what to call it in messages.
struct ProgramLocation {
  const char* role;              // "counter", "compiler", "solver"
  const char* option;            // "-counter"
  const char* named;             // the option's value; nullptr when not given
  const char* variable;          // "ZORBIN_COUNTER"
  const char* besideBinary;      // "counter/sharpSAT", relative to zorbin's folder; nullptr: looked for on the PATH
  const char* onPath = nullptr;  // the name looked for on the PATH, for a tool that a package installs
};

// The tool's canonical path, through symbolic links to the folder where its
// tree decomposer sits beside it; a Failure (ExitStatus::engineFailure) that
// says where it was looked for and how to get one when there is none.
std::string findProgram(const ProgramLocation& location);

// Whether findProgram finds the tool.
bool programFound(const ProgramLocation& location);

// Makes `directory` under $TMPDIR (else /tmp) for the files of the tool
// `role`; a Failure (ExitStatus::ioError) that names where and why when it
// cannot.
void createToolDirectory(interruption::PrivateDirectory& directory, const char* role);

// A turn to run an external program, held from its private directories'
// making to their removal: what an interruption undoes has room for the two
// directories and two children of one turn's runs side by side, so models
// asked on several threads take turns with the counter and the compiler.
std::unique_lock<std::mutex> externalProgramTurn();

// What a tool printed, as far as a run reads it.
struct ProgramOutput {
  std::deque<std::string> lastLines;  // the last three that are not blank, each cut to 200 characters
};

// Reads the output file at `path`, calling `onLine` with every line.
ProgramOutput readProgramOutput(const std::string& path, const std::function<void(const std::string&)>& onLine);

// Runs `argv` (argv[0] the tool's path) from `directory`, its standard
// input /dev/null, its standard output and error to the file `output`, and
// waits for it; returns its status as waitpid gives it. The tool and all it
// starts in its group are killed when the run is interrupted, and die with
// it when it is killed outright, or `stop` is set. A tool that cannot be
// started is a Failure that names it.
int runProgram(const std::vector<std::string>& argv, const std::string& directory, const std::string& output,
               const char* role, StopFlag stop = nullptr);

// SharpSAT-TD (the counter, the compiler) gives its tree decomposer the
// seconds of its option -decot. On a loaded machine, or a large formula, the
// decomposer may write no decomposition within one second, and the tool then
// aborts with std::invalid_argument, from reading the empty decomposition;
// with more time it gets through. The seconds of each run, the next tried
// after such an abort:
constexpr int decompositionSeconds[] = {1, 2, 4};

struct DecomposedRun {
  int status = 0;  // of the last run, as waitpid gives it
  int runs = 0;
  bool aborted = false;  // the last run too aborted without a decomposition
};

// Runs `before`, "-decot" and its seconds, then `after`, as runProgram does,
// again with the next seconds while the run aborts without a decomposition.
DecomposedRun runWithTreeDecomposer(const std::vector<std::string>& before, const std::vector<std::string>& after,
                                    const std::string& directory, const std::string& output, const char* role,
                                    StopFlag stop = nullptr);

// One of the runs runWithTreeDecomposer makes side by side.
struct DecomposedCall {
  std::vector<std::string> before, after;  // its arguments around "-decot" and its seconds
  std::string directory, output;           // as runProgram's
};

// Runs each of `calls` as runWithTreeDecomposer does, side by side, each
// on a thread of its own, until one ends with status 0: the others are then
// killed. Returns which did, with its run; where none does, the first call
// and its run, or what it threw. Stopped as a whole by `stop`.
std::pair<size_t, DecomposedRun> firstOfTreeDecomposerRuns(const std::vector<DecomposedCall>& calls, const char* role,
                                                           StopFlag stop = nullptr);

// Fails (ExitStatus::engineFailure) saying that the tool `role` at `path`
// `what`, followed by the last lines it printed.
[[noreturn]] void programFailed(const char* role, const std::string& path, const std::string& what,
                                const ProgramOutput& output);

// Fails as programFailed when `status` says the tool was killed by a signal
// or ended with a status other than 0.
void requireSuccess(const char* role, const std::string& path, int status, const ProgramOutput& output);
