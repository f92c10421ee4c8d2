#include "query/Circuit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "Error.h"

namespace {

WideValue wide(double mantissa, long long exponent) {
  if (mantissa == 0.0) return {};
  int shift = 0;
  const double normal = std::frexp(mantissa, &shift);
  return {normal, exponent + shift};
}

WideValue times(const WideValue& a, const WideValue& b) {
  if (a.isZero() || b.isZero()) return {};
  return wide(a.mantissa * b.mantissa, a.exponent + b.exponent);
}

WideValue plus(const WideValue& a, const WideValue& b) {
  if (a.isZero()) return b;
  if (b.isZero()) return a;
  const WideValue& larger = a.exponent >= b.exponent ? a : b;
  const WideValue& smaller = a.exponent >= b.exponent ? b : a;
  // Beyond 2^-1100 relative, the smaller term is below the last bit of any double.
  const long long gap = std::min<long long>(larger.exponent - smaller.exponent, 1100);
  return wide(larger.mantissa + std::ldexp(smaller.mantissa, -static_cast<int>(gap)), larger.exponent);
}

// A fixed, well-mixed key per variable (splitmix64): what the check adds up.
std::uint64_t variableKey(std::uint64_t variable) {
  std::uint64_t z = variable * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The lines of a file, read in large blocks.
class LineSource {
 public:
  explicit LineSource(const std::string& path) : descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~LineSource() {
    if (descriptor >= 0) close(descriptor);
  }
  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;

  bool opened() const { return descriptor >= 0; }

  // The next line without its end; false at the end of the file.
  bool next(std::string_view& line) {
    for (;;) {
      const char* begin = buffer.data() + start;
      const void* found = std::memchr(begin, '\n', end - start);
      if (found != nullptr) {
        const size_t length = static_cast<size_t>(static_cast<const char*>(found) - begin);
        line = std::string_view(begin, length);
        start += length + 1;
        return true;
      }
      if (atEnd) {
        if (start == end) return false;
        line = std::string_view(begin, end - start);
        start = end;
        return true;
      }
      fill();
    }
  }

 private:
  int descriptor;
  std::vector<char> buffer = std::vector<char>(1 << 20);
  size_t start = 0, end = 0;
  bool atEnd = false;

  void fill() {
    std::memmove(buffer.data(), buffer.data() + start, end - start);
    end -= start;
    start = 0;
    if (end == buffer.size()) buffer.resize(buffer.size() * 2);
    ssize_t got;
    while ((got = read(descriptor, buffer.data() + end, buffer.size() - end)) < 0 && errno == EINTR) {
    }
    if (got <= 0)
      atEnd = true;
    else
      end += static_cast<size_t>(got);
  }
};

// Reads the blank-separated numbers of one line.
class NumberCursor {
 public:
  explicit NumberCursor(std::string_view line) : line(line) {}

  template <typename Integer>
  bool take(Integer& value) {
    skipBlanks();
    const auto [next, error] = std::from_chars(line.data() + position, line.data() + line.size(), value);
    if (error != std::errc() || next == line.data() + position) return false;
    position = static_cast<size_t>(next - line.data());
    return position == line.size() || line[position] == ' ' || line[position] == '\t' || line[position] == '\r';
  }
  bool atEnd() {
    skipBlanks();
    return position == line.size();
  }
  char kind() {
    skipBlanks();
    return position < line.size() ? line[position++] : '\0';
  }

 private:
  std::string_view line;
  size_t position = 0;
  void skipBlanks() {
    while (position < line.size() && (line[position] == ' ' || line[position] == '\t' || line[position] == '\r'))
      ++position;
  }
};

// The smallest memory, in bytes, that reading and evaluating a circuit of
// `nodes` and `edges` takes.
unsigned long long circuitBytes(unsigned long long nodes, unsigned long long edges) {
  // Per node: kind, literal, first child, the check's key sum and count, a value and a derivative.
  constexpr unsigned long long perNode = 1 + 4 + 8 + 16 + 16 + 16;
  return nodes * perNode + edges * sizeof(std::uint32_t);
}

}  // namespace

double ratio(const WideValue& a, const WideValue& b) {
  if (a.isZero()) return 0.0;
  const long long shift = std::clamp<long long>(a.exponent - b.exponent, -2200, 2200);
  return std::ldexp(a.mantissa / b.mantissa, static_cast<int>(shift));
}

void Circuit::refuse(const std::string& what) const {
  fail(ExitStatus::engineFailure, "zorbin: the circuit in '%s' is refused: %s", path.c_str(), what.c_str());
}

void Circuit::refuseNode(size_t node, const std::string& what) const {
  refuse("node " + std::to_string(node) + " (line " + std::to_string(node + 2) + ") " + what);
}

std::vector<char> Circuit::variablesUnder(size_t node) const {
  std::vector<char> reached(node + 1, 0), under(static_cast<size_t>(variables) + 1, 0);
  reached[node] = 1;
  for (size_t i = node + 1; i-- > 0;) {
    if (!reached[i]) continue;
    if (kinds[i] == leaf) under[static_cast<size_t>(std::abs(literals[i]))] = 1;
    if (kinds[i] == conjunction || kinds[i] == disjunction)
      for (std::uint64_t k = firstChild[i]; k < firstChild[i + 1]; ++k)
        if (kinds[children[k]] != falsity) reached[children[k]] = 1;
  }
  return under;
}

void Circuit::refuseRepeated(size_t node) const {
  // Counted along the paths that the check's sums follow (every child of an
  // AND, an OR's first child that is not false), a variable reached twice
  // from `node` is under two children of one AND on them.
  std::vector<std::uint64_t> paths(node + 1, 0), times(static_cast<size_t>(variables) + 1, 0);
  paths[node] = 1;
  for (size_t i = node + 1; i-- > 0;) {
    if (paths[i] == 0) continue;
    if (kinds[i] == leaf) {
      std::uint64_t& reached = times[static_cast<size_t>(std::abs(literals[i]))];
      reached = saturatingSum(reached, paths[i]);
    }
    for (std::uint64_t k = firstChild[i]; k < firstChild[i + 1]; ++k) {
      if (kinds[children[k]] == falsity) continue;
      paths[children[k]] = saturatingSum(paths[children[k]], paths[i]);
      if (kinds[i] == disjunction) break;
    }
  }
  const size_t variable = static_cast<size_t>(
      std::find_if(times.begin(), times.end(), [](std::uint64_t t) { return t > 1; }) - times.begin());
  std::vector<char> mentions(node + 1, 0);
  for (size_t i = 0; i <= node && variable < times.size(); ++i) {
    int under = 0;
    if (kinds[i] == leaf) mentions[i] = static_cast<size_t>(std::abs(literals[i])) == variable;
    if (kinds[i] == conjunction || kinds[i] == disjunction)
      for (std::uint64_t k = firstChild[i]; k < firstChild[i + 1]; ++k) {
        mentions[i] |= mentions[children[k]];
        under += mentions[children[k]];
      }
    if (kinds[i] == conjunction && paths[i] != 0 && under > 1)
      refuseNode(i, "is an AND two of whose children mention variable " + std::to_string(variable) +
                        ": the circuit is not decomposable");
  }
  refuseNode(node, "mentions a variable more than once");
}

void Circuit::refuseUnsmooth(size_t node, size_t first, size_t other, const std::vector<std::uint64_t>& count) const {
  std::vector<char> underFirst = variablesUnder(first), underOther = variablesUnder(other);
  // A child whose count exceeds its variables repeats one under an AND.
  for (const auto& [child, under] : {std::pair{first, &underFirst}, std::pair{other, &underOther}})
    if (count[child] != static_cast<std::uint64_t>(std::count(under->begin(), under->end(), 1))) refuseRepeated(child);
  for (size_t variable = 1; variable < underFirst.size(); ++variable)
    if (underFirst[variable] != underOther[variable])
      refuseNode(node, "is an OR whose children " + std::to_string(first) + " and " + std::to_string(other) +
                           " do not mention the same variables (variable " + std::to_string(variable) + " is under " +
                           std::to_string(underFirst[variable] ? first : other) + " only): the circuit is not smooth");
  refuseNode(node, "is an OR whose children do not mention the same variables: the circuit is not smooth");
}

Circuit::Circuit(const std::string& file, int variableCount, unsigned long long memoryBudget)
    : path(file), variables(variableCount) {
  LineSource source(path);
  if (!source.opened())
    fail(ExitStatus::engineFailure, "zorbin: cannot read the circuit '%s': %s", path.c_str(), std::strerror(errno));
  std::string_view line;
  unsigned long long nodes = 0, edges = 0, header = 0;
  {
    const bool read = source.next(line);
    NumberCursor cursor(read && line.substr(0, 3) == "nnf" ? line.substr(3) : std::string_view());
    if (!cursor.take(nodes) || !cursor.take(edges) || !cursor.take(header) || !cursor.atEnd())
      refuse("it does not begin with a line 'nnf NODES EDGES VARIABLES'");
  }
  if (nodes == 0) refuse("its header says it has no node");
  if (nodes > std::numeric_limits<std::uint32_t>::max()) refuse("it has more than 2^32 nodes");
  if (circuitBytes(nodes, edges) > memoryBudget)
    fail(ExitStatus::engineFailure,
         "zorbin: the circuit in '%s' is too large for the memory available: its %llu nodes and %llu edges need "
         "%.1f GiB, and a circuit may take %.1f GiB",
         path.c_str(), nodes, edges, static_cast<double>(circuitBytes(nodes, edges)) / (1ULL << 30),
         static_cast<double>(memoryBudget) / (1ULL << 30));
  kinds.reserve(nodes);
  literals.reserve(nodes);
  firstChild.reserve(nodes + 1);
  children.reserve(edges);
  std::vector<std::uint64_t> keySums, counts;  // the check's, per node
  keySums.reserve(nodes);
  counts.reserve(nodes);
  firstChild.push_back(0);
  while (source.next(line)) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const size_t node = kinds.size();
    if (node == nodes) refuseNode(node, "is beyond the " + std::to_string(nodes) + " nodes its header promises");
    NumberCursor cursor(line);
    const char kind = cursor.kind();
    Kind made = leaf;
    int literal = 0;
    std::uint64_t keySum = 0, count = 0;
    if (kind == 'L') {
      long long value = 0;
      if (!cursor.take(value) || !cursor.atEnd()) refuseNode(node, "is no leaf 'L LITERAL'");
      if (value == 0 || value > variableCount || value < -static_cast<long long>(variableCount))
        refuseNode(node, "is the leaf of literal " + std::to_string(value) + ", which is not one of the CNF's " +
                             std::to_string(variableCount) + " variables");
      literal = static_cast<int>(value);
      keySum = variableKey(static_cast<std::uint64_t>(std::abs(literal)));
      count = 1;
    } else if (kind == 'A' || kind == 'O') {
      const std::string name = kind == 'A' ? "an AND" : "an OR";
      unsigned long long decided = 0, arity = 0;
      if ((kind == 'O' && !cursor.take(decided)) || !cursor.take(arity))
        refuseNode(node, kind == 'A' ? "is no AND 'A K CHILD...'" : "is no OR 'O VARIABLE K CHILD...'");
      if (decided > static_cast<unsigned long long>(variableCount))
        refuseNode(node, "is an OR that decides on variable " + std::to_string(decided) +
                             ", which is not one of the CNF's " + std::to_string(variableCount) + " variables");
      if (arity > edges - children.size())
        refuseNode(node, "has more children than the " + std::to_string(edges) + " edges its header promises");
      made = kind == 'A' ? conjunction : falsity;
      size_t reference = 0;  // an OR's first child that is not false
      for (unsigned long long k = 0; k < arity; ++k) {
        unsigned long long child = 0;
        if (!cursor.take(child)) refuseNode(node, "is " + name + " with fewer children than it says");
        if (child >= node)
          refuseNode(node, "is " + name + " whose child " + std::to_string(child) + " is not a node before it");
        children.push_back(static_cast<std::uint32_t>(child));
        if (kind == 'A') {
          if (kinds[child] == falsity) made = falsity;
          keySum += keySums[child];
          count = saturatingSum(count, counts[child]);
        } else if (kinds[child] != falsity) {
          if (made == falsity) {
            made = disjunction;
            reference = child;
            keySum = keySums[child];
            count = counts[child];
          } else if (keySums[child] != keySum || counts[child] != count) {
            refuseUnsmooth(node, reference, child, counts);
          }
        }
      }
      if (!cursor.atEnd()) refuseNode(node, "is " + name + " with more children than it says");
      if (made == falsity) keySum = count = 0;
    } else {
      refuseNode(node, "is neither a leaf 'L', an AND 'A' nor an OR 'O'");
    }
    kinds.push_back(made);
    literals.push_back(literal);
    firstChild.push_back(children.size());
    keySums.push_back(keySum);
    counts.push_back(count);
    if (count > static_cast<std::uint64_t>(variableCount)) refuseRepeated(node);
  }
  if (kinds.size() != nodes)
    refuse("it ends after " + std::to_string(kinds.size()) + " nodes, where its header promises " +
           std::to_string(nodes));
  if (children.size() != edges)
    refuse("it has " + std::to_string(children.size()) + " edges, where its header promises " + std::to_string(edges));
  const size_t root = nodes - 1;
  mentioned = variablesUnder(root);
  if (counts[root] != static_cast<std::uint64_t>(std::count(mentioned.begin(), mentioned.end(), 1)))
    refuseRepeated(root);
}

Circuit::Counts Circuit::count(const std::vector<double>& positive, const std::vector<double>& negative) const {
  const auto weight = [&](int literal) {
    return literal > 0 ? positive[static_cast<size_t>(literal)] : negative[static_cast<size_t>(-literal)];
  };
  const size_t nodes = kinds.size();
  std::vector<WideValue> value(nodes);
  for (size_t i = 0; i < nodes; ++i) {
    if (kinds[i] == leaf) {
      value[i] = wide(weight(literals[i]), 0);
    } else if (kinds[i] == conjunction) {
      WideValue product = wide(1.0, 0);
      for (std::uint64_t k = firstChild[i]; k < firstChild[i + 1]; ++k) product = times(product, value[children[k]]);
      value[i] = product;
    } else if (kinds[i] == disjunction) {
      WideValue sum;
      for (std::uint64_t k = firstChild[i]; k < firstChild[i + 1]; ++k) sum = plus(sum, value[children[k]]);
      value[i] = sum;
    }
  }
  // Down: the derivative of the root at every node. An AND's child gets the
  // product of its siblings, made from prefix and suffix products so that no
  // value is divided (a zero among them would make it 0/0).
  std::vector<WideValue> derivative(nodes);
  derivative[nodes - 1] = wide(1.0, 0);
  std::vector<WideValue> prefix;
  for (size_t i = nodes; i-- > 0;) {
    if (derivative[i].isZero()) continue;
    const std::uint64_t first = firstChild[i], last = firstChild[i + 1];
    if (kinds[i] == disjunction) {
      for (std::uint64_t k = first; k < last; ++k)
        if (kinds[children[k]] != falsity) derivative[children[k]] = plus(derivative[children[k]], derivative[i]);
    } else if (kinds[i] == conjunction) {
      prefix.assign(1, derivative[i]);
      for (std::uint64_t k = first; k < last; ++k) prefix.push_back(times(prefix.back(), value[children[k]]));
      WideValue suffix = wide(1.0, 0);
      for (std::uint64_t k = last; k-- > first;) {
        const std::uint32_t child = children[k];
        derivative[child] = plus(derivative[child], times(prefix[k - first], suffix));
        suffix = times(suffix, value[child]);
      }
    }
  }
  // A variable the root does not mention is free: the count is multiplied
  // by the sum of its weights, and each literal's count by its own weight
  // in place of that sum (prefix and suffix products again, for no division).
  std::vector<size_t> free;
  for (size_t variable = 1; variable < mentioned.size(); ++variable)
    if (!mentioned[variable]) free.push_back(variable);
  std::vector<WideValue> freeBefore(1, wide(1.0, 0));
  for (const size_t variable : free)
    freeBefore.push_back(times(freeBefore.back(), wide(positive[variable] + negative[variable], 0)));
  Counts counts;
  const WideValue root = kinds[nodes - 1] == falsity ? WideValue() : value[nodes - 1];
  counts.total = times(root, freeBefore.back());
  counts.withLiteral.assign(2 * static_cast<size_t>(variables) + 1, WideValue());
  for (size_t i = 0; i < nodes; ++i)
    if (kinds[i] == leaf) {
      WideValue& count = counts.withLiteral[static_cast<size_t>(literals[i] + variables)];
      count = plus(count, times(wide(weight(literals[i]), 0), derivative[i]));
    }
  for (size_t variable = 1; variable < mentioned.size(); ++variable)
    if (mentioned[variable])
      for (const int literal : {static_cast<int>(variable), -static_cast<int>(variable)}) {
        WideValue& count = counts.withLiteral[static_cast<size_t>(literal + variables)];
        count = times(count, freeBefore.back());
      }
  WideValue freeAfter = wide(1.0, 0);
  for (size_t k = free.size(); k-- > 0;) {
    const WideValue others = times(times(root, freeBefore[k]), freeAfter);
    const int variable = static_cast<int>(free[k]);
    counts.withLiteral[static_cast<size_t>(variable + variables)] = times(others, wide(weight(variable), 0));
    counts.withLiteral[static_cast<size_t>(-variable + variables)] = times(others, wide(weight(-variable), 0));
    freeAfter = times(freeAfter, wide(positive[free[k]] + negative[free[k]], 0));
  }
  return counts;
}
