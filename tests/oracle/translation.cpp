/*
 * Builds the option sets the tests run, turns each into a command line, and turns one translator
 * run into parsed, checked data. The variant lists all grow from one base list, to which a helper
 * adds the format, the evidence setting and one further change. A run then passes through a fixed
 * chain: options become arguments, the process is started, its outcome is checked, and only a
 * clean exit leads to parsing. Parsing goes map, clauses, weights, because the clause header
 * supplies the variable count that bounds the other two. Failures found on the way end up as text
 * in the result's error field.
 */
#include "translation.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "Translator.h"

namespace oracle {

std::vector<std::string> TranslatorOptions::arguments() const {
  std::vector<std::string> args{"-e", logEncoding ? "LOG" : "DIRECT"};
  if (implicit) args.push_back("-implicit");
  if (simplification != Simplification::none) {
    args.push_back("-s");
    args.push_back(simplification == Simplification::prime ? "prime" : "min");
  }
  if (mcc) {
    args.push_back("-format");
    args.push_back("mcc");
  }
  if (prune) args.push_back("-prune");
  // When both settings are present, "auto" wins and the number is dropped, so eliminate = 16 with
  // eliminateAuto gives "-eliminate auto". The default of -1 adds nothing, while 0 is a real limit
  // and is passed on.
  if (eliminate >= 0 || eliminateAuto) {
    args.push_back("-eliminate");
    args.push_back(eliminateAuto ? "auto" : std::to_string(eliminate));
  }
  return args;
}

std::string TranslatorOptions::label() const {
  std::string s;
  for (const auto& a : arguments()) s += (s.empty() ? "" : " ") + a;
  // The evidence setting is not part of arguments(), so it is appended here; otherwise two
  // variants differing only in evidence would show the same label.
  return evidence ? s + " -evid" : s;
}

// Joins only letters, digits and underscores, which is what GoogleTest accepts in parameter names.
// A number is printed only when it is 0 or more, so no minus sign can get in.
std::string TranslatorOptions::identifier() const {
  const char* simplified = simplification == Simplification::prime ? "_Prime"
                           : simplification == Simplification::min ? "_Min"
                                                                   : "";
  return std::string(logEncoding ? "Log" : "Direct") + (implicit ? "_Implicit" : "") + simplified +
         (mcc ? "_Mcc" : "") + (evidence ? "_Evidence" : "") + (prune ? "_Prune" : "") +
         (eliminate >= 0 ? "_Eliminate" + std::to_string(eliminate) : "") + (eliminateAuto ? "_EliminateAuto" : "");
}

std::vector<TranslatorOptions> meaningPreservingOptions() {
  std::vector<TranslatorOptions> all;
  // The nesting fixes the order: simplification changes fastest and the encoding slowest, giving 2
  // x 2 x 3 = 12 entries.
  for (bool log : {false, true})
    for (bool implicit : {false, true})
      for (Simplification simplification : {Simplification::none, Simplification::prime, Simplification::min})
        all.push_back({log, implicit, simplification, false, false, false, -1, false});
  return all;
}

namespace {

// The meaning-preserving combinations in both formats, with each of the
// evidence settings given, each changed by `change`.
template <class Change>
std::vector<TranslatorOptions> inBothFormats(std::initializer_list<bool> evidenceSettings, Change change) {
  std::vector<TranslatorOptions> all;
  for (bool mcc : {false, true})
    for (bool evidence : evidenceSettings)
      for (TranslatorOptions options : meaningPreservingOptions()) {
        // `options` is a fresh copy for each pass, and `change` runs last, so it sees the format
        // and evidence already set and may override them.
        options.mcc = mcc;
        options.evidence = evidence;
        change(options);
        all.push_back(options);
      }
  return all;
}

}  // namespace

std::vector<TranslatorOptions> everyVariant() {
  return inBothFormats({false, true}, [](TranslatorOptions&) {});
}

std::vector<TranslatorOptions> evidenceVariants() {
  return inBothFormats({true}, [](TranslatorOptions&) {});
}

// Yields 24 variants for pruning, 24 for each limit and 24 for auto, so two limits give 96. Limits
// must be 0 or more: a negative one adds no flag and would repeat the plain evidence variants.
std::vector<TranslatorOptions> pruningVariants(const std::vector<long long>& limits) {
  std::vector<TranslatorOptions> all = inBothFormats({true}, [](TranslatorOptions& options) { options.prune = true; });
  for (long long limit : limits)
    for (const TranslatorOptions& options :
         inBothFormats({true}, [limit](TranslatorOptions& options) { options.eliminate = limit; }))
      all.push_back(options);
  for (const TranslatorOptions& options :
       inBothFormats({true}, [](TranslatorOptions& options) { options.eliminateAuto = true; }))
    all.push_back(options);
  return all;
}

namespace {

// "i = [[l1, l2][l3]...]", one line per variable in order; "i = []" for a
// variable left out, when leaving out is allowed.
std::vector<std::vector<std::vector<int>>> parseMap(const std::string& text, const std::vector<int>& domains,
                                                    bool leftOut) {
  std::vector<std::vector<std::vector<int>>> result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // The number of variables read so far is the only index accepted next, so a gap, a repeat or a
    // swapped pair of lines fails here. Blank lines do not advance it.
    const std::string expect = std::to_string(result.size()) + " = [";
    if (line.compare(0, expect.size(), expect) != 0 || line.back() != ']')
      throw std::runtime_error("map line " + std::to_string(result.size()) + " malformed: " + line);
    // The length cannot wrap below zero: a line that is just the prefix ends in '[' and was
    // refused above. For "0 = [[1, 2][3]]" the prefix takes 5 of 15 characters and the last
    // bracket 1, leaving the 9 of "[1, 2][3]".
    const std::string body = line.substr(expect.size(), line.size() - expect.size() - 1);
    std::vector<std::vector<int>> values;
    std::size_t i = 0;
    while (i < body.size()) {
      if (body[i] != '[') throw std::runtime_error("map: expected '[' in: " + line);
      const std::size_t close = body.find(']', i);
      if (close == std::string::npos) throw std::runtime_error("map: unclosed group in: " + line);
      std::vector<int> lits;
      std::string group = body.substr(i + 1, close - i - 1);
      std::istringstream g(group);
      // An empty group "[]" runs this loop zero times and gives a value with no literals, a
      // conjunction that is true by itself. That differs from "i = []", which has no values.
      for (std::string tok; std::getline(g, tok, ',');) {
        char* end = nullptr;
        const long v = std::strtol(tok.c_str(), &end, 10);
        // strtol skips the blank after a comma by itself. Zero is refused because it is no literal
        // in DIMACS numbering.
        if (end == tok.c_str() || v == 0) throw std::runtime_error("map: bad literal in: " + line);
        while (*end == ' ') ++end;
        if (*end != '\0') throw std::runtime_error("map: bad literal in: " + line);
        lits.push_back(static_cast<int>(v));
      }
      values.push_back(std::move(lits));
      i = close + 1;
    }
    result.push_back(std::move(values));
  }
  if (result.size() != domains.size())
    throw std::runtime_error("map has " + std::to_string(result.size()) + " lines for " +
                             std::to_string(domains.size()) + " variables");
  // Only a wholly empty variable is excused, and only when leaving out is allowed. A domain of 3
  // with two groups fails in either case.
  for (std::size_t v = 0; v < domains.size(); ++v)
    if (result[v].size() != static_cast<std::size_t>(domains[v]) && !(leftOut && result[v].empty()))
      throw std::runtime_error("map gives variable " + std::to_string(v) + " " + std::to_string(result[v].size()) +
                               " values, its domain has " + std::to_string(domains[v]));
  return result;
}

}  // namespace

Translation translate(const std::string& binary, const std::string& uaiPath, const std::string& outDir,
                      const std::vector<int>& domains, const TranslatorOptions& options, double timeoutSeconds,
                      const std::string& evidencePath) {
  // The evidence path is dropped unless the options ask for evidence, so a caller may pass it for
  // each variant.
  support::TranslatorRun translated = support::runTranslator(binary, uaiPath, outDir, options.arguments(),
                                                             options.evidence ? evidencePath : "", timeoutSeconds);
  Translation t;
  t.command = std::move(translated.command);
  t.run = std::move(translated.run);
  if (!t.run.started) {
    t.error = t.run.err;
    return t;
  }
  // Tested before signal and exit status, so a run that hit the limit is reported as a timeout
  // whatever status it also carries.
  if (t.run.timedOut) {
    t.error = "timed out after " + std::to_string(timeoutSeconds) + " s";
    return t;
  }
  if (t.run.signal != 0 || t.run.exitStatus != 0) {
    t.error = (t.run.signal ? "killed by signal " + std::to_string(t.run.signal)
                            : "exit status " + std::to_string(t.run.exitStatus)) +
              "; stderr:\n" + t.run.err.substr(0, 2000);
    return t;
  }
  try {
    t.valueLiterals = parseMap(translated.map, domains, options.leavesVariablesOut());
    // Must come before the weights, since t.cnf.numVars bounds the literals they may name.
    t.cnf = parseDimacs(translated.cnf);
    t.weights =
        options.mcc ? parseMccWeights(translated.cnf, t.cnf.numVars) : parseWeights(translated.weights, t.cnf.numVars);
    // Matters for the two-file format only; parseMccWeights() supplies a constant itself.
    if (!t.weights.constant) t.error = "weight file has no constant line \"0 c\"";
    for (const auto& values : t.valueLiterals)
      for (const auto& lits : values)
        for (int lit : lits)
          if (std::abs(lit) > t.cnf.numVars) t.error = "map literal " + std::to_string(lit) + " beyond p cnf";
  } catch (const std::exception& e) {
    // What was parsed before the exception stays in the result, so callers must look at `error`
    // before using the other fields.
    t.error = e.what();
  }
  return t;
}

// Each weighted variable adds 16 x 2^-53, about 1.8e-15, so 1000 of them without cancellation add
// about 1.8e-12 to `base`. Cancellation counts in the same unit: a pair 3 and -2 adds 3 + 2 - 1 =
// 4, as much as four more variables.
long double allowedRelativeError(const LiteralWeights& weights, long double base) {
  // Capped so that absurd weights can never make the comparison vacuous.
  return std::min(base + 16.0L * (DBL_EPSILON / 2) * (weights.weightedVariables + weights.cancellation), 1e-2L);
}

}  // namespace oracle
