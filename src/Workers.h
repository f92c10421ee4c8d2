// Workers: the threads that answer independent pieces of work (rows of
// evidence, branches of a cutset) beside the calling thread. A process may
// be refused a thread, as under an address-space limit that its stacks
// would pass; the work then goes on the threads started, the caller's at
// the least, instead of ending the process.
#pragma once

#include <algorithm>
#include <atomic>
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

// Runs piece(0), ..., piece(count - 1), each once, on the calling thread and
// up to threads - 1 more, each thread taking the next piece not yet taken.
template <class Piece>
void runPieces(size_t count, int threads, const Piece& piece) {
  std::atomic<size_t> next{0};
  const auto work = [&](size_t) {
    for (size_t k = next++; k < count; k = next++) piece(k);
  };
  std::vector<std::thread> helpers = startWorkers(std::min(count, static_cast<size_t>(std::max(threads, 1))), work);
  work(0);
  for (std::thread& helper : helpers) helper.join();
}
