/*
 * Reads clauses and weights from text, then computes the weighted model count by exhaustive search
 * with unit propagation, splitting into independent components and a cache. The parsers throw on
 * malformed input, so the search can rely on literals being in range. The search alternates
 * between two mutually recursive steps: one splits a variable set into components and multiplies
 * their counts, the other branches on one variable of a component and adds both sides. Both work
 * on one shared assignment, with counters per clause, that is changed in place and must be undone
 * exactly after each branch. The whole search runs on a thread of its own, and running out of
 * budget ends it by an exception.
 */
#include "wmc.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <functional>
#include <queue>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace oracle {

namespace {

// Carriage return falls in this range, so files with CRLF line ends split the same way.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::vector<std::string> splitBlanks(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

long long toInteger(const std::string& tok, const char* what) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not reset it on success, so an old value would look
  // like a failure. Requiring the end of the token refuses input such as "12x".
  errno = 0;
  const long long v = std::strtoll(tok.c_str(), &end, 10);
  if (errno != 0 || end == tok.c_str() || *end != '\0')
    throw std::runtime_error(std::string("bad ") + what + " '" + tok + "'");
  return v;
}

Real toWeight(const std::string& tok) {
  char* end = nullptr;
  const long double v = std::strtold(tok.c_str(), &end);
  if (end == tok.c_str() || *end != '\0') throw std::runtime_error("bad weight '" + tok + "'");
  // Catches "inf" and "nan", which strtold accepts, and also values too large for long double,
  // which it returns as infinity. One tiny enough to underflow passes.
  if (!std::isfinite(v)) throw std::runtime_error("non-finite weight '" + tok + "'");
  return Real(v);
}

}  // namespace

Cnf parseDimacs(const std::string& text) {
  Cnf cnf;
  std::istringstream in(text);
  std::string line;
  bool header = false;
  long long declared = 0;
  // Kept outside the line loop because a clause ends at its 0, not at the line end: it may span
  // lines, and "3 -1 0 2 0" holds two.
  std::vector<int> open;
  while (std::getline(in, line)) {
    const auto toks = splitBlanks(line);
    if (toks.empty() || toks[0] == "c") continue;
    if (toks[0] == "p") {
      if (header || toks.size() != 4 || toks[1] != "cnf") throw std::runtime_error("bad header: " + line);
      const long long n = toInteger(toks[2], "variable count");
      declared = toInteger(toks[3], "clause count");
      if (n < 0 || n > INT_MAX || declared < 0) throw std::runtime_error("bad header: " + line);
      cnf.numVars = static_cast<int>(n);
      header = true;
      continue;
    }
    if (!header) throw std::runtime_error("clause before the header: " + line);
    for (const auto& tok : toks) {
      const long long lit = toInteger(tok, "literal");
      // A 0 with no literals before it stores an empty clause, which makes the whole formula
      // unsatisfiable.
      if (lit == 0) {
        cnf.clauses.push_back(std::move(open));
        open.clear();
      } else if (lit < -cnf.numVars || lit > cnf.numVars) {
        throw std::runtime_error("literal " + tok + " outside 1.." + std::to_string(cnf.numVars));
      } else {
        open.push_back(static_cast<int>(lit));
      }
    }
  }
  if (!header) throw std::runtime_error("no 'p cnf' header");
  if (!open.empty()) throw std::runtime_error("last clause has no terminating 0");
  if (static_cast<long long>(cnf.clauses.size()) != declared)
    throw std::runtime_error("header declares " + std::to_string(declared) + " clauses, file has " +
                             std::to_string(cnf.clauses.size()));
  return cnf;
}

LiteralWeights parseWeights(const std::string& text, int numVars) {
  LiteralWeights w;
  // Indexed by variable number, with slot 0 unused. Unlisted literals weigh 1, so a free unlisted
  // variable doubles the count, as in plain model counting.
  w.positive.assign(static_cast<std::size_t>(numVars) + 1, Real::one());
  w.negative.assign(static_cast<std::size_t>(numVars) + 1, Real::one());
  w.listed.assign(static_cast<std::size_t>(numVars) + 1, 0);
  std::vector<char> seenPos(w.listed.size(), 0), seenNeg(w.listed.size(), 0);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto toks = splitBlanks(line);
    if (toks.empty()) continue;
    // The constant acts as the end mark: once it is set, only blank lines may follow.
    if (w.constant) throw std::runtime_error("text after the constant line: " + line);
    if (toks.size() != 2) throw std::runtime_error("bad weight line: " + line);
    const long long lit = toInteger(toks[0], "literal");
    const Real value = toWeight(toks[1]);
    if (lit == 0) {
      w.constant = value;
      continue;
    }
    if (lit < -numVars || lit > numVars) throw std::runtime_error("weight for unknown literal: " + line);
    const auto v = static_cast<std::size_t>(lit < 0 ? -lit : lit);
    // The flags are kept per sign, so 4 and -4 may both be listed but neither twice. If only one
    // is listed, the other keeps weight 1.
    char& seen = lit > 0 ? seenPos[v] : seenNeg[v];
    if (seen) throw std::runtime_error("literal weighted twice: " + line);
    seen = 1;
    (lit > 0 ? w.positive : w.negative)[v] = value;
    w.listed[v] = 1;
  }
  for (std::size_t v = 1; v < w.listed.size(); ++v) {
    if (!w.listed[v]) continue;
    ++w.weightedVariables;
    // Measures how much a pair loses to opposite signs. It is 0 when the signs agree; for 1.5 and
    // -0.5 it is 1.5 + 0.5 - 1 = 1.
    w.cancellation +=
        (w.positive[v].abs() + w.negative[v].abs() - (w.positive[v] + w.negative[v]).abs()).toLongDouble();
  }
  return w;
}

// Rewrites the weight lines into the two-column form and hands them to parseWeights(), so range
// and duplicate checks are shared. "c p weight 3 0.25 0" becomes "3 0.25".
LiteralWeights parseMccWeights(const std::string& text, int numVars) {
  std::istringstream in(text);
  std::string line, pairs;
  bool first = true;
  while (std::getline(in, line)) {
    const auto toks = splitBlanks(line);
    if (toks.empty()) continue;
    if (first && (toks.size() != 3 || toks[0] != "c" || toks[1] != "t" || toks[2] != "wmc"))
      throw std::runtime_error("first line is not \"c t wmc\": " + line);
    first = false;
    if (toks.size() < 2 || toks[0] != "c" || toks[1] != "p") continue;
    if (toks.size() != 6 || toks[2] != "weight" || toks[5] != "0") throw std::runtime_error("bad weight line: " + line);
    // Without this test a literal 0 would be taken for the constant line by parseWeights().
    if (toInteger(toks[3], "literal") == 0) throw std::runtime_error("weight for literal 0: " + line);
    pairs += toks[3] + " " + toks[4] + "\n";
  }
  // The added line sets the constant to 1, so it is present for each file in this format.
  return parseWeights(pairs + "0 1\n", numVars);
}

namespace {

// Thrown by checkBudget() to leave the recursion at once. No assignment is undone on the way, so
// the Counter must not be run again afterwards.
struct BudgetExceeded {};

// Lists of ints stored back to back: one allocation, good locality.
class FlatLists {
 public:
  // start_ holds one entry more than there are lists, so list i lies between start_[i] and
  // start_[i + 1]. {{4, 5}, {}, {6}} gives 0, 2, 2, 3, where equal neighbours mark the empty list.
  // The accessors need build() to have run.
  void build(const std::vector<std::vector<int>>& lists) {
    start_.assign(1, 0);
    items_.clear();
    for (const auto& l : lists) {
      items_.insert(items_.end(), l.begin(), l.end());
      start_.push_back(static_cast<int>(items_.size()));
    }
  }
  const int* begin(std::size_t i) const { return items_.data() + start_[i]; }
  const int* end(std::size_t i) const { return items_.data() + start_[i + 1]; }
  int size(std::size_t i) const { return start_[i + 1] - start_[i]; }
  std::size_t count() const { return start_.size() - 1; }

 private:
  std::vector<int> start_, items_;
};

// Each step can be inverted, so two different ids never mix to the same value; collisions can
// arise only in the sums.
std::uint64_t mix(std::uint64_t z) {  // splitmix64 finaliser
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A component's identity: its variable set and its set of shortened clauses,
// each fingerprinted by an order-independent 64-bit sum of mixed ids. Two
// different components collide only with probability ~2^-128 per pair,
// which lets the cache hold millions of entries without sorting any list.
struct ComponentKey {
  std::uint64_t vars = 0, clauses = 0;
  bool operator==(const ComponentKey& o) const { return vars == o.vars && clauses == o.clauses; }
};

struct ComponentKeyHash {
  std::size_t operator()(const ComponentKey& k) const { return static_cast<std::size_t>(k.vars ^ mix(k.clauses)); }
};

class Counter {
 public:
  Counter(const Cnf& cnf, const LiteralWeights& weights, const CountLimits& limits)
      : n_(cnf.numVars), limits_(limits), start_(std::chrono::steady_clock::now()) {
    const auto size = static_cast<std::size_t>(n_) + 1;
    value_.assign(size, 0);
    varStamp_.assign(size, 0);
    wPos_ = weights.positive;
    wNeg_ = weights.negative;
    // Weights made for fewer variables than the formula has are filled up with 1.
    wPos_.resize(size, Real::one());
    wNeg_.resize(size, Real::one());
    for (std::size_t v = 0; v < size; ++v) wSum_.push_back(wPos_[v] + wNeg_[v]);

    std::vector<std::vector<int>> clauses, occ(2 * size);
    for (const auto& raw : cnf.clauses) {
      std::vector<int> c = raw;
      std::sort(c.begin(), c.end());
      // A repeated literal would make the stored length too large: "5 5 0" would have length 2 and
      // be missed as a unit clause at the root.
      c.erase(std::unique(c.begin(), c.end()), c.end());
      bool tautology = false;
      for (std::size_t i = 0; i + 1 < c.size(); ++i)
        for (std::size_t j = i + 1; j < c.size(); ++j) tautology |= c[i] == -c[j];
      if (tautology) continue;  // always true: its variables may end up free
      if (c.empty()) hasEmptyClause_ = true;
      // Ids number the kept clauses only, so they can differ from positions in cnf.clauses once a
      // tautology is dropped.
      const int id = static_cast<int>(clauses.size());
      for (int lit : c) occ[index(lit)].push_back(id);
      clauses.push_back(std::move(c));
    }
    clauses_.build(clauses);
    occ_.build(occ);
    nTrue_.assign(clauses.size(), 0);
    nFalse_.assign(clauses.size(), 0);
    clauseStamp_.assign(clauses.size(), 0);
    computeRanks(clauses);
  }

  // Returns the count over all n_ variables; weights.constant is not multiplied in here.
  Real run() {
    if (hasEmptyClause_) return Real();
    Real result = Real::one();
    // Unit clauses of the input are propagated once at the root.
    for (std::size_t c = 0; c < clauses_.count(); ++c)
      if (clauses_.size(c) == 1) queue_.push_back(static_cast<int>(c));
    if (!propagate()) return Real();
    // These literals are fixed for the whole search, so their weights are taken once here, and
    // later levels count only what they add to the trail.
    for (int lit : trail_) result *= weightOf(lit);
    std::vector<int> all;
    for (int v = 1; v <= n_; ++v)
      if (value_[v] == 0) all.push_back(v);
    return result * countSplit(all);
  }

  std::uint64_t decisions() const { return decisions_; }
  std::uint64_t cacheHits() const { return cacheHits_; }

 private:
  // Variable v owns slots 2v and 2v + 1, the second for the negative literal: 3 maps to 6 and -3
  // to 7.
  std::size_t index(int lit) const { return 2 * static_cast<std::size_t>(lit > 0 ? lit : -lit) + (lit < 0); }
  Real weightOf(int lit) const { return lit > 0 ? wPos_[lit] : wNeg_[-lit]; }

  // Static branching priority: variables eliminated last by a greedy
  // min-degree elimination on the primal graph come first, so that search
  // cuts the formula along a tree decomposition and components appear early.
  void computeRanks(const std::vector<std::vector<int>>& clauses) {
    // For clauses {1, 2} and {2, 3}, variable 1 goes first with rank 0. Variable 2 is then left
    // with one neighbour and gets rank 1, and 3 gets rank 2, so the search would branch on 3
    // first.
    rank_.assign(static_cast<std::size_t>(n_) + 1, 0);
    std::vector<std::vector<int>> adj(static_cast<std::size_t>(n_) + 1);
    for (const auto& c : clauses)
      for (int a : c)
        for (int b : c)
          if (a != b) adj[std::abs(a)].push_back(std::abs(b));
    for (auto& a : adj) {
      std::sort(a.begin(), a.end());
      a.erase(std::unique(a.begin(), a.end()), a.end());
    }
    std::vector<char> gone(adj.size(), 0);
    using Entry = std::pair<std::size_t, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    for (int v = 1; v <= n_; ++v) heap.push({adj[v].size(), v});
    int next = 0;
    std::vector<int> merged;
    while (!heap.empty()) {
      const auto [deg, x] = heap.top();
      heap.pop();
      // The heap cannot update entries, so each degree change pushes a new one. An entry whose
      // degree no longer matches is stale and skipped.
      if (gone[x] || deg != adj[x].size()) continue;
      gone[x] = 1;
      rank_[x] = next++;
      const std::vector<int> nb = std::move(adj[x]);
      adj[x].clear();
      for (int a : nb) {
        merged.clear();
        // Eliminating x joins all its neighbours to each other. Dropping eliminated variables here
        // keeps the list sizes equal to the current degrees.
        std::set_union(adj[a].begin(), adj[a].end(), nb.begin(), nb.end(), std::back_inserter(merged));
        merged.erase(std::remove_if(merged.begin(), merged.end(), [&](int b) { return b == a || gone[b]; }),
                     merged.end());
        adj[a].swap(merged);
        heap.push({adj[a].size(), a});
      }
    }
  }

  // Sets a literal true; false when some clause lost its last literal.
  bool assign(int lit) {
    // The variable must be unassigned. The trail entry and all the counters are updated even when
    // a conflict shows up, because undo() reverses every occurrence of the literal; stopping early
    // would leave the counters wrong.
    value_[std::abs(lit)] = lit > 0 ? 1 : -1;
    trail_.push_back(lit);
    const std::size_t pos = index(lit), neg = index(-lit);
    for (const int* c = occ_.begin(pos); c != occ_.end(pos); ++c) ++nTrue_[*c];
    bool ok = true;
    for (const int* c = occ_.begin(neg); c != occ_.end(neg); ++c) {
      const int len = clauses_.size(static_cast<std::size_t>(*c));
      // Counted before the skip for satisfied clauses, again to match undo().
      ++nFalse_[*c];
      if (nTrue_[*c] != 0) continue;
      // With length 3, the second false literal queues the clause as a unit and the third is a
      // conflict, provided that no literal is true.
      if (nFalse_[*c] == len)
        ok = false;
      else if (nFalse_[*c] == len - 1)
        queue_.push_back(*c);
    }
    return ok;
  }

  bool propagate() {
    while (!queue_.empty()) {
      const auto c = static_cast<std::size_t>(queue_.back());
      queue_.pop_back();
      // Another literal may have satisfied the clause since it was queued.
      if (nTrue_[c] != 0) continue;
      int unit = 0;
      for (const int* l = clauses_.begin(c); l != clauses_.end(c); ++l)
        if (value_[std::abs(*l)] == 0) unit = *l;
      // A unit of 0 means that no literal is left unassigned in an unsatisfied clause, which is a
      // conflict as well.
      if (unit == 0 || !assign(unit)) {
        // Leftover entries belong to the failed assignment and must not reach the next branch.
        queue_.clear();
        return false;
      }
    }
    return true;
  }

  // Takes back assignments, newest first, until the trail has its earlier length `mark`, restoring
  // values and counters. Component stamps need no undoing.
  void undo(std::size_t mark) {
    while (trail_.size() > mark) {
      const int lit = trail_.back();
      trail_.pop_back();
      const std::size_t pos = index(lit), neg = index(-lit);
      for (const int* c = occ_.begin(pos); c != occ_.end(pos); ++c) --nTrue_[*c];
      for (const int* c = occ_.begin(neg); c != occ_.end(neg); ++c) --nFalse_[*c];
      value_[std::abs(lit)] = 0;
    }
  }

  void checkBudget() {
    // Only components missing from the cache get here, so cache hits cost no budget. With
    // maxDecisions = 10 the 11th call throws; 0 turns this limit off. The time limit runs from
    // construction, so ranking the variables counts too.
    ++decisions_;
    if (limits_.maxDecisions != 0 && decisions_ > limits_.maxDecisions) throw BudgetExceeded{};
    if (limits_.seconds > 0.0) {  // nodes can be slow on big components: look every time
      const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start_;
      if (spent.count() > limits_.seconds) throw BudgetExceeded{};
    }
  }

  struct Component {
    std::vector<int> vars;
    ComponentKey key;
  };

  // Product over the independent parts of `vars` (all unassigned): each
  // connected component of the unsatisfied clauses, and every variable in
  // no unsatisfied clause on its own, as w(v) + w(-v).
  Real countSplit(const std::vector<int>& vars) {
    // All parts are collected before any is counted, because the nested calls raise stamp_ and
    // overwrite the marks this loop depends on.
    std::vector<Component> parts;
    Real product = Real::one();
    ++stamp_;
    for (int root : vars) {
      // countComponent() passes on its full variable list, so variables set by the branch or by
      // propagation turn up here. They are skipped, as their weights are taken from the trail.
      if (value_[root] != 0 || varStamp_[root] == stamp_) continue;
      Component comp;
      comp.vars.push_back(root);
      bool anyClause = false;
      varStamp_[root] = stamp_;
      // The list is also the work queue and grows while it is walked, hence the index instead of
      // iterators, which push_back could invalidate.
      for (std::size_t i = 0; i < comp.vars.size(); ++i) {
        const int u = comp.vars[i];
        comp.key.vars += mix(static_cast<std::uint64_t>(u));
        for (const std::size_t li : {index(u), index(-u)})
          for (const int* cp = occ_.begin(li); cp != occ_.end(li); ++cp) {
            const auto c = static_cast<std::size_t>(*cp);
            if (nTrue_[c] != 0 || clauseStamp_[c] == stamp_) continue;
            clauseStamp_[c] = stamp_;
            anyClause = true;
            // A clause that lost no literal has all its variables
            // in the component, so the variable set implies it;
            // one that lost some must be named.
            if (nFalse_[c] != 0) comp.key.clauses += mix(c + 0x5bd1e995ULL * (n_ + 1ULL));
            for (const int* l = clauses_.begin(c); l != clauses_.end(c); ++l) {
              const int w = std::abs(*l);
              if (value_[w] == 0 && varStamp_[w] != stamp_) {
                varStamp_[w] = stamp_;
                comp.vars.push_back(w);
              }
            }
          }
      }
      // Without an unsatisfied clause nothing can pull in a second variable, so the component is
      // just the root and both its values are allowed.
      if (!anyClause)
        product *= wSum_[root];
      else
        parts.push_back(std::move(comp));
    }
    for (Component& comp : parts) {
      // A zero factor settles the product, so the remaining parts need no search.
      if (product.isZero()) break;
      product *= countComponent(comp);
    }
    return product;
  }

  Real countComponent(const Component& comp) {
    // The result depends only on the component's variables, its remaining clauses and their
    // weights, so it holds wherever the same key turns up again in this run.
    if (auto hit = cache_.find(comp.key); hit != cache_.end()) {
      ++cacheHits_;
      return hit->second;
    }
    checkBudget();

    int branch = comp.vars[0];
    for (int v : comp.vars)
      if (rank_[v] > rank_[branch]) branch = v;

    Real total;
    // For one clause {1, 2} with weights 0.3/0.7 and 0.4/0.6, the branch is on 2. Setting 2 leaves
    // variable 1 free: 0.4 x 1. Setting -2 forces 1: 0.6 x 0.3 = 0.18. The total is 0.58, which is
    // 1 - 0.7 x 0.6.
    for (int lit : {branch, -branch}) {
      const std::size_t mark = trail_.size();
      if (assign(lit) && propagate()) {
        Real part = Real::one();
        // Starts at `mark` to cover this branch literal and what it forced; earlier trail entries
        // are multiplied in by the levels that set them.
        for (std::size_t i = mark; i < trail_.size(); ++i) part *= weightOf(trail_[i]);
        if (!part.isZero()) part *= countSplit(comp.vars);
        total += part;
      } else {
        // When assign() itself fails, propagate() is not called, and units already queued would
        // leak into the other branch.
        queue_.clear();
      }
      // Needed after success and conflict alike, so that the second side starts from the same
      // assignment as the first.
      undo(mark);
    }

    // Hits are returned by value, so no caller holds a reference into the cleared map. Even a
    // limit of 0 keeps the newest entry.
    if (cache_.size() >= limits_.maxCacheEntries) cache_.clear();  // bounded memory, still exact
    cache_.emplace(comp.key, total);
    return total;
  }

  int n_;
  CountLimits limits_;
  std::chrono::steady_clock::time_point start_;
  FlatLists clauses_, occ_;
  // Per variable: 1 for true, -1 for false, 0 for unassigned.
  std::vector<signed char> value_;
  // Per clause, how many literals are true and false now. They change only in assign() and undo(),
  // which must mirror each other.
  std::vector<int> nTrue_, nFalse_;
  // The trail lists literals in the order they were set; the queue holds ids of clauses that had
  // one open literal when added.
  std::vector<int> trail_, queue_;
  std::vector<Real> wPos_, wNeg_, wSum_;
  std::vector<int> rank_;
  // A mark equal to stamp_ means visited in the current split, so raising stamp_ clears all marks
  // at once. Marks start at 0 and stamp_ is raised before use, so nothing begins as visited.
  std::vector<unsigned> varStamp_, clauseStamp_;
  unsigned stamp_ = 0;
  bool hasEmptyClause_ = false;
  std::unordered_map<ComponentKey, Real, ComponentKeyHash> cache_;
  std::uint64_t decisions_ = 0, cacheHits_ = 0;
};

// The search recurses once per decision level; give it a stack that deep
// formulas cannot exhaust.
void runOnLargeStack(const std::function<void()>& body) {
  // Lives on the caller's stack, which is fine because the caller waits for the thread before
  // returning.
  struct Task {
    const std::function<void()>* body;
    std::exception_ptr error;
  } task{&body, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 512 << 20 is 512 MiB.
  pthread_attr_setstacksize(&attr, std::size_t{512} << 20);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* t = static_cast<Task*>(arg);
        // An exception must not leave a thread's start function, so it is stored and thrown again
        // in the calling thread after the join.
        try {
          (*t->body)();
        } catch (...) {
          t->error = std::current_exception();
        }
        return nullptr;
      },
      &task);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start the counting thread");
  pthread_join(thread, nullptr);
  if (task.error) std::rethrow_exception(task.error);
}

}  // namespace

CountResult weightedModelCount(const Cnf& cnf, const LiteralWeights& weights, const CountLimits& limits) {
  CountResult result;
  runOnLargeStack([&] {
    // Built outside the try block so that its statistics can still be read after the budget ran
    // out. In that case `count` keeps its initial value and only `finished` tells the difference.
    // Other exceptions pass on to the caller.
    Counter counter(cnf, weights, limits);
    try {
      result.count = counter.run();
      result.finished = true;
    } catch (const BudgetExceeded&) {
      result.finished = false;
    }
    result.decisions = counter.decisions();
    result.cacheHits = counter.cacheHits();
  });
  return result;
}

}  // namespace oracle
