#include "read/NameSuggestion.h"

#include <algorithm>
#include <cctype>

namespace {

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// The edits (insertion, deletion, substitution, swap of neighbours) from `a`
// to `b`, or `bound` + 1 once it is certain to exceed `bound`.
size_t editDistance(const std::string& a, const std::string& b, size_t bound) {
  const size_t n = a.size(), m = b.size();
  if ((n > m ? n - m : m - n) > bound) return bound + 1;
  std::vector<size_t> before(m + 1), previous(m + 1), current(m + 1);
  for (size_t j = 0; j <= m; ++j) previous[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    current[0] = i;
    size_t rowBest = current[0];
    for (size_t j = 1; j <= m; ++j) {
      const size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
      rowBest = std::min(rowBest, current[j]);
    }
    if (rowBest > bound) return bound + 1;
    before.swap(previous);
    previous.swap(current);
  }
  return previous[m];
}

}  // namespace

std::string closestName(const std::string& name, const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates)
    if (equalIgnoringCase(name, candidate)) return candidate;
  const std::string* best = nullptr;
  size_t fewest = 3;
  for (const std::string& candidate : candidates) {
    const size_t edits = editDistance(name, candidate, 2);
    // Two edits turn any short name into many others: an edit counts only
    // against three characters of the longer name.
    if (edits < fewest && edits * 3 <= std::max(name.size(), candidate.size())) {
      fewest = edits;
      best = &candidate;
    }
  }
  return best != nullptr ? *best : std::string();
}

std::string didYouMean(const std::string& name, const std::vector<std::string>& candidates) {
  const std::string closest = closestName(name, candidates);
  return closest.empty() ? std::string() : "did you mean '" + closest + "'?";
}
