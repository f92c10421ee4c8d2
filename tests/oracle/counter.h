// Counting a single-file weighted CNF with SharpSAT-TD, an exact weighted
// model counter written by others that reads the competition's format as the
// translator's users do: a second check of the translation, independent of
// the counter in wmc.h. The counter is built from its source by the build
// tree (see CMakeLists.txt) and found in a folder of its own.
#pragma once

#include <string>

#include "real.h"

namespace oracle {

struct CounterResult {
  enum class Status {
    Counted,
    TimedOut,
    KnownFault,  // the counter's own abort while reading its tree decomposition
    Failed,      // any other exit without a count: a fault of the CNF or of the counter
  };
  Status status = Status::Failed;
  Real count;           // valid when Counted
  std::string console;  // what the counter printed, for messages
};

// Runs counterDir/sharpSAT on mccPath from counterDir (where it finds its
// tree decomposer), with its temporary files in scratchDir; runs it again
// after its known abort, a few times at most.
CounterResult countWithSharpSat(const std::string& counterDir, const std::string& mccPath,
                                const std::string& scratchDir, double timeoutSeconds);

}  // namespace oracle
