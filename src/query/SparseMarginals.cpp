#include "query/SparseMarginals.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "transform/DenseTable.h"
#include "transform/HugePages.h"

namespace {

class DownPass {
 public:
  DownPass(const Problem& problem, const std::vector<char>& asked, const SparseLimits& limits, SparsePass& pass,
           StopFlag stop, SparseMarginals& found)
      : problem(problem), asked(asked), limits(limits), pass(pass), stop(stop), found(found) {}

  bool run() {
    const std::vector<char> needed = bucketsNeeded();
    down.resize(pass.buckets.size());
    for (size_t b = pass.buckets.size(); b-- > 0;) {
      if (!needed[b]) continue;
      stopIfAsked(stop);
      if (!visit(pass.buckets[b], down[b], needed)) return false;
    }
    return true;
  }

 private:
  const Problem& problem;
  const std::vector<char>& asked;
  const SparseLimits& limits;
  SparsePass& pass;
  const StopFlag stop;
  SparseMarginals& found;
  std::vector<SparseFactor> down;  // per bucket: what its parent sends back, over its message's variables
  SumsOnto addOnto;

  bool notAnswered(const std::string& why) {
    found.whyNot = why;
    return false;
  }

  // Per bucket, whether a marginal asked for is read from it or from a
  // bucket below it; the others need nothing sent down. A bucket's
  // messages come from buckets before it.
  std::vector<char> bucketsNeeded() const {
    std::vector<char> needed(pass.buckets.size(), 0);
    for (size_t b = 0; b < pass.buckets.size(); ++b) {
      needed[b] = asked[static_cast<size_t>(pass.buckets[b].variable)];
      for (size_t f : pass.buckets[b].inputs) {
        const int child = pass.factors[f].sentBy;
        if (child >= 0 && needed[static_cast<size_t>(child)]) needed[b] = 1;
      }
    }
    return needed;
  }

  // The bucket's marginal and what goes down to each bucket below it that
  // needs it; then its tables go.
  bool visit(const SparseBucket& bucket, SparseFactor& fromAbove, const std::vector<char>& needed) {
    const size_t values = static_cast<size_t>(problem.variables[bucket.variable].domainSize);
    if (bucket.inputs.empty()) {
      // A variable in no table: every value alike.
      found.marginal[bucket.variable].assign(values, 1.0 / static_cast<double>(values));
      return true;
    }
    std::vector<const SparseTable*> tables;
    std::vector<int> spans;
    for (size_t f : bucket.inputs) {
      tables.push_back(&pass.factors[f].table);
      spans.push_back(pass.factors[f].span);
    }
    if (bucket.message >= 0) {
      tables.push_back(&fromAbove.table);
      spans.push_back(fromAbove.span);
      // The order keeps every message within a key; a joint has the
      // bucket's variable besides.
      std::vector<int> sizes = fromAbove.table.sizes;
      sizes.push_back(static_cast<int>(values));
      if (keyBits(sizes) > largestKeyBits)
        return notAnswered("the joint of variable " + problem.variableName(bucket.variable) +
                           " has more values than a key of " + std::to_string(largestKeyBits) + " bits holds");
    }
    if (!productStaysNormal(1, spans))
      return notAnswered("the tables of variable " + problem.variableName(bucket.variable) +
                         " and what came down to them span magnitudes too far apart to multiply in doubles");
    // What the joint sums to goes onto each message that came up from a
    // bucket that needs what comes down, and onto the bucket's variable.
    JointSums sums;
    sums.marginal.assign(asked[bucket.variable] ? values : 0, 0.0);
    for (size_t f : bucket.inputs) {
      const int child = pass.factors[f].sentBy;
      if (child >= 0 && needed[static_cast<size_t>(child)]) {
        sums.ontoMessages.emplace_back(pass.factors[f].table.keys.size(), 0.0);
        sums.messages.push_back(f);
      }
    }
    pass.heldBytes += sumsBytes(sums);
    if (!sumJoint(tables, jointScope(tables), 0, sums)) return false;
    pass.heldBytes -= sumsBytes(sums);
    for (size_t k = 0; k < sums.messages.size(); ++k) {
      SparseFactor& up = pass.factors[sums.messages[k]];
      sendDown(sums.ontoMessages[k], up, down[static_cast<size_t>(up.sentBy)]);
      std::vector<double>().swap(sums.ontoMessages[k]);
    }
    if (asked[bucket.variable] && !readMarginal(bucket.variable, sums.marginal)) return false;
    for (size_t f : bucket.inputs) {
      pass.heldBytes -= bytesOf(pass.factors[f].table);
      releaseEntries(pass.factors[f].table);
    }
    pass.heldBytes -= bytesOf(fromAbove.table);
    releaseEntries(fromAbove.table);
    return true;
  }

  struct JointSums {
    std::vector<size_t> messages;                   // the factors that came up from buckets needing what goes down
    std::vector<std::vector<double>> ontoMessages;  // per such factor, the joint's sum at each of its entries
    std::vector<double> marginal;                   // per value of the bucket's variable; empty when not asked
  };

  // The variables of `tables`, in the order they went.
  std::vector<int> jointScope(const std::vector<const SparseTable*>& tables) const {
    std::vector<int> scope;
    for (const SparseTable* table : tables)
      for (int variable : table->scope)
        if (indexInScope(scope, variable) < 0) scope.push_back(variable);
    std::sort(scope.begin(), scope.end(), [&](int a, int b) { return pass.position[a] < pass.position[b]; });
    return scope;
  }

  static long long sumsBytes(const JointSums& sums) {
    long long bytes = static_cast<long long>(sums.marginal.size() * sizeof(double));
    for (const std::vector<double>& onto : sums.ontoMessages)
      bytes += static_cast<long long>(onto.size() * sizeof(double));
    return bytes;
  }

  // Adds the joint of `tables` over `scope` (the bucket's variable first,
  // then the others in the order they went), whose last `fixed` variables
  // hold one value in every table that lists them, onto `sums`. A joint
  // beyond the memory left is made a slice at a time, one per value of its
  // last variable not yet held: each table listing it keeps the entries
  // with that value, which lie side by side as it is highest of those free
  // in its key, and the slices' sums add up to the joint's.
  bool sumJoint(const std::vector<const SparseTable*>& tables, const std::vector<int>& scope, size_t fixed,
                JointSums& sums) {
    SparseBounds bounds;
    bounds.maxEntries = std::max(0LL, limits.budgetBytes - pass.heldBytes) / bytesPerJointEntry;
    if (limits.maxEntries >= 0) bounds.maxEntries = std::min(bounds.maxEntries, limits.maxEntries);
    bounds.maxTerms = limits.maxTerms - found.termsDown;
    bounds.threads = limits.threads;
    // Tried whole unless it surely holds more than the memory left: a
    // refused product has cost its terms up to the bound.
    SparseProduct joint;
    if (mostEntries(tables, scope) <= static_cast<double>(bounds.maxEntries) || fixed + 1 >= scope.size())
      joint = sumOutOfSparseProduct(tables, {}, pass.position, bounds);
    found.termsDown += joint.terms;
    found.overTerms = joint.tooManyTerms;
    if (joint.tooManyTerms)
      return notAnswered("its joints on the way down passed the " + std::to_string(limits.maxTerms) + " terms allowed");
    if (joint.made) {
      found.largestJoint = std::max(found.largestJoint, static_cast<long long>(joint.table.keys.size()));
      for (size_t k = 0; k < sums.messages.size(); ++k)
        addOnto(joint.table, pass.factors[sums.messages[k]].table, sums.ontoMessages[k], limits.threads);
      if (!sums.marginal.empty()) {
        const std::vector<double> marginal = sumOntoFirstVariable(joint.table);
        for (size_t x = 0; x < marginal.size(); ++x) sums.marginal[x] += marginal[x];
      }
      return true;
    }
    // The bucket's variable stays free: a slice over it alone is as large as any.
    if (fixed + 1 >= scope.size())
      return notAnswered("a joint on the way down would hold more than the " + std::to_string(bounds.maxEntries) +
                         " entries allowed");
    ++found.slicedJoints;
    const int variable = scope[scope.size() - 1 - fixed];
    for (int value = 0; value < problem.variables[variable].domainSize; ++value) {
      stopIfAsked(stop);
      std::vector<SparseTable> slices;
      slices.reserve(tables.size());
      std::vector<const SparseTable*> sliced;
      long long slicedBytes = 0;
      for (const SparseTable* table : tables) {
        if (indexInScope(table->scope, variable) < 0) {
          sliced.push_back(table);
          continue;
        }
        slices.push_back(entriesWithValue(*table, variable, value));
        sliced.push_back(&slices.back());
        slicedBytes += bytesOf(slices.back());
      }
      pass.heldBytes += slicedBytes;
      const bool summed = sumJoint(sliced, scope, fixed + 1, sums);
      pass.heldBytes -= slicedBytes;
      if (!summed) return false;
    }
    return true;
  }

  // The most entries the joint of `tables` over `scope` can have: those of
  // any of them times the values of the variables it lacks.
  double mostEntries(const std::vector<const SparseTable*>& tables, const std::vector<int>& scope) const {
    double most = std::numeric_limits<double>::infinity();
    for (const SparseTable* table : tables) {
      double entries = static_cast<double>(table->keys.size());
      for (int variable : scope)
        if (indexInScope(table->scope, variable) < 0) entries *= problem.variables[variable].domainSize;
      most = std::min(most, entries);
    }
    return most;
  }

  // What the joint summed to at each entry of the message that came up,
  // divided by it: what the bucket below has not seen, at the unit scale
  // (its power of two dropped: each bucket's marginal is normalised). Made
  // where the message that came up lies, which is not read again: no fresh
  // memory, and the one table held where there were two.
  void sendDown(const std::vector<double>& sums, SparseFactor& up, SparseFactor& message) {
    pass.heldBytes -= bytesOf(up.table);
    message.table = std::move(up.table);
    std::vector<uint64_t>& keys = message.table.keys;
    std::vector<double>& values = message.table.values;
    size_t kept = 0;
    for (size_t k = 0; k < sums.size(); ++k)
      if (sums[k] != 0.0) {
        keys[kept] = keys[k];
        values[kept++] = sums[k] / values[k];
      }
    keys.resize(kept);
    values.resize(kept);
    releaseUnusedPages(keys);
    releaseUnusedPages(values);
    message.span = scaleToUnit(values).span;
    pass.heldBytes += bytesOf(message.table);
  }

  bool readMarginal(int variable, std::vector<double> marginal) {
    double total = 0.0;
    for (double p : marginal) total += p;
    if (!(total > 0.0))
      return notAnswered("the joint of variable " + problem.variableName(variable) + " sums to no positive number");
    for (double& p : marginal) p /= total;
    found.marginal[variable] = std::move(marginal);
    return true;
  }
};

}  // namespace

SparseMarginals marginalsBySparseElimination(const Problem& problem, const std::vector<char>& asked,
                                             const SparseLimits& limits, StopFlag stop, const SparseOrder* planned) {
  SparseMarginals found;
  found.marginal.resize(problem.variables.size());
  SparsePass pass;
  const auto start = std::chrono::steady_clock::now();
  const auto secondsSince = [](std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  };
  found.up = sumBySparseElimination(problem, limits, stop, &pass, planned);
  found.upSeconds = secondsSince(start);
  if (!found.up.answered) {
    found.whyNot = found.up.whyNot;
    found.overTerms = found.up.overTerms;
    return found;
  }
  if (found.up.total.isZero()) {
    found.answered = true;
    return found;
  }
  const auto down = std::chrono::steady_clock::now();
  found.upBytes = pass.heldBytes;
  found.answered = DownPass(problem, asked, limits, pass, stop, found).run();
  found.downSeconds = secondsSince(down);
  return found;
}
