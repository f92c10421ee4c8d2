// Times elimination's kernel on tables of 2^26 entries, and the memory bandwidth that bounds it on
// the same machine, so that the two figures can be read side by side.
//
//   kernel [VARIABLES]     (26 by default: tables of 2^VARIABLES binary entries, 8 bytes each)
//
// Each row multiplies one large table by two small ones and sums the product: one variable out
// (with the summed variable slowest, fastest and in the middle of the large table's order), or
// onto several scopes at once as the marginals' downward pass does. The bound of a row is what
// it must move: the large table read once and its result written once, at the bandwidth of a
// plain loop that reads one array and writes another (best of three, like every row).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "transform/DenseTable.h"

namespace {

double secondsOf(const std::function<void()>& run) {
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

DenseTable binaryTable(std::vector<int> scope) {
  DenseTable table;
  table.scope = std::move(scope);
  table.sizes.assign(table.scope.size(), 2);
  table.values.resize(size_t{1} << table.scope.size());
  for (size_t k = 0; k < table.values.size(); ++k) table.values[k] = 0.25 + static_cast<double>(k % 7) / 8;
  return table;
}

void printRow(const char* name, double entries, double bytes, double seconds, double bandwidth) {
  const double bound = bandwidth / (bytes / entries);
  std::printf("%-44s %8.3f s %10.3g entries/s %8.1f GB/s moved   bound %10.3g entries/s (%3.0f%%)\n", name,
              seconds, entries / seconds, bytes / seconds / 1e9, bound, 100 * entries / seconds / bound);
}

}  // namespace

int main(int argc, char** argv) {
  const int variables = argc > 1 ? std::atoi(argv[1]) : 26;
  if (variables < 4 || variables > 30) {
    std::fprintf(stderr, "kernel: VARIABLES must be 4 to 30\n");
    return 2;
  }
  const size_t entries = size_t{1} << variables;

  // Bandwidth: one array read, another written, 8 bytes each way per entry.
  std::vector<double> from(entries, 1.5), to(entries);
  const double copySeconds = secondsOf([&] {
    for (size_t k = 0; k < entries; ++k) to[k] = from[k] * 0.5;
  });
  const double bandwidth = 16.0 * static_cast<double>(entries) / copySeconds;
  const double readSeconds = secondsOf([&] {
    volatile double sink = std::accumulate(from.begin(), from.end(), 0.0);
    (void)sink;
  });
  std::printf("memory: read and write %.1f GB/s, read alone %.1f GB/s (arrays of %zu MB)\n", bandwidth / 1e9,
              8.0 * static_cast<double>(entries) / readSeconds / 1e9, entries * 8 >> 20);
  std::vector<double>().swap(from);
  std::vector<double>().swap(to);

  std::vector<int> order(variables);
  std::iota(order.begin(), order.end(), 0);
  const double product = static_cast<double>(entries);
  struct Layout {
    const char* name;
    size_t summedAt;  // place of the summed variable in the large table's order
  };
  for (const Layout& layout : {Layout{"sum out, summed variable slowest", 0},
                               Layout{"sum out, summed variable in the middle", static_cast<size_t>(variables / 2)},
                               Layout{"sum out, summed variable fastest", static_cast<size_t>(variables - 1)}}) {
    std::vector<int> scope = order;
    std::rotate(scope.begin(), scope.begin() + 1, scope.begin() + layout.summedAt + 1);
    const DenseTable large = binaryTable(scope), first = binaryTable({0, 1}),
                     last = binaryTable({variables - 2, variables - 1});
    const double seconds = secondsOf([&] { sumOutOfProduct({&large, &first, &last}, 0, 2); });
    printRow(layout.name, product, 8.0 * product + 4.0 * product, seconds, bandwidth);
  }
  {
    const DenseTable large = binaryTable(order), first = binaryTable({0, 1}),
                     last = binaryTable({variables - 2, variables - 1});
    std::vector<std::vector<char>> kept(3, std::vector<char>(variables, 0));
    std::fill(kept[0].begin() + 1, kept[0].end(), 1);  // a message down: all but the bucket's variable
    kept[1][0] = 1;                                    // a marginal: the bucket's variable alone
    kept[2][variables - 1] = 1;                        // a marginal of the fastest variable
    const double seconds = secondsOf(
        [&] { sumProductOnto({&large, &first, &last}, order, std::vector<size_t>(variables, 2), kept); });
    printRow("sum onto a message and two marginals", product, 8.0 * product + 4.0 * product, seconds, bandwidth);
  }
  return 0;
}
