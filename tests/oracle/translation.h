// One run of the translator on a network file, with its three outputs parsed
// and checked for form, plus the tolerance that comparing a count with
// a partition function can honestly demand.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "Process.h"
#include "real.h"
#include "wmc.h"

namespace oracle {

// The table simplification asked for: none, "-s prime" or "-s min".
enum class Simplification { none, prime, min };

struct TranslatorOptions {
  bool logEncoding = false;
  bool implicit = false;
  Simplification simplification = Simplification::none;
  bool mcc = false;            // "-format mcc": one file, weights and constant inside
  bool evidence = false;       // the caller passes an evidence file
  bool prune = false;          // "-prune": the map may give a variable no literal
  long long eliminate = -1;    // "-eliminate N" when 0 or more, which prunes as well
  bool eliminateAuto = false;  // "-eliminate auto": within the memory available, which prunes as well

  bool leavesVariablesOut() const { return prune || eliminate >= 0 || eliminateAuto; }

  // e.g. {"-e", "LOG", "-implicit", "-format", "mcc"}; the evidence file
  // is added by translate().
  std::vector<std::string> arguments() const;
  std::string label() const;       // e.g. "-e LOG -implicit -format mcc -prune"
  std::string identifier() const;  // e.g. "Log_Implicit_Min_Mcc_Evidence_Prune", "..._Eliminate16", "..._EliminateAuto"
};

// How GoogleTest shows a parameter in test listings and failures.
inline void PrintTo(const TranslatorOptions& options, std::ostream* out) { *out << options.label(); }

// Every combination of {-e DIRECT, -e LOG} x {-, -implicit} x {-, -s prime, -s min},
// the plain direct encoding first, in the default format without evidence.
std::vector<TranslatorOptions> meaningPreservingOptions();

// The same combinations, each in both formats, with and without evidence.
std::vector<TranslatorOptions> everyVariant();

// The meaning-preserving combinations, each in both formats, all with
// evidence, without -prune.
std::vector<TranslatorOptions> evidenceVariants();

// The meaning-preserving combinations, each in both formats, all with
// evidence, with -prune, with -eliminate N for each of `limits`, and with
// -eliminate auto.
std::vector<TranslatorOptions> pruningVariants(const std::vector<long long>& limits);

struct Translation {
  std::string error;  // empty when the run and its files are well formed
  std::string command;
  support::ProcessResult run;
  Cnf cnf;
  LiteralWeights weights;
  // Per network variable, per value: the literals whose conjunction means
  // "the variable takes this value"; nothing at all for a variable left out.
  std::vector<std::vector<std::vector<int>>> valueLiterals;
};

// Runs `binary` on `uaiPath` (with "-evid evidencePath" when options ask for
// evidence) writing out.cnf, out.weights and out.map in `outDir`; with
// "-format mcc" the weights are read from out.cnf. domains are the network's
// domain sizes, to check the map against.
Translation translate(const std::string& binary, const std::string& uaiPath, const std::string& outDir,
                      const std::vector<int>& domains, const TranslatorOptions& options, double timeoutSeconds,
                      const std::string& evidencePath = "");

// Relative difference a count may show against the exact value: `base` plus
// what double rounding of the weight pairs can add. The translator writes w
// and 1-w (or w/I and 1-w/I) rounded to double and promises that each pair
// sums to 1 within one rounding, whatever the weight's magnitude; pairs of
// opposite signs make the counter's own terms cancel, which adds their size.
long double allowedRelativeError(const LiteralWeights& weights, long double base);

}  // namespace oracle
