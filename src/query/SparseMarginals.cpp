#include "query/SparseMarginals.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "transform/DenseTable.h"
#include "transform/HugePages.h"

namespace {

// An entry of a joint, made where the memory left holds it twice (while
// it grows) and twice more for its sums onto the messages that came up:
// at most a block of its keys cut down and the sort's scratch.
constexpr long long bytesPerJointEntry = 4 * bytesPerSparseEntry;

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
  SumsOnto sumOnto;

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
    SparseBounds bounds;
    bounds.maxEntries = std::max(0LL, limits.budgetBytes - pass.heldBytes) / bytesPerJointEntry;
    if (limits.maxEntries >= 0) bounds.maxEntries = std::min(bounds.maxEntries, limits.maxEntries);
    bounds.maxTerms = limits.maxTerms - found.termsDown;
    bounds.threads = limits.threads;
    const SparseProduct joint = sumOutOfSparseProduct(tables, {}, pass.position, bounds);
    found.termsDown += joint.terms;
    found.overTerms = joint.tooManyTerms;
    if (joint.tooManyTerms)
      return notAnswered("its joints on the way down passed the " + std::to_string(limits.maxTerms) + " terms allowed");
    if (!joint.made)
      return notAnswered("a joint on the way down would hold more than the " + std::to_string(bounds.maxEntries) +
                         " entries allowed");
    found.largestJoint = std::max(found.largestJoint, static_cast<long long>(joint.table.keys.size()));
    for (size_t f : bucket.inputs) {
      const int child = pass.factors[f].sentBy;
      if (child >= 0 && needed[static_cast<size_t>(child)]) sendDown(joint.table, pass.factors[f], down[child]);
    }
    if (asked[bucket.variable] && !readMarginal(bucket.variable, joint.table)) return false;
    for (size_t f : bucket.inputs) {
      pass.heldBytes -= bytesOf(pass.factors[f].table);
      releaseEntries(pass.factors[f].table);
    }
    pass.heldBytes -= bytesOf(fromAbove.table);
    releaseEntries(fromAbove.table);
    return true;
  }

  // The joint's sums onto the message that came up, divided by it: what
  // the bucket below has not seen, at the unit scale (its power of two
  // dropped: each bucket's marginal is normalised).
  void sendDown(const SparseTable& joint, const SparseFactor& up, SparseFactor& message) {
    const std::vector<double> sums = sumOnto(joint, up.table, limits.threads);
    message.table.scope = up.table.scope;
    message.table.sizes = up.table.sizes;
    reserveEntries(message.table.keys, sums.size());
    reserveEntries(message.table.values, sums.size());
    for (size_t k = 0; k < sums.size(); ++k)
      if (sums[k] != 0.0) {
        message.table.keys.push_back(up.table.keys[k]);
        message.table.values.push_back(sums[k] / up.table.values[k]);
      }
    message.span = scaleToUnit(message.table.values).span;
    pass.heldBytes += bytesOf(message.table);
  }

  bool readMarginal(int variable, const SparseTable& joint) {
    std::vector<double> marginal = sumOntoFirstVariable(joint);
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
  found.answered = DownPass(problem, asked, limits, pass, stop, found).run();
  found.downSeconds = secondsSince(down);
  return found;
}
