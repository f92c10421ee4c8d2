// A reference for the simplification, kept in the tests to check the fast
// version against: the same results by the straightforward quadratic method.
#pragma once

#include <vector>

// Replaces `cubes` (tuples over the given domains) by their cover of prime
// implicants; returns how many cubes fewer there are.
int referencePrimeImplicantReduction(std::vector<std::vector<int>>& cubes, const std::vector<unsigned>& domainSizes);

int referenceMakeEssential(std::vector<std::vector<int>>& primes, const std::vector<std::vector<int>>& tuples);
