#include "encode/WeightPairs.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace {

// Calls onWeight(weight) for every group that gets a weight variable:
// non-zero, with cubes, and not `implicit`.
template <class OnWeight>
void forEachEncodedWeight(const TableGroups& groups, size_t implicit, OnWeight onWeight) {
  for (size_t group = 0; group < groups.size(); ++group)
    if (group != implicit && groups.cubeCount(group) != 0 && groups.weight(group) != 0.0)
      onWeight(groups.weight(group));
}

bool ratioPairsExactly(double weight, double divisor) {
  const double ratio = weight / divisor;
  // A ratio beyond the range of double, or losing digits below it.
  if (std::isinf(ratio) || (std::fabs(ratio) < DBL_MIN && std::fabs(weight) >= DBL_MIN)) return false;
  return pairSumsToOne(ratio);
}

}  // namespace

size_t mostFrequentWeight(const TableGroups& groups) {
  size_t candidate = TableWeighting::noGroup;
  for (size_t group = 0; group < groups.size(); ++group)
    if (groups.weight(group) != 0.0 &&
        (candidate == TableWeighting::noGroup || groups.cubeCount(group) > groups.cubeCount(candidate)))
      candidate = group;
  return candidate;
}

double TableWeighting::positive(double weight) const { return std::ldexp(weight / divisor, -scaleExponent); }

bool pairSumsToOne(double weight) {
  if (!std::isfinite(weight)) return false;
  // Knuth's two-sum: 1 - weight == sum + error exactly, and the pair then
  // sums to 1 - error.
  const double one = 1.0, minus = -weight;
  const double sum = one + minus;
  const double minusPart = sum - one;
  const double onePart = sum - minusPart;
  const double error = (one - onePart) + (minus - minusPart);
  return std::fabs(error) <= 0x1p-53;
}

TableWeighting chooseTableWeighting(const TableGroups& groups, size_t implicitCandidate) {
  TableWeighting weighting;
  if (implicitCandidate != TableWeighting::noGroup) {
    const double divisor = groups.weight(implicitCandidate);
    bool exact = true;
    forEachEncodedWeight(groups, implicitCandidate,
                         [&](double weight) { exact &= ratioPairsExactly(weight, divisor); });
    if (exact) {
      weighting.implicit = implicitCandidate;
      weighting.divisor = divisor;
      return weighting;
    }
  }
  // The scale that brings every weight within (-1, 1): there each pair sums
  // to 1 within one rounding, and positive weights pair with positive ones,
  // so a counter adds no terms that cancel.
  bool exact = true;
  int scaleExponent = INT_MIN;
  forEachEncodedWeight(groups, TableWeighting::noGroup, [&](double weight) {
    exact &= pairSumsToOne(weight);
    int exponent = 0;
    std::frexp(weight, &exponent);
    scaleExponent = std::max(scaleExponent, exponent);
  });
  if (exact) return weighting;
  bool scaledExact = true;
  forEachEncodedWeight(groups, TableWeighting::noGroup, [&](double weight) {
    const double scaled = std::ldexp(weight, -scaleExponent);
    scaledExact &= std::ldexp(scaled, scaleExponent) == weight && pairSumsToOne(scaled);
  });
  if (scaledExact)
    weighting.scaleExponent = scaleExponent;
  else
    weighting.exclusive = true;
  return weighting;
}

TableWeighting avoidingSubnormalWeights(const TableGroups& groups, TableWeighting weighting) {
  bool subnormal = false;
  double smallest = 0.0, largest = 0.0;
  forEachEncodedWeight(groups, weighting.implicit, [&](double weight) {
    const double written = std::fabs(weighting.positive(weight));
    subnormal |= written < DBL_MIN;
  });
  if (!subnormal) return weighting;
  forEachEncodedWeight(groups, TableWeighting::noGroup, [&](double weight) {
    const double magnitude = std::fabs(weight);
    largest = std::max(largest, magnitude);
    smallest = smallest == 0.0 ? magnitude : std::min(smallest, magnitude);
  });
  // Exclusive weight variables pair every weight with 1, whatever its size:
  // the scale then only has to lift the smallest to a normal double and
  // keep the largest finite.
  int low = 0, high = 0;
  std::frexp(smallest, &low);
  std::frexp(largest, &high);
  const int scaleExponent = low + 1021;  // 2^-scaleExponent lifts the smallest to [2^-1022, 2^-1021)
  if (high - scaleExponent > 1024) return weighting;
  TableWeighting lifted;
  lifted.exclusive = true;
  lifted.scaleExponent = scaleExponent;
  return lifted;
}
