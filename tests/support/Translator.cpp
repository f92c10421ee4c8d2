// The translator's command line with its outputs named, its run, and the
// outputs read back.
#include "Translator.h"

#include <cstdio>

#include "Files.h"

namespace support {
namespace {

// Whether the options ask for the one-file format: the last -format wins.
bool writesOneFile(const std::vector<std::string>& options) {
  bool mcc = false;
  for (std::size_t i = 0; i + 1 < options.size(); ++i)
    if (options[i] == "-format") mcc = options[i + 1] == "mcc";
  return mcc;
}

std::string contentIfAny(const std::string& path) { return fileExists(path) ? readFile(path) : ""; }

}  // namespace

TranslatorRun runTranslator(const std::string& binary, const std::string& networkPath, const std::string& outDir,
                            const std::vector<std::string>& options, const std::string& evidencePath,
                            std::optional<double> timeoutSeconds) {
  const std::string cnfPath = outDir + "/out.cnf", weightPath = outDir + "/out.weights", mapPath = outDir + "/out.map";
  std::vector<std::string> argv{binary, "-i", networkPath, "-o", cnfPath, "-v", mapPath};
  if (!writesOneFile(options)) argv.insert(argv.end(), {"-w", weightPath});
  argv.insert(argv.end(), options.begin(), options.end());
  if (!evidencePath.empty()) argv.insert(argv.end(), {"-evid", evidencePath});
  for (const std::string& path : {cnfPath, weightPath, mapPath}) std::remove(path.c_str());

  TranslatorRun translation;
  for (const std::string& argument : argv) translation.command += (translation.command.empty() ? "" : " ") + argument;
  translation.run = runProgram(argv, timeoutSeconds);
  translation.cnf = contentIfAny(cnfPath);
  translation.weights = contentIfAny(weightPath);
  translation.map = contentIfAny(mapPath);
  return translation;
}

}  // namespace support
