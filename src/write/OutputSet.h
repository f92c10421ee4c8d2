// OutputSet: the outputs of a run, made ready before the input is read and
// put in place together at the end.
//
// Every destination is checked first: a run locks each file it will replace
// and creates its temporary file at once, so that a missing or read-only
// directory fails before a long read and simplification, and another run
// writing the same files is waited for before any work. The lock is taken at
// the start rather than around the final renames: the set is then one run's
// with nothing more to reason about, a waiting run says so before it has
// spent anything, and two runs never fill a disk with temporary files for
// the same destinations at once.
#pragma once

#include <memory>
#include <vector>

#include "Settings.h"
#include "write/OutputFile.h"
#include "write/OutputLock.h"

class OutputSet {
 public:
  // Locks the destinations (in the order of their paths, so that two runs
  // never wait for each other) and opens every output.
  explicit OutputSet(const Settings& settings);

  // Flushes every output; fails naming the first that went wrong.
  void finish();
  // Renames every temporary file into place with the signals held: an
  // interruption leaves either all the new outputs or all the old ones.
  void commit();

  // Declared first, so that the locks outlive the outputs.
  std::vector<std::unique_ptr<OutputLock>> locks;
  std::unique_ptr<OutputFile> cnf, weights, map;  // no weights in the mcc format
  std::unique_ptr<OutputFile> names;              // only when asked for
  std::unique_ptr<OutputFile> answer;             // a query's result file (-o), only when asked for; no formula then

 private:
  template <class Action>
  void forEach(Action action) {
    for (OutputFile* output : {cnf.get(), weights.get(), map.get(), names.get(), answer.get()})
      if (output != nullptr) action(*output);
  }
};
