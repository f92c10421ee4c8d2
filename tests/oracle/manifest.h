// The reference values that the shared networks' MANIFEST.tsv gives: log10 of
// each network's partition function restricted to the evidence of its
// evidence file (for a Bayesian network, the probability of the evidence).
#pragma once

#include <optional>
#include <string>

#include "real.h"

namespace oracle {

struct EvidenceReference {
  std::string evidencePath;
  long double log10Z;
  long double precision;  // half a unit of the last printed digit, in log10

  Real z() const;
  // The precision as a relative error on Z.
  long double relativePrecision() const;
};

// Empty when the network has no evidence file or no value with a digit
// count to go by (a value near 0 printed in exponent notation).
std::optional<EvidenceReference> evidenceReference(const std::string& networksDir, const std::string& name);

}  // namespace oracle
