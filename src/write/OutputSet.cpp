#include "write/OutputSet.h"

#include <algorithm>

#include "Interruption.h"

OutputSet::OutputSet(const Settings& settings) {
  std::vector<Destination> destinations;
  const auto add = [&](const char* path, const char* option) {
    destinations.emplace_back(path != nullptr ? path : "-", option);
  };
  const bool query = settings.query.kind != QueryKind::none;
  if (query) {
    // The answers to rows of evidence are written as a file is, by default to standard output.
    if (settings.cnfFile != nullptr || settings.evidenceRows != nullptr) add(settings.cnfFile, "-o");
  } else {
    add(settings.cnfFile, "-o");
    if (settings.format == OutputFormat::split) add(settings.weightFile, "-w");
    add(settings.mapFile, "-v");
    if (settings.namesFile != nullptr) add(settings.namesFile, "-names");
  }

  std::vector<const Destination*> replaced;
  for (const Destination& destination : destinations)
    if (destination.kind == Destination::Kind::replaced) replaced.push_back(&destination);
  std::sort(replaced.begin(), replaced.end(),
            [](const Destination* a, const Destination* b) { return a->path < b->path; });
  for (const Destination* destination : replaced) locks.push_back(std::make_unique<OutputLock>(*destination));

  size_t next = 0;
  if (query) {
    if (!destinations.empty()) answer = std::make_unique<OutputFile>(destinations[next]);
    return;
  }
  cnf = std::make_unique<OutputFile>(destinations[next++]);
  if (settings.format == OutputFormat::split) weights = std::make_unique<OutputFile>(destinations[next++]);
  map = std::make_unique<OutputFile>(destinations[next++]);
  if (settings.namesFile != nullptr) names = std::make_unique<OutputFile>(destinations[next++]);
}

void OutputSet::finish() {
  forEach([](OutputFile& output) { output.finish(); });
}

void OutputSet::commit() {
  const interruption::SignalsHeld held;
  forEach([](OutputFile& output) { output.commit(); });
}
