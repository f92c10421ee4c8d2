// PrimeImplicants: the -s prime simplification of the cubes of one group,
// a multi-valued Quine/McCluskey: the tuples that carry one weight are
// replaced by a cover of prime implicants that stands for exactly the same
// tuples, fewer and shorter cubes and so fewer, shorter clauses.
#pragma once

#include <vector>

#include "model/Cpt.h"

// Simplifies every group of `cpt` into prime implicants, unless its scope
// lists a variable twice: the flags could not tell its two positions apart,
// so such a table is kept. Its cubes must still be its entries.
void simplifyIntoPrimeImplicants(Cpt& cpt);

// Replaces `cubes`, tuples of global value indexes over a scope whose
// positions have `domainSizes` values, by such a cover, each cube without its
// free positions; returns how many cubes fewer there are. `flags` has one
// flag per global value index of the scope, all zero between uses: the values
// of the cube being examined, so that membership is a single look-up.
int reduceToPrimeImplicants(std::vector<std::vector<int>>& cubes, const std::vector<unsigned>& domainSizes,
                            std::vector<char>& flags);

// Keeps a cover of `tuples` among `primes` (working cubes, -1 for a free
// position) and rewrites the kept ones without their -1 entries; returns how
// many primes were dropped.
int makeEssential(std::vector<std::vector<int>>& primes, const std::vector<std::vector<int>>& tuples);
