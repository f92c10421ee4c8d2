// One run of the translator as the tests make it: on a network file, with
// its outputs in a directory of the caller's, and what they hold read back.
// The end-to-end tests compare the texts; the oracle parses and counts them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Process.h"

namespace support {

struct TranslatorRun {
  std::string command;  // the command line, for messages
  ProcessResult run;
  // What the run left in out.cnf, out.weights and out.map in the output
  // directory: empty where it wrote nothing (no weight file with -format mcc).
  std::string cnf, weights, map;
};

// Runs `binary` on networkPath with `options`, after "-o", "-w" (unless the
// options ask for -format mcc) and "-v" naming the outputs in outDir, then
// "-evid evidencePath" when one is given. Outputs of an earlier run in outDir
// are removed first.
TranslatorRun runTranslator(const std::string& binary, const std::string& networkPath, const std::string& outDir,
                            const std::vector<std::string>& options, const std::string& evidencePath = "",
                            std::optional<double> timeoutSeconds = std::nullopt);

}  // namespace support
