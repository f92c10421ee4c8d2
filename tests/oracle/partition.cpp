/*
 * Turns UAI text into a Network and computes its partition function in two independent ways. A
 * cursor over whitespace-separated tokens feeds the parser, which checks ranges and sizes so that
 * later code can index without checks of its own. The enumeration functions share one odometer
 * over the joint assignments and differ only in what they do with each product. Elimination turns
 * the tables into scaled factors, asks for an order of the variables, then multiplies and sums out
 * one variable at a time until factors without variables remain. Tables are row-major throughout,
 * the last scope variable fastest.
 */
#include "partition.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

namespace oracle {

namespace {

// A forward-only cursor over the text. It holds a reference, so the string must outlive it. The
// `what` arguments serve only the error messages.
class Tokens {
 public:
  explicit Tokens(const std::string& text) : text_(text) {}

  bool atEnd() {
    skipBlanks();
    return pos_ >= text_.size();
  }

  std::string next(const char* what) {
    skipBlanks();
    if (pos_ >= text_.size()) throw std::runtime_error(std::string("UAI: input ends before ") + what);
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !isBlank(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  long long integer(const char* what) {
    const std::string tok = next(what);
    char* end = nullptr;
    // strtoll reports overflow through errno but does not clear it on success, so an older error
    // would otherwise be taken for this token's. The check of *end rejects trailing characters, as
    // in "3x", and tokens with no digits, where end stays at the start.
    errno = 0;
    const long long v = std::strtoll(tok.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') throw std::runtime_error("UAI: bad integer '" + tok + "' for " + what);
    return v;
  }

  // A table entry is the double nearest its decimal, as the formats define
  // it (a subnormal written as 5e-324 is 2^-1074, its shortest decimal),
  // widened; one below every double is 0.
  long double real() {
    const std::string tok = next("a table entry");
    char* end = nullptr;
    // errno is left alone here: underflow is accepted as 0 or a subnormal, while overflow comes
    // back infinite and fails isfinite, as do "inf" and "nan".
    const long double v = std::strtod(tok.c_str(), &end);
    if (end == tok.c_str() || *end != '\0' || !std::isfinite(v))
      throw std::runtime_error("UAI: bad table entry '" + tok + "'");
    return v;
  }

 private:
  // Compares characters directly, independent of the locale. The range from tab to carriage return
  // covers newlines, so files with CRLF line ends parse too.
  static bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  void skipBlanks() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
  }

  const std::string& text_;
  std::size_t pos_ = 0;
};

std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
  // Integer division makes the test exact: a * b overflows just when b > max / a. Once saturated,
  // a product stays at the maximum for any further factor except 0, which still gives the true
  // product, 0.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// An empty scope gives 1: such a table holds a single constant.
std::uint64_t entryCount(const Network& net, const std::vector<int>& scope) {
  std::uint64_t n = 1;
  for (int v : scope) n = saturatingProduct(n, static_cast<std::uint64_t>(net.domains[v]));
  return n;
}

}  // namespace

Network parseUai(const std::string& text) {
  Tokens in(text);
  Network net;
  const std::string header = in.next("the header");
  if (header == "BAYES")
    net.bayes = true;
  else if (header != "MARKOV")
    throw std::runtime_error("UAI: unknown header '" + header + "'");

  const long long n = in.integer("the number of variables");
  if (n < 0) throw std::runtime_error("UAI: negative number of variables");
  for (long long i = 0; i < n; ++i) {
    const long long d = in.integer("a domain size");
    if (d < 0 || d > std::numeric_limits<int>::max()) throw std::runtime_error("UAI: bad domain size");
    net.domains.push_back(static_cast<int>(d));
  }
  const long long t = in.integer("the number of tables");
  if (t < 0) throw std::runtime_error("UAI: negative number of tables");
  // The format lists the scopes of all tables first and their entries afterwards in the same
  // order, so the tables are created here and filled in two passes.
  net.tables.resize(static_cast<std::size_t>(t));
  for (Table& table : net.tables) {
    const long long k = in.integer("a scope size");
    if (k < 0) throw std::runtime_error("UAI: negative scope size");
    for (long long j = 0; j < k; ++j) {
      const long long v = in.integer("a scope variable");
      // Must precede entryCount, productAt and the elimination code, which index net.domains by
      // scope variables unchecked.
      if (v < 0 || v >= n) throw std::runtime_error("UAI: scope variable out of range");
      table.scope.push_back(static_cast<int>(v));
    }
  }
  for (Table& table : net.tables) {
    const long long m = in.integer("an entry count");
    // A saturated count is above any long long, so a scope too large to count can never match m.
    if (m < 0 || static_cast<std::uint64_t>(m) != entryCount(net, table.scope))
      throw std::runtime_error("UAI: entry count " + std::to_string(m) + " does not match the scope");
    table.entries.reserve(static_cast<std::size_t>(m));
    for (long long j = 0; j < m; ++j) table.entries.push_back(in.real());
  }
  if (!in.atEnd()) throw std::runtime_error("UAI: text after the last table");
  return net;
}

Network readUaiFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + path);
  std::ostringstream ss;
  // An empty file leaves the string empty, and parseUai then throws for the missing header.
  ss << f.rdbuf();
  return parseUai(ss.str());
}

std::uint64_t jointAssignmentCount(const Network& net) {
  std::uint64_t n = 1;
  for (int d : net.domains) n = saturatingProduct(n, static_cast<std::uint64_t>(d));
  return n;
}

namespace {

// Calls onAssignment(values, product) for every joint assignment that
// agrees with `evidence`, with the product of the table entries at it.
template <class OnAssignment>
void enumerateAssignments(const Network& net, std::uint64_t maxAssignments, const Evidence& evidence,
                          OnAssignment onAssignment) {
  const std::uint64_t total = jointAssignmentCount(net);
  // The limit applies to the whole joint space: evidence filters assignments below but does not
  // shrink the walk.
  if (total > maxAssignments) throw std::length_error("too many joint assignments to enumerate");
  if (total == 0) return;  // a variable without values: nothing to enumerate
  std::vector<int> value(net.domains.size(), 0);
  for (std::uint64_t a = 0; a < total; ++a) {
    bool agrees = true;
    // at() throws for a variable outside the network. A value outside the domain, or two pairs
    // that contradict each other, agree with no assignment.
    for (const auto& [var, val] : evidence) agrees = agrees && value.at(static_cast<std::size_t>(var)) == val;
    if (agrees) onAssignment(value, productAt(net, value));
    // With domains 2 and 3 the order is 00, 01, 02, 10, 11, 12. After the last one the digits wrap
    // to zeros, so it is the count `total` that ends the loop. Without variables the callback runs
    // once, on an empty vector.
    for (std::size_t i = value.size(); i-- > 0;) {  // odometer, last variable fastest
      if (++value[i] < net.domains[i]) break;
      value[i] = 0;
    }
  }
}

}  // namespace

Real productAt(const Network& net, const std::vector<int>& values) {
  Real product = Real::one();
  for (std::size_t t = 0; t < net.tables.size() && !product.isZero(); ++t) {
    const Table& table = net.tables[t];
    // Builds the row-major index digit by digit: for domains 2 and 3 and values 1 and 2 it is 1 *
    // 3 + 2 = 5. A repeated variable contributes the same digit at each of its positions.
    std::uint64_t index = 0;
    for (int variable : table.scope)
      index = index * static_cast<std::uint64_t>(net.domains[variable]) + static_cast<std::uint64_t>(values[variable]);
    product *= Real(table.entries[index]);
  }
  return product;
}

Real partitionByEnumeration(const Network& net, std::uint64_t maxAssignments, const Evidence& evidence) {
  Real z;
  enumerateAssignments(net, maxAssignments, evidence,
                       [&z](const std::vector<int>&, const Real& product) { z += product; });
  return z;
}

Real largestMarginalByEnumeration(const Network& net, std::uint64_t maxAssignments, const Evidence& evidence,
                                  const std::vector<int>& variables) {
  // One running sum per combination of values of `variables`. With no variables there is a single
  // empty key, and the result is the whole sum, or 0 if that is negative.
  std::map<std::vector<int>, Real> sums;
  enumerateAssignments(net, maxAssignments, evidence, [&](const std::vector<int>& values, const Real& product) {
    std::vector<int> key;
    for (int variable : variables) key.push_back(values[static_cast<std::size_t>(variable)]);
    sums[key] += product;
  });
  Real largest;
  for (const auto& [key, sum] : sums)
    if (largest < sum) largest = sum;
  return largest;
}

Real largestProductByEnumeration(const Network& net, std::uint64_t maxAssignments, const Evidence& evidence) {
  Real largest;
  enumerateAssignments(net, maxAssignments, evidence, [&largest](const std::vector<int>&, const Real& product) {
    if (largest < product) largest = product;
  });
  return largest;
}

namespace {

// A factor over distinct variables (sorted), value = vals[i] * 2^scale.
struct Factor {
  std::vector<int> vars;
  // Row-major over vars, the last one fastest.
  std::vector<long double> vals;
  // A power of two shared by all the values, kept apart so that it can grow beyond the exponent
  // range of long double.
  std::int64_t scale = 0;
};

// Pulls the largest magnitude to [0.5, 1) so long products never overflow.
// Returns false when the factor is identically zero.
bool rescale(Factor& f) {
  long double biggest = 0.0L;
  for (long double v : f.vals) biggest = std::max(biggest, std::fabs(v));
  if (biggest == 0.0L) return false;
  int e = 0;
  // For a biggest value of 6 = 0.75 * 2^3, e is 3: the values are divided by 8 and scale grows by
  // 3, which leaves the factor's meaning unchanged.
  std::frexp(biggest, &e);
  for (long double& v : f.vals) v = std::ldexp(v, -e);
  f.scale += e;
  return true;
}

// Walks every assignment of `vars`; calls visit(values) in row-major order.
template <class Visit>
void forEachAssignment(const std::vector<int>& vars, const std::vector<int>& domains, Visit visit) {
  std::vector<int> value(vars.size(), 0);
  for (;;) {
    // Visits before looking at any domain size, so each domain must have at least one value. Empty
    // `vars` gets exactly one visit, with an empty vector.
    visit(value);
    std::size_t i = vars.size();
    while (i > 0) {
      --i;
      if (++value[i] < domains[vars[i]]) break;
      value[i] = 0;
      if (i == 0) return;
    }
    if (vars.empty()) return;
  }
}

// Row-major strides of `sub` expressed over the positions of `all`.
std::vector<std::uint64_t> stridesWithin(const std::vector<int>& sub, const std::vector<int>& all,
                                         const std::vector<int>& domains) {
  // Variables of `all` that are missing from `sub` keep stride 0, so their digits do not move the
  // index. Each variable of `sub` must occur in `all`. For sub {1, 3} within all {1, 2, 3}, with
  // domain size 3 for variable 3, the strides are {3, 0, 1}.
  std::vector<std::uint64_t> s(all.size(), 0);
  std::uint64_t stride = 1;
  for (std::size_t k = sub.size(); k-- > 0;) {
    const auto pos = std::find(all.begin(), all.end(), sub[k]) - all.begin();
    s[static_cast<std::size_t>(pos)] = stride;
    stride *= static_cast<std::uint64_t>(domains[sub[k]]);
  }
  return s;
}

// Reorders the entries to the sorted variables and keeps only those where repeated positions
// agree. For a scope listing one variable of size 3 twice, its stride is 1 + 3 = 4, which picks
// the diagonal entries 0, 4 and 8.
Factor tableToFactor(const Table& table, const std::vector<int>& domains) {
  Factor f;
  f.vars = table.scope;
  std::sort(f.vars.begin(), f.vars.end());
  f.vars.erase(std::unique(f.vars.begin(), f.vars.end()), f.vars.end());
  // Every listed position of a repeated variable takes the same value.
  std::vector<std::uint64_t> stride(f.vars.size(), 0);
  std::uint64_t s = 1;
  for (std::size_t k = table.scope.size(); k-- > 0;) {
    const auto pos = std::find(f.vars.begin(), f.vars.end(), table.scope[k]) - f.vars.begin();
    stride[static_cast<std::size_t>(pos)] += s;
    s *= static_cast<std::uint64_t>(domains[table.scope[k]]);
  }
  forEachAssignment(f.vars, domains, [&](const std::vector<int>& value) {
    std::uint64_t index = 0;
    for (std::size_t k = 0; k < value.size(); ++k) index += static_cast<std::uint64_t>(value[k]) * stride[k];
    f.vals.push_back(table.entries[index]);
  });
  return f;
}

// Greedy min-fill order (ties: smaller resulting factor). Empty when some
// step's factor would exceed the limit.
std::optional<std::vector<int>> eliminationOrder(const Network& net, std::size_t maxEntries) {
  const int n = static_cast<int>(net.domains.size());
  if (n > 5000) return std::nullopt;  // the adjacency matrix would not pay off
  std::vector<std::vector<char>> adj(n, std::vector<char>(n, 0));
  std::vector<std::vector<int>> nbrs(n);
  // Keeps the matrix and the neighbour lists in step, without self-links or duplicates. Eliminated
  // variables stay in both, so readers must filter with `gone`.
  auto link = [&](int a, int b) {
    if (a == b || adj[a][b]) return;
    adj[a][b] = adj[b][a] = 1;
    nbrs[a].push_back(b);
    nbrs[b].push_back(a);
  };
  for (const Table& t : net.tables)
    for (int a : t.scope)
      for (int b : t.scope) link(a, b);

  std::vector<char> gone(n, 0);
  std::vector<long long> fill(n, 0);
  std::vector<long double> weight(n, 0);
  // Scores are cached and recomputed only for variables whose neighbourhood changed; at the start
  // that is all of them.
  std::vector<char> dirty(n, 1);
  // fill counts the pairs of live neighbours not yet linked, the edges that eliminating v would
  // add. weight is log2 of the table size over v and its live neighbours; logarithms avoid
  // overflow of the product.
  auto score = [&](int v) {
    long long f = 0;
    long double w = std::log2(static_cast<long double>(net.domains[v]));
    for (std::size_t i = 0; i < nbrs[v].size(); ++i) {
      const int a = nbrs[v][i];
      if (gone[a]) continue;
      w += std::log2(static_cast<long double>(net.domains[a]));
      for (std::size_t j = i + 1; j < nbrs[v].size(); ++j)
        if (!gone[nbrs[v][j]] && !adj[a][nbrs[v][j]]) ++f;
    }
    fill[v] = f;
    weight[v] = w;
    dirty[v] = 0;
  };

  std::vector<int> order;
  const long double limit = std::log2(static_cast<long double>(maxEntries));
  for (int step = 0; step < n; ++step) {
    int best = -1;
    for (int v = 0; v < n; ++v) {
      if (gone[v]) continue;
      if (dirty[v]) score(v);
      if (best < 0 || fill[v] < fill[best] || (fill[v] == fill[best] && weight[v] < weight[best])) best = v;
    }
    // The margin absorbs rounding in the summed logarithms, so a table of exactly maxEntries
    // passes. The size includes the variable being summed out. An empty result means this greedy
    // order is too wide, not that no order would fit.
    if (weight[best] > limit + 1e-9L) return std::nullopt;
    order.push_back(best);
    gone[best] = 1;
    std::vector<int> live;
    for (int a : nbrs[best])
      if (!gone[a]) live.push_back(a);
    // Summing out `best` leaves one factor over all its live neighbours, so they become pairwise
    // linked.
    for (std::size_t i = 0; i < live.size(); ++i)
      for (std::size_t j = i + 1; j < live.size(); ++j) link(live[i], live[j]);
    for (int a : live) {
      dirty[a] = 1;
      // A new link between two neighbours of b also changes b's fill, so the neighbours'
      // neighbours must be scored again.
      for (int b : nbrs[a]) dirty[b] = 1;
    }
  }
  return order;
}

}  // namespace

std::optional<Real> partitionByElimination(const Network& net, std::size_t maxFactorEntries) {
  // Must come first: the logarithms in the ordering and the assignment walk both need domains of
  // at least one value.
  for (int d : net.domains)
    if (d == 0) return Real();
  for (const Table& t : net.tables)
    if (entryCount(net, t.scope) > maxFactorEntries) return std::nullopt;

  const auto order = eliminationOrder(net, maxFactorEntries);
  if (!order) return std::nullopt;

  std::vector<Factor> pool;
  for (const Table& t : net.tables) {
    pool.push_back(tableToFactor(t, net.domains));
    // A table of zeros makes every product 0, and so the whole sum.
    if (!rescale(pool.back())) return Real();
  }

  Real z = Real::one();
  for (int x : *order) {
    std::vector<Factor> touching, rest;
    // The binary search relies on each factor's vars being sorted, which tableToFactor and the
    // sorted union below maintain.
    for (Factor& f : pool)
      (std::binary_search(f.vars.begin(), f.vars.end(), x) ? touching : rest).push_back(std::move(f));
    pool = std::move(rest);
    if (touching.empty()) {  // in no table: every value counts once
      z *= Real(static_cast<long double>(net.domains[x]));
      continue;
    }
    // Union scope with x last, so summing out x walks the innermost digit.
    std::vector<int> all;
    for (const Factor& f : touching) all.insert(all.end(), f.vars.begin(), f.vars.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    all.erase(std::find(all.begin(), all.end(), x));
    Factor out;
    out.vars = all;
    all.push_back(x);

    std::vector<std::vector<std::uint64_t>> strides;
    for (const Factor& f : touching) {
      strides.push_back(stridesWithin(f.vars, all, net.domains));
      // Multiplying factors adds their exponents; the values themselves are below 1 in magnitude
      // after rescale, so the product p cannot overflow.
      out.scale += f.scale;
    }
    const int dx = net.domains[x];
    long double acc = 0.0L;
    forEachAssignment(all, net.domains, [&](const std::vector<int>& value) {
      long double p = 1.0L;
      for (std::size_t i = 0; i < touching.size(); ++i) {
        std::uint64_t index = 0;
        for (std::size_t k = 0; k < value.size(); ++k) index += static_cast<std::uint64_t>(value[k]) * strides[i][k];
        p *= touching[i].vals[index];
      }
      acc += p;
      // The last value of x completes one sum. The sums are pushed in the row-major order of
      // out.vars, as x was the innermost digit.
      if (value.back() == dx - 1) {
        out.vals.push_back(acc);
        acc = 0.0L;
      }
    });
    // Also reached when negative entries cancel to 0 in each sum.
    if (!rescale(out)) return Real();
    pool.push_back(std::move(out));
  }
  // Each variable has been eliminated, so each factor left holds one value, whose collected power
  // of two is applied here.
  for (const Factor& f : pool) {  // only empty scopes remain
    z *= Real::scaled(f.vals.at(0), f.scale);
  }
  return z;
}

long double pruningDeviation(const Network& net) {
  long double total = 0;
  for (const Table& table : net.tables) {
    const std::size_t n = table.scope.size();
    long double widest = 0;
    for (std::size_t p = 0; p < n; ++p) {
      // Fixing the other positions would also fix a repeated variable, so there is no row to sum
      // over.
      if (std::count(table.scope.begin(), table.scope.end(), table.scope[p]) != 1) continue;
      // Entry strides of the positions, then the sums over position p for each assignment of the others.
      std::vector<std::size_t> stride(n, 1);
      for (std::size_t k = n - 1; k-- > 0;)
        stride[k] = stride[k + 1] * static_cast<std::size_t>(net.domains[static_cast<std::size_t>(table.scope[k + 1])]);
      const std::size_t width = static_cast<std::size_t>(net.domains[static_cast<std::size_t>(table.scope[p])]);
      long double worst = 0;
      for (std::size_t entry = 0; width > 0 && entry < table.entries.size(); ++entry) {
        // entry / stride[p] % width is the digit at position p. For domains 2 and 3 and p = 0 the
        // stride is 3: rows start at entries 0, 1 and 2, and each adds the entry 3 further on.
        if ((entry / stride[p]) % width != 0) continue;  // each row once, from its first entry
        long double sum = 0;
        for (std::size_t x = 0; x < width; ++x) sum += table.entries[entry + x * stride[p]];
        worst = std::max(worst, std::fabs(sum - 1));
      }
      // A larger deviation means the table does not sum to 1 over this variable, so it adds
      // nothing to the bound.
      if (worst <= 1e-6L) widest = std::max(widest, worst);
    }
    total += widest;
  }
  return total;
}

// The comparison is strict, so an entry written as -0 does not count as negative.
bool hasNegativeEntry(const Network& net) {
  for (const Table& table : net.tables)
    for (long double entry : table.entries)
      if (entry < 0) return true;
  return false;
}

}  // namespace oracle
