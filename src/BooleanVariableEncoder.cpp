#include "BooleanVariableEncoder.h"

#include <cassert>
#include <climits>
#include <cstdio>

#include "Error.h"

void BooleanVariableEncoder::print() const {
  std::printf("The mapping on the value\n");
  for (size_t i = 0; i < mapValue.size(); ++i) {
    std::printf("%zu: ", i);
    for (int literal : mapValue[i]) std::printf("%d ", literal);
    std::printf("\n");
  }
  std::printf("The clauses necessary to completly represent the domain\n");
  for (const auto& clause : clauses) {
    for (int literal : clause) std::printf("%d ", literal);
    std::printf("\n");
  }
}

void BooleanVariableEncoder::reset(const std::vector<std::unique_ptr<Variable>>& variables,
                                   DomainCost (*cost)(long long n)) {
  long long variableCount = 0, clauseCount = 0;
  for (const auto& variable : variables) {
    if (variable->pruned) continue;
    const DomainCost domain = cost(variable->values.size());
    variableCount += domain.variables;
    clauseCount += domain.clauses;
    if (variableCount > INT_MAX || clauseCount > INT_MAX)
      fail(ExitStatus::parseError,
           "zorbin: variable %d (%d values) takes the encoding of the domains beyond %d %s, more "
           "than DIMACS can count",
           variable->id, variable->domainSize, INT_MAX, variableCount > INT_MAX ? "Boolean variables" : "clauses");
  }
  mapValue.clear();
  clauses.clear();
  nextVariable = 1;
  mapValue.resize(variables.empty() ? 0 : variables.back()->values.limit());
}

static BooleanVariableEncoder::DomainCost directCost(long long n) { return {n, 1 + (n > 1 ? n * (n - 1) / 2 : 0)}; }

void BooleanVariableDirectEncoder::encode(const std::vector<std::unique_ptr<Variable>>& variables) {
  reset(variables, directCost);
  for (const auto& variable : variables) {
    if (variable->pruned) continue;
    const int n = static_cast<int>(variable->values.size());
    const int first = nextVariable;
    nextVariable += n;
    std::vector<int> atLeastOne;
    for (int j = 0; j < n; ++j) {
      assert(variable->values[j] < (int)mapValue.size());
      mapValue[variable->values[j]].push_back(first + j);
      atLeastOne.push_back(first + j);
    }
    clauses.push_back(std::move(atLeastOne));
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) clauses.push_back({-(first + i), -(first + j)});
  }
}

void BooleanVariableDirectEncoder::appendCubeLiterals(const Variable& variable, const ValueSetCover& cover,
                                                      const ValueSetCover::Cube& cube, size_t position,
                                                      std::vector<int>& literals) const {
  const unsigned allowed = cover.allowedCount(cube, position);
  if (allowed == variable.values.size()) return;
  for (unsigned j = 0; j < variable.values.size(); ++j) {
    const int literal = mapValue[variable.values[j]][0];
    if (allowed == 1 && cover.allows(cube, position, j))
      literals.push_back(literal);
    else if (allowed > 1 && !cover.allows(cube, position, j))
      literals.push_back(-literal);
  }
}

// Number of binary digits of `value`.
static int bitLength(unsigned value) {
  int length = 0;
  for (; value != 0; value >>= 1) ++length;
  return length;
}

// Number of bits of the code of a domain of n >= 2 values.
static int codeBits(long long n) { return bitLength(static_cast<unsigned>(n - 1)); }

// Codes that no value uses: one clause forbids each block of them.
static unsigned spareCodes(long long n) { return static_cast<unsigned>((1LL << codeBits(n)) - n); }

static BooleanVariableEncoder::DomainCost logCost(long long n) {
  if (n <= 1) return {n, 1};
  return {codeBits(n), __builtin_popcount(spareCodes(n))};
}

void BooleanVariableLogEncoder::encode(const std::vector<std::unique_ptr<Variable>>& variables) {
  reset(variables, logCost);
  for (const auto& variable : variables) {
    if (variable->pruned) continue;
    const int n = static_cast<int>(variable->values.size());
    if (n <= 1) {
      // No value: the empty clause, as in the direct encoding. One value: a unit clause.
      std::vector<int> clause;
      if (n == 1) {
        clause.push_back(nextVariable);
        mapValue[variable->values[0]].push_back(nextVariable++);
      }
      clauses.push_back(std::move(clause));
      continue;
    }

    const int bits = codeBits(n);
    const int first = nextVariable;
    nextVariable += bits;

    // Digit k of a code is the literal of bit variable first + k: positive for
    // 0, negative for 1, most significant digit first.
    for (int j = 0; j < n; ++j) {
      assert(variable->values[j] < (int)mapValue.size());
      std::vector<int>& literals = mapValue[variable->values[j]];
      for (int k = 0; k < bits; ++k) literals.push_back((j >> (bits - 1 - k)) & 1 ? -(first + k) : first + k);
    }

    // The spare codes n … 2^bits - 1 are tiled by blocks of 2^p codes, one per
    // 1 bit of their count, largest first; a block is forbidden by one clause
    // over the bits - p leading digits that its codes share.
    std::vector<char> excluded(bits, 0);
    for (unsigned spare = spareCodes(n); spare != 0;) {
      const int p = bitLength(spare) - 1;
      std::vector<int> clause;
      for (int k = 0; k < bits - p; ++k) clause.push_back(excluded[k] ? -(first + k) : first + k);
      if (p != 0) excluded[bits - p - 1] = 1;
      spare -= 1U << p;
      clauses.push_back(std::move(clause));
    }
  }
}

void BooleanVariableLogEncoder::appendCubeLiterals(const Variable& variable, const ValueSetCover& cover,
                                                   const ValueSetCover::Cube& cube, size_t position,
                                                   std::vector<int>& literals) const {
  const int bits = static_cast<int>(cover.codeBits(position));
  if (bits == 0) return;
  // The code of value 0 has every digit 0: its literals are the positive ones.
  const std::vector<int>& zeroDigits = mapValue[variable.values[0]];
  const uint32_t fixed = cover.fixedBits(cube, position), values = cover.fixedBitValues(cube, position);
  for (int k = 0; k < bits; ++k) {
    const int bit = bits - 1 - k;  // digit k is the bit of weight 2^(bits - 1 - k)
    if ((fixed >> bit) & 1) literals.push_back((values >> bit) & 1 ? -zeroDigits[k] : zeroDigits[k]);
  }
}
