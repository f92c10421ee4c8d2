// DenseTable: a table as one double per entry, the form in which variable
// elimination multiplies tables and sums variables out, and the arithmetic
// on it: the product summed over a variable, and the exact scaling by a
// power of two. Every walk over entries goes by strides (see StrideWalk).
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "model/Cpt.h"
#include "transform/StrideWalk.h"

struct DenseTable {
  std::vector<int> scope;      // variable ids, each once
  std::vector<size_t> sizes;   // the domain size of each
  std::vector<double> values;  // row-major: the last scope variable changes fastest
};

// `cpt`, whose cubes must be its entries, none dropped, as a dense table over
// its variables in order of first appearance: a variable listed twice keeps
// the entries where its positions agree, which is what the table means.
DenseTable toDenseTable(const Cpt& cpt);

// The product of `tables`, with the variables of `summed` (of the domain
// sizes `summedSizes`) summed out of it, all in the same pass: a table over
// every other variable of the tables, each once. The product itself is never
// made, and an entry whose factors outside the innermost block of digits
// multiply to zero costs nothing beyond that test.
DenseTable sumOutOfProduct(const std::vector<const DenseTable*>& tables, const std::vector<int>& summed,
                           const std::vector<size_t>& summedSizes);

// The same, over the variables of `scope` in that order: every variable of
// the tables but those summed, each once.
DenseTable sumOutOfProduct(const std::vector<const DenseTable*>& tables, const std::vector<int>& summed,
                           const std::vector<size_t>& summedSizes, const std::vector<int>& scope);

// One variable summed out (-1 for none, and `domainSize` 1).
DenseTable sumOutOfProduct(const std::vector<const DenseTable*>& tables, int variable, size_t domainSize);
DenseTable sumOutOfProduct(const std::vector<const DenseTable*>& tables, int variable, size_t domainSize,
                           const std::vector<int>& scope);

// The product of `tables`, whose entries are not negative, with `variable`
// maximised out: each entry the largest of its terms (the most probable
// explanation's elimination).
DenseTable maxOutOfProduct(const std::vector<const DenseTable*>& tables, int variable, size_t domainSize);

// The product of `tables` summed onto several sets of variables at once:
// over the variables of `scope` (of the given sizes), every variable of the
// tables among them, run through in that order (the last fastest), one
// result per entry of `kept`, over the variables it flags in the same order,
// the others summed out (a variable in no table counts its values). Made in
// one pass without the product over all of them: tables whose variables
// come in the order of `scope` are read, and the results written, from
// start to end.
std::vector<DenseTable> sumProductOnto(const std::vector<const DenseTable*>& tables, const std::vector<int>& scope,
                                       const std::vector<size_t>& sizes, const std::vector<std::vector<char>>& kept);

// The same made in long double, for products whose tables' spans of
// magnitude add up to more than doubles hold: on x86-64 its exponent spans
// 16 times as many binary orders. Each result comes back at the unit scale,
// its power of two dropped, and entries below its largest by more than
// doubles span go to zero.
std::vector<DenseTable> sumProductOntoWide(const std::vector<const DenseTable*>& tables, const std::vector<int>& scope,
                                           const std::vector<size_t>& sizes,
                                           const std::vector<std::vector<char>>& kept);

// `wide` in doubles, multiplied by the power of two that brings its largest
// magnitude into [0.5, 1): what lies below it by more than doubles span
// goes to zero.
std::vector<double> atUnitScale(const std::vector<long double>& wide);

// `table` with its variables in the order of `scope` (the same variables).
DenseTable reordered(const DenseTable& table, const std::vector<int>& scope);

// Whether every product of entries of tables at the unit scale whose spans
// of magnitude are `spans`, summed `terms` at a time, stays a normal double
// (or zero): the spans, one more each, and the bits of `terms` add up to at
// most the 1022 binary orders that normal doubles span below 1.
bool productStaysNormal(long long terms, const std::vector<int>& spans);

// The same for long double, whose normal numbers span `wideOrders` binary
// orders below 1.
constexpr int wideOrders = -std::numeric_limits<long double>::min_exponent;
bool productStaysNormalWide(long long terms, const std::vector<int>& spans);

// How a table was brought to the unit scale.
struct UnitScale {
  bool allZero = false;
  int exponent = 0;  // the values as they were are the scaled ones times 2^exponent
  int span = 0;      // binary orders of magnitude between the largest and the smallest non-zero magnitude
};

// Multiplies the values by a power of two, exactly as long as the span stays
// within what normal doubles hold, so that the largest magnitude lies in
// [0.5, 1). Zeros stay zeros; nothing changes when all are.
UnitScale scaleToUnit(std::vector<double>& values);

// The span of magnitudes from the largest to the smallest non-zero one, in
// binary orders of magnitude; 0 when there is no non-zero magnitude.
int exponentSpan(double largest, double smallestNonZero);
