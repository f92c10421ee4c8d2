// StopRequest: how a caller of the library ends a call under way from
// another thread, as the Python module does on Ctrl-C. The caller owns a
// flag and sets it; the engines' long loops look at it between steps (a
// variable summed out, a bucket, an order's restart, a tenth of a second
// of an external program's run) and end with a Failure
// (ExitStatus::stopped), undoing what they made as any failure does. The
// command line needs none: a signal ends its process.
#pragma once

#include <atomic>

#include "Error.h"

using StopFlag = const std::atomic<bool>*;

// Fails with ExitStatus::stopped once `stop` is set; nothing without a flag.
inline void stopIfAsked(StopFlag stop) {
  if (stop != nullptr && stop->load(std::memory_order_relaxed))
    throw Failure(ExitStatus::stopped, "zorbin: stopped by its caller");
}
