// HugePages: room for the entries of a large table, in memory advised to be
// backed by huge pages. Every page of a table is written once when it is
// made, and on a virtual machine a fault on a small page can cost several
// microseconds: measured here, 10 of Grids_15's 20 s went to the 1.3
// million faults of its tables, and a 2^28-entry table takes half a million.
// And the pages a table no longer uses, given back; and those it is about
// to fill from one thread, backed ahead on several.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Workers.h"

template <class Number>
void reserveEntries(std::vector<Number>& values, size_t entries) {
  values.reserve(entries);
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t hugePage = uintptr_t{1} << 21;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(values.data()), end = begin + entries * sizeof(Number);
  const uintptr_t first = (begin + hugePage - 1) & ~(hugePage - 1), last = end & ~(hugePage - 1);
  // Advice only: where the system declines it, the table is made all the same.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// Gives the system back the whole pages of `values` beyond its entries,
// where it has shrunk in place: what it holds is then what it counts. They
// read as zeros if written again.
template <class Number>
void releaseUnusedPages(std::vector<Number>& values) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t used = reinterpret_cast<uintptr_t>(values.data() + values.size());
  const uintptr_t first = (used + page - 1) & ~(page - 1);
  const uintptr_t last = reinterpret_cast<uintptr_t>(values.data() + values.capacity()) & ~(page - 1);
  // Advice only: where the system declines it, the pages stay.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

// Has the system back the pages of the room of `values` for its entries
// [from, to), beyond its size and within its capacity, now, on up to
// `threads` threads, before one thread writes them in turn: on a virtual
// machine whose host takes back the memory a process gives up, each fresh
// page costs the host a fault when first written (on linkage_17 of the 2014
// competition, putting the products' chunks together took 4.3 s of its
// 20 s on one thread, 3.1 s with the pages backed on two first: 18.1 s
// where 19.2, median of five pairs).
template <class Number>
void backEntries(std::vector<Number>& values, size_t from, size_t to, int threads) {
#ifdef MADV_POPULATE_WRITE
  constexpr uintptr_t part = uintptr_t{1} << 25;  // 32 MiB, whole huge pages
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(values.data() + from) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(values.data() + std::min(to, values.capacity())) & ~(page - 1);
  if (end <= begin) return;
  runPieces(static_cast<size_t>((end - begin + part - 1) / part), threads, [&](size_t k) {
    const uintptr_t first = begin + k * part, last = std::min(end, first + part);
    // Advice only: pages the system does not back now are backed when written.
    madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  });
#else
  (void)values, (void)from, (void)to, (void)threads;
#endif
}
