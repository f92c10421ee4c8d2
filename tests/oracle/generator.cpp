#include "generator.h"

#include <algorithm>
#include <string>
#include <vector>

#include "rng.h"

namespace oracle {

namespace {

// A weight as exact decimal text parts: digits * 10^exp10.
struct Decimal {
  std::uint64_t digits = 0;
  int exp10 = 0;
};

std::string zeroText(Rng& rng) {
  static const std::vector<std::string> forms{"0", "0", "0.0", "-0", "0.", "-0.0", ".0", "0.000", "0e0"};
  return rng.pick(forms);
}

// Renders a positive decimal in one of the notations the format allows;
// unless `exact`, now and then with more digits than a double holds, which
// changes the value in its last places.
std::string render(Rng& rng, Decimal d, bool exact = false) {
  std::string s = std::to_string(d.digits);
  // Strip trailing zeros into the exponent so every notation has choices.
  while (s.size() > 1 && s.back() == '0') {
    s.pop_back();
    ++d.exp10;
  }
  const int style = rng.below(100);
  if (style < 22) {  // exponent notation: 3.25e-2, 1E1, 2E+2, 25e-3
    const bool pointed = rng.percent(60) && s.size() > 1;
    std::string mant = pointed ? s.substr(0, 1) + "." + s.substr(1) : s;
    const int e = pointed ? d.exp10 + static_cast<int>(s.size()) - 1 : d.exp10;
    std::string text = mant + (rng.percent(50) ? "e" : "E");
    if (e >= 0 && rng.percent(30)) text += "+";
    return text + std::to_string(e);
  }
  // Fixed notation.
  std::string intPart, fracPart;
  if (d.exp10 >= 0) {
    intPart = s + std::string(static_cast<std::size_t>(d.exp10), '0');
  } else {
    const auto fracLen = static_cast<std::size_t>(-d.exp10);
    if (s.size() > fracLen) {
      intPart = s.substr(0, s.size() - fracLen);
      fracPart = s.substr(s.size() - fracLen);
    } else {
      fracPart = std::string(fracLen - s.size(), '0') + s;
    }
  }
  if (style < 30) fracPart += std::string(static_cast<std::size_t>(rng.between(1, 3)), '0');  // 0.2500
  std::string text;
  if (intPart.empty())
    text = rng.percent(25) ? "" : "0";  // .5 or 0.5
  else
    text = intPart;
  if (!fracPart.empty() && !exact && rng.percent(3))
    fracPart += std::to_string(rng.next() % 1000000000ULL) + std::to_string(rng.next() % 1000000000ULL);
  if (!fracPart.empty())
    text += "." + fracPart;
  else if (rng.percent(15))
    text += ".";  // 5.
  if (rng.percent(2)) text = "+" + text;
  return text;
}

std::uint64_t pow10(int p) {
  std::uint64_t x = 1;
  while (p-- > 0) x *= 10;
  return x;
}

// A random positive weight; below 1 for Bayesian tables, up to ~50 otherwise.
// `scale` shifts a whole table by powers of ten.
Decimal randomWeight(Rng& rng, bool bayes, int scale) {
  static const std::vector<Decimal> nice{{5, -1}, {25, -2}, {1, 0},  {2, 0},   {1, -1},  {2, -1},
                                         {3, -1}, {7, -1},  {9, -1}, {75, -2}, {125, -3}};
  Decimal d;
  if (rng.percent(35)) {
    d = rng.pick(nice);
  } else {
    const int p = rng.percent(25) ? rng.between(12, 17) : rng.between(1, 5);
    d.digits = pow10(p - 1) + rng.next() % (pow10(p) - pow10(p - 1));
    d.exp10 = -p + (bayes ? 0 : rng.between(0, 1));
  }
  d.exp10 += scale;
  return d;
}

// Probabilities of one row: positive integers over their sum, written with
// up to 17 digits, so entries carry long decimals like 0.33333333333333331.
std::vector<std::string> cptRow(Rng& rng, int width) {
  std::vector<std::uint64_t> parts(static_cast<std::size_t>(width));
  std::uint64_t sum = 0;
  for (auto& p : parts) {
    p = rng.percent(6) ? 0 : static_cast<std::uint64_t>(rng.between(1, 9));
    sum += p;
  }
  std::vector<std::string> out;
  for (auto p : parts) {
    if (sum == 0 || p == 0) {
      out.push_back(zeroText(rng));
      continue;
    }
    if (p == sum) {
      out.push_back(rng.percent(50) ? "1" : "1.0");
      continue;
    }
    const int digits = rng.between(2, 17);
    const std::uint64_t scaled = static_cast<std::uint64_t>(
        static_cast<long double>(p) / static_cast<long double>(sum) * static_cast<long double>(pow10(digits)));
    out.push_back(scaled == 0 ? zeroText(rng) : render(rng, Decimal{scaled, -digits}));
  }
  return out;
}

// Entries of a table over `scope`: the product of its domain sizes.
std::uint64_t entryCount(const std::vector<int>& domains, const std::vector<int>& scope) {
  std::uint64_t p = 1;
  for (int v : scope) p *= static_cast<std::uint64_t>(domains[static_cast<std::size_t>(v)]);
  return p;
}

// Joint assignments of the variables with values, which enumeration visits.
std::uint64_t jointAssignments(const std::vector<int>& domains) {
  std::uint64_t p = 1;
  for (int d : domains)
    if (d > 0) p *= static_cast<std::uint64_t>(d);
  return p;
}

// Keeps the joint assignments within reach of enumeration.
void shrinkDomains(std::vector<int>& domains, std::uint64_t maxJointAssignments) {
  while (jointAssignments(domains) > maxJointAssignments) --*std::max_element(domains.begin(), domains.end());
}

// A row of a conditional distribution that sums to exactly 1 in decimal:
// `width` parts of 10^digits, cut at random points, so entries carry up to
// 17 digits and the doubles read from them sum to 1 within rounding.
std::vector<std::string> normalisedRow(Rng& rng, int width) {
  const int digits = rng.between(1, 17);
  const std::uint64_t whole = pow10(digits);
  std::vector<std::uint64_t> cuts{0, whole};
  for (int i = 1; i < width; ++i) cuts.push_back(rng.percent(10) ? cuts.back() : rng.next() % (whole + 1));
  std::sort(cuts.begin(), cuts.end());
  std::vector<std::string> row;
  for (int i = 0; i < width; ++i) {
    const std::uint64_t part = cuts[static_cast<std::size_t>(i) + 1] - cuts[static_cast<std::size_t>(i)];
    row.push_back(part == 0       ? zeroText(rng)
                  : part == whole ? (rng.percent(50) ? "1" : "1.0")
                                  : render(rng, Decimal{part, -digits}, true));
  }
  return row;
}

// A row that clearly does not sum to 1: a normalised one scaled, or random weights.
std::vector<std::string> unnormalisedRow(Rng& rng, int width) {
  std::vector<std::string> row;
  if (rng.percent(50)) {
    static const std::vector<std::uint64_t> tenths{5, 9, 12, 15, 20};
    const std::uint64_t factor = rng.pick(tenths);
    const int digits = rng.between(1, 16);
    const std::uint64_t whole = pow10(digits);
    std::uint64_t left = whole;
    for (int i = 0; i < width; ++i) {
      const std::uint64_t part = i + 1 == width ? left : rng.next() % (left + 1);
      left -= part;
      row.push_back(part == 0 ? zeroText(rng) : render(rng, Decimal{part * factor, -digits - 1}, true));
    }
    return row;
  }
  for (int i = 0; i < width; ++i) row.push_back(render(rng, randomWeight(rng, true, 0)));
  return row;
}

// The network as UAI text: usually the customary lines, sometimes any blanks anywhere.
std::string layout(Rng& rng, bool bayes, const std::vector<int>& domains, const std::vector<std::vector<int>>& scopes,
                   const std::vector<std::vector<std::string>>& blocks) {
  const int n = static_cast<int>(domains.size());
  const int tables = static_cast<int>(scopes.size());
  const bool messy = rng.percent(35);
  const std::string eol = rng.percent(20) ? "\r\n" : "\n";
  auto gap = [&](const char* tidy) -> std::string {
    if (!messy) return std::string(tidy) == "\n" ? eol : tidy;
    static const std::vector<std::string> blanks{" ", " ", "\n", "\t", "  ", "\r\n", " \t ", "\n\n", "\v", "\f"};
    return rng.pick(blanks);
  };

  std::string text;
  if (messy && rng.percent(30)) text += gap(" ");
  text += bayes ? "BAYES" : "MARKOV";
  text += gap("\n") + std::to_string(n) + gap("\n");
  for (int i = 0; i < n; ++i) text += std::to_string(domains[static_cast<std::size_t>(i)]) + gap(" ");
  text += gap("\n") + std::to_string(tables) + gap("\n");
  for (const auto& scope : scopes) {
    text += std::to_string(scope.size());
    for (int v : scope) text += gap(" ") + std::to_string(v);
    text += gap("\n");
  }
  for (const auto& entries : blocks) {
    text += gap("\n") + std::to_string(entries.size()) + gap("\n");
    for (const auto& e : entries) text += gap(" ") + e;
    text += gap("\n");
  }
  if (rng.percent(10)) text.pop_back();  // no blank after the last entry
  return text;
}

}  // namespace

std::string generateUai(std::uint64_t seed, const GeneratorOptions& options) {
  Rng rng(seed);
  const bool bayes = rng.percent(40);

  const int n = rng.percent(5) ? rng.between(0, 1) : rng.between(1, options.maxVariables);
  std::vector<int> domains;
  for (int i = 0; i < n; ++i) {
    const int r = rng.below(200);
    // Mostly 1 to 5; now and then 6 to 17, whose logarithmic codes leave
    // several blocks of spare codes to forbid.
    domains.push_back(r < 1 ? 0 : r < 40 ? 1 : r < 190 ? rng.between(2, 5) : rng.between(6, 17));
  }
  shrinkDomains(domains, options.maxJointAssignments);

  const int tables = rng.between(0, options.maxTables);
  std::vector<std::vector<int>> scopes;
  for (int t = 0; t < tables; ++t) {
    std::vector<int> scope;
    if (n > 0) {
      static const std::vector<int> sizes{0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4};
      const int k = std::min(rng.pick(sizes), n);
      std::vector<int> pool(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) pool[static_cast<std::size_t>(i)] = i;
      for (int j = 0; j < k; ++j) {  // distinct variables in random order
        const int at = rng.between(j, n - 1);
        std::swap(pool[static_cast<std::size_t>(j)], pool[static_cast<std::size_t>(at)]);
        scope.push_back(pool[static_cast<std::size_t>(j)]);
      }
      // The same variable twice, rarely three times.
      for (int p = 15; !scope.empty() && rng.percent(p); p = 20)
        scope.insert(scope.begin() + rng.below(static_cast<int>(scope.size()) + 1), rng.pick(scope));
    }
    while (entryCount(domains, scope) > options.maxTableEntries) scope.pop_back();
    scopes.push_back(scope);
  }

  // Entry texts per table.
  std::vector<std::vector<std::string>> blocks;
  for (const auto& scope : scopes) {
    const std::uint64_t m = entryCount(domains, scope);
    const int scale = rng.percent(8) ? -rng.between(3, 7) : (!bayes && rng.percent(8)) ? rng.between(1, 2) : 0;
    // Markov tables now and then reach far into the range of double, some
    // spread over all of it, and some carry negative weights.
    const bool wide = !bayes && rng.percent(10);
    const int tableScale = wide ? rng.between(-300, 290) : scale;
    const bool spread = wide && rng.percent(40);
    const bool negatives = !bayes && rng.percent(6);
    const auto weight = [&] {
      std::string text = render(rng, randomWeight(rng, bayes, spread ? rng.between(-300, 290) : tableScale));
      if (negatives && rng.percent(40)) text = text[0] == '+' ? "-" + text.substr(1) : "-" + text;
      return text;
    };
    std::vector<std::string> entries;
    const int style = rng.below(100);
    if (style < 12) {  // one weight for the whole table
      const std::string w = rng.percent(4) ? zeroText(rng) : weight();
      entries.assign(static_cast<std::size_t>(m), w);
      if (rng.percent(50))  // the same value spelled differently
        for (auto& e : entries)
          if (rng.percent(30) && w == "1") e = "1.0";
    } else if (style < 45) {  // a few values, each repeated
      std::vector<std::string> palette;
      const int size = rng.between(1, 3);
      for (int i = 0; i < size; ++i) palette.push_back(rng.percent(12) ? zeroText(rng) : weight());
      for (std::uint64_t i = 0; i < m; ++i) entries.push_back(rng.pick(palette));
    } else if (style < 70 && !scope.empty()) {  // conditional rows over the last variable
      const int width = domains[static_cast<std::size_t>(scope.back())];
      while (entries.size() < m) {
        auto row = cptRow(rng, width);
        entries.insert(entries.end(), row.begin(), row.end());
      }
    } else {
      for (std::uint64_t i = 0; i < m; ++i) entries.push_back(rng.percent(6) ? zeroText(rng) : weight());
    }
    blocks.push_back(std::move(entries));
  }

  return layout(rng, bayes, domains, scopes, blocks);
}

std::string generateBayesianNetwork(std::uint64_t seed, const GeneratorOptions& options) {
  Rng rng(seed ^ 0xba7e5ba7e5ULL);
  const int n = rng.between(1, options.maxVariables);
  std::vector<int> domains;
  for (int i = 0; i < n; ++i) {
    const int r = rng.below(100);
    domains.push_back(r < 1 ? 0 : r < 15 ? 1 : rng.between(2, 4));
  }
  shrinkDomains(domains, options.maxJointAssignments);

  std::vector<std::vector<int>> scopes;
  std::vector<std::vector<std::string>> blocks;
  const auto addTable = [&](std::vector<int> scope, bool normalised) {
    // Parents go first when the table is too large; the child stays last.
    while (scope.size() > 1 && entryCount(domains, scope) > options.maxTableEntries) scope.erase(scope.begin());
    const std::uint64_t m = entryCount(domains, scope);
    const int width = scope.empty() ? 1 : domains[static_cast<std::size_t>(scope.back())];
    std::vector<std::string> entries;
    while (width > 0 && entries.size() < m) {
      const auto row = normalised ? normalisedRow(rng, width) : unnormalisedRow(rng, width);
      entries.insert(entries.end(), row.begin(), row.end());
    }
    scopes.push_back(std::move(scope));
    blocks.push_back(std::move(entries));
  };
  for (int child = 0; child < n; ++child) {
    if (rng.percent(5)) continue;  // a variable without a table of its own
    const int tables = rng.percent(3) ? 2 : 1;
    for (int t = 0; t < tables; ++t) {
      std::vector<int> parents;
      static const std::vector<int> sizes{0, 1, 1, 2, 2, 3};
      for (int k = std::min(rng.pick(sizes), child); k > 0; --k) {
        const int parent = rng.below(child);
        if (std::find(parents.begin(), parents.end(), parent) == parents.end()) parents.push_back(parent);
      }
      if (rng.percent(4)) parents.push_back(rng.below(n));  // any variable: a cycle, or the child twice
      if (!parents.empty() && rng.percent(3)) parents.push_back(rng.pick(parents));
      for (std::size_t i = parents.size(); i > 1; --i)
        std::swap(parents[i - 1], parents[static_cast<std::size_t>(rng.below(static_cast<int>(i)))]);
      parents.push_back(child);
      addTable(std::move(parents), !rng.percent(8));
    }
  }
  if (rng.percent(4)) addTable({}, rng.percent(50));
  // Tables in any order: the file's order need not follow the variables'.
  for (std::size_t i = scopes.size(); i > 1; --i) {
    const auto j = static_cast<std::size_t>(rng.below(static_cast<int>(i)));
    std::swap(scopes[i - 1], scopes[j]);
    std::swap(blocks[i - 1], blocks[j]);
  }
  return layout(rng, !options.markovHeader, domains, scopes, blocks);
}

BayesianNetwork generateStrictBayesianNetwork(std::uint64_t seed, const GeneratorOptions& options) {
  Rng rng(seed ^ 0x5717c7ba7e5ULL);
  BayesianNetwork network;
  const int n = rng.between(1, options.maxVariables);
  for (int i = 0; i < n; ++i) network.domains.push_back(rng.percent(10) ? 1 : rng.between(2, 4));
  shrinkDomains(network.domains, options.maxJointAssignments);
  for (int child = 0; child < n; ++child) {
    std::vector<int> parents;
    static const std::vector<int> sizes{0, 1, 1, 2, 2, 3};
    for (int k = std::min(rng.pick(sizes), child); k > 0; --k) {
      const int parent = rng.below(child);
      if (std::find(parents.begin(), parents.end(), parent) == parents.end()) parents.push_back(parent);
    }
    std::vector<int> scope = parents;
    scope.push_back(child);
    while (!parents.empty() && entryCount(network.domains, scope) > options.maxTableEntries) {
      parents.pop_back();
      scope.erase(scope.end() - 2);
    }
    const int width = network.domains[static_cast<std::size_t>(child)];
    std::vector<std::string> entries;
    while (entries.size() < entryCount(network.domains, scope)) {
      const auto row = normalisedRow(rng, width);
      entries.insert(entries.end(), row.begin(), row.end());
    }
    network.parents.push_back(std::move(parents));
    network.entries.push_back(std::move(entries));
  }
  return network;
}

std::string uaiText(const BayesianNetwork& network) {
  const std::size_t n = network.domains.size();
  std::string text = "BAYES\n" + std::to_string(n) + "\n";
  for (int domain : network.domains) text += std::to_string(domain) + " ";
  text += "\n" + std::to_string(n) + "\n";
  for (std::size_t v = 0; v < n; ++v) {
    text += std::to_string(network.parents[v].size() + 1);
    for (int parent : network.parents[v]) text += " " + std::to_string(parent);
    text += " " + std::to_string(v) + "\n";
  }
  for (const auto& entries : network.entries) {
    text += "\n" + std::to_string(entries.size()) + "\n";
    for (const auto& entry : entries) text += " " + entry;
    text += "\n";
  }
  return text;
}

GeneratedEvidence generateEvidence(std::uint64_t seed, const std::vector<int>& domains, int observedPercent) {
  Rng rng(seed ^ 0x5eed0fe71dea5ULL);
  GeneratedEvidence evidence;
  for (int v = 0; v < static_cast<int>(domains.size()); ++v)
    if (domains[static_cast<std::size_t>(v)] > 0 && rng.percent(observedPercent))
      evidence.observations.push_back({v, rng.below(domains[static_cast<std::size_t>(v)])});
  if (!evidence.observations.empty() && rng.percent(15)) evidence.observations.push_back(evidence.observations.front());
  // Shuffled: the file's order need not follow the variables'.
  for (std::size_t i = evidence.observations.size(); i > 1; --i)
    std::swap(evidence.observations[i - 1],
              evidence.observations[static_cast<std::size_t>(rng.below(static_cast<int>(i)))]);

  const std::string count = std::to_string(evidence.observations.size());
  const int dialect = rng.below(3);
  std::string& text = evidence.text;
  text = dialect == 1 ? "1\n" + count : count;
  for (const auto& [variable, value] : evidence.observations)
    text += (dialect == 2 ? "\n" : " ") + std::to_string(variable) + " " + std::to_string(value);
  text += "\n";
  return evidence;
}

// A Bayesian network whose tables are mostly zeros, as in pedigrees: in
// every row of a table, each entry is 0 with a chance of three in four, one
// of them kept above 0, so that values are ruled out by others' evidence.
std::string generateDeterministicNetwork(std::uint64_t seed) {
  BayesianNetwork network = generateStrictBayesianNetwork(seed);
  Rng rng(seed ^ 0xde7e4a1ULL);
  for (std::size_t v = 0; v < network.domains.size(); ++v) {
    const std::size_t row = static_cast<std::size_t>(network.domains[v]);
    std::vector<std::string>& entries = network.entries[v];
    for (std::size_t start = 0; row > 0 && start + row <= entries.size(); start += row) {
      const std::size_t kept = start + static_cast<std::size_t>(rng.below(static_cast<int>(row)));
      for (std::size_t entry = start; entry < start + row; ++entry)
        if (entry != kept && rng.percent(75)) entries[entry] = "0";
    }
  }
  return uaiText(network);
}

std::string generateQueryNetwork(std::uint64_t seed) {
  if (seed % 5 == 4) return generateDeterministicNetwork(seed);
  if (seed % 3 == 0) return generateUai(seed);
  GeneratorOptions header;
  header.markovHeader = seed % 3 == 2;
  return generateBayesianNetwork(seed, header);
}

}  // namespace oracle
