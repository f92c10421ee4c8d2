// Workers: the threads that answer independent pieces of work (rows of
// evidence, branches of a cutset) beside the calling thread. A process may
// be refused a thread, as under an address-space limit that its stacks
// would pass; the work then goes on the threads started, the caller's at
// the least, instead of ending the process.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// Starts work(1), ..., work(count - 1) on threads of their own, as many as
// the system allows, and returns them for the caller to join once it has
// run work(0) itself.
template <class Work>
std::vector<std::thread> startWorkers(size_t count, const Work& work) {
  std::vector<std::thread> started;
  for (size_t worker = 1; worker < count; ++worker) {
    try {
      started.emplace_back(work, worker);
    } catch (const std::system_error&) {
      break;
    }
  }
  return started;
}
