#include "generator.h"

#include <algorithm>
#include <string>
#include <vector>

namespace oracle {

namespace {

// splitmix64: tiny, seedable, and the same on every platform (the standard
// distributions are not), so a seed in a failure message replays exactly.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool percent(int p) { return below(100) < p; }
    template <class T>
    const T& pick(const std::vector<T>& v) { return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))]; }

private:
    std::uint64_t state_;
};

// A weight as exact decimal text parts: digits * 10^exp10.
struct Decimal {
    std::uint64_t digits = 0;
    int exp10 = 0;
};

std::string zeroText(Rng& rng) {
    static const std::vector<std::string> forms{"0", "0", "0.0", "-0", "0.", "-0.0", ".0", "0.000", "0e0"};
    return rng.pick(forms);
}

// Renders a positive decimal in one of the notations the format allows.
std::string render(Rng& rng, Decimal d) {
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
    if (intPart.empty()) text = rng.percent(25) ? "" : "0";  // .5 or 0.5
    else text = intPart;
    if (!fracPart.empty() && rng.percent(3))  // more digits than a double holds
        fracPart += std::to_string(rng.next() % 1000000000ULL) + std::to_string(rng.next() % 1000000000ULL);
    if (!fracPart.empty()) text += "." + fracPart;
    else if (rng.percent(15)) text += ".";  // 5.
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
    static const std::vector<Decimal> nice{{5, -1}, {25, -2}, {1, 0}, {2, 0}, {1, -1}, {2, -1},
                                           {3, -1}, {7, -1}, {9, -1}, {75, -2}, {125, -3}};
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
    auto joint = [&] {
        std::uint64_t p = 1;
        for (int d : domains)
            if (d > 0) p *= static_cast<std::uint64_t>(d);
        return p;
    };
    while (joint() > options.maxJointAssignments) --*std::max_element(domains.begin(), domains.end());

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
        auto entries = [&] {
            std::uint64_t p = 1;
            for (int v : scope) p *= static_cast<std::uint64_t>(domains[static_cast<std::size_t>(v)]);
            return p;
        };
        while (entries() > options.maxTableEntries) scope.pop_back();
        scopes.push_back(scope);
    }

    // Entry texts per table.
    std::vector<std::vector<std::string>> blocks;
    for (const auto& scope : scopes) {
        std::uint64_t m = 1;
        for (int v : scope) m *= static_cast<std::uint64_t>(domains[static_cast<std::size_t>(v)]);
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
            for (int i = 0; i < size; ++i)
                palette.push_back(rng.percent(12) ? zeroText(rng) : weight());
            for (std::uint64_t i = 0; i < m; ++i) entries.push_back(rng.pick(palette));
        } else if (style < 70 && !scope.empty()) {  // conditional rows over the last variable
            const int width = domains[static_cast<std::size_t>(scope.back())];
            while (entries.size() < m) {
                auto row = cptRow(rng, width);
                entries.insert(entries.end(), row.begin(), row.end());
            }
        } else {
            for (std::uint64_t i = 0; i < m; ++i)
                entries.push_back(rng.percent(6) ? zeroText(rng) : weight());
        }
        blocks.push_back(std::move(entries));
    }

    // Layout: usually the customary lines, sometimes any blanks anywhere.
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

GeneratedEvidence generateEvidence(std::uint64_t seed, const std::vector<int>& domains) {
    Rng rng(seed ^ 0x5eed0fe71dea5ULL);
    GeneratedEvidence evidence;
    for (int v = 0; v < static_cast<int>(domains.size()); ++v)
        if (domains[static_cast<std::size_t>(v)] > 0 && rng.percent(40))
            evidence.observations.push_back({v, rng.below(domains[static_cast<std::size_t>(v)])});
    if (!evidence.observations.empty() && rng.percent(15)) evidence.observations.push_back(evidence.observations.front());
    // Shuffled: the file's order need not follow the variables'.
    for (std::size_t i = evidence.observations.size(); i > 1; --i)
        std::swap(evidence.observations[i - 1], evidence.observations[static_cast<std::size_t>(rng.below(static_cast<int>(i)))]);

    const std::string count = std::to_string(evidence.observations.size());
    const int dialect = rng.below(3);
    std::string& text = evidence.text;
    text = dialect == 1 ? "1\n" + count : count;
    for (const auto& [variable, value] : evidence.observations)
        text += (dialect == 2 ? "\n" : " ") + std::to_string(variable) + " " + std::to_string(value);
    text += "\n";
    return evidence;
}

}  // namespace oracle
