#include "query/Query.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "Error.h"
#include "encode/ProblemEncoder.h"
#include "encode/TableCover.h"
#include "query/Answer.h"
#include "query/CircuitRun.h"
#include "query/ConditionedElimination.h"
#include "query/CounterRun.h"
#include "query/EliminationMarginals.h"
#include "query/MostProbable.h"
#include "query/SolverRun.h"
#include "query/SparseElimination.h"
#include "query/SparseMarginals.h"
#include "query/WideElimination.h"
#include "read/Observations.h"
#include "transform/Conditioning.h"
#include "transform/Elimination.h"
#include "transform/PossibleValues.h"
#include "transform/PrunedMarginals.h"

namespace {

std::string evidenceText(const Problem& problem, const std::vector<Problem::Observation>& evidence) {
  std::string text;
  for (const Problem::Observation& observation : evidence) {
    text += text.empty() ? "" : ", ";
    text +=
        problem.variableName(observation.variable) + "=" + problem.stateName(observation.variable, observation.value);
  }
  return text;
}

[[noreturn]] void cannotAnswer(const char* engine, const std::string& why) {
  fail(ExitStatus::engineFailure, "zorbin: %s cannot answer this query: %s", engine, why.c_str());
}

std::string eliminationLimitOrigin(bool limitGiven) {
  return limitGiven ? " (-eliminate)" : " (an eighth of the memory available; -eliminate N sets another)";
}

// Whether nine in ten of the variables left have two values or fewer.
bool mostlyBinary(const Problem& problem) {
  size_t left = 0, binary = 0;
  for (const Variable& variable : problem.variables)
    if (!variable.pruned) {
      ++left;
      binary += variable.domainSize <= 2;
    }
  return 10 * binary >= 9 * left;
}

// Whether a fifth or more of the tables' entries are zeros.
bool mostlyDeterministic(const Problem& problem) {
  size_t entries = 0, zeros = 0;
  for (const Cpt& cpt : problem.cpts) {
    const EntryGroups groups = cpt.entryGroups();
    entries += groups.size();
    for (size_t entry = 0; entry < groups.size(); ++entry)
      zeros += groups[entry] < cpt.groupCount() && cpt.weight(groups[entry]) == 0.0;
  }
  return 5 * zeros >= entries;
}

// The entries of elimination's products beyond which, on a network of
// binary variables with much determinism, the circuit answers marginals
// first. Measured on the 2014 competition's networks: marginals by
// elimination, both passes, take about a second per 3*10^7 entries of the
// products planned where the variables are binary (Promedus_14, 2.4*10^8 in
// 7.3 s; Promedus_18, 2.9*10^8 in 7.8 s), while the circuits of networks
// whose tables are a third zeros compile and answer in 3 s for these two
// (Promedus_17's in 7 s, 8*10^6 edges, where elimination takes 5 s).
// Without zeros the circuit is the slower: Grids_15 (binary, no zero) and
// DBN_11 give none within a minute, nor does ObjectDetection_14 (wide
// domains, 9% zeros), all of which elimination answers.
constexpr long long circuitFirstProductEntriesOnDeterministicNetworks = 1LL << 27;

// The entries of all the branches' products beyond which conditioning is
// not tried: about 20 s of products on two threads here, where a dense
// entry costs a few nanoseconds.
constexpr double conditioningWork = 8.0e9;

// Dense tables beyond conditionedAbove entries (half a GiB) cost several
// times more per entry than smaller ones, the memory rather than the
// arithmetic setting the pace: where elimination's plan would make one,
// conditioning whose branches keep every table within conditionedAbove is
// tried first, as long as the branches' products plan at most
// conditionedWorkShare times the entries of the plan's. On the 2014
// competition's networks, two threads: the probability of the evidence of
// linkage_27 took 17-20 s with a table of 3.4*10^8 entries, and takes 2.7 s
// on 8 branches; linkage_21 5.2 s, now 1.9 s; Grids_15, 17 and 18 10.1,
// 5.6 and 4.6 s, now 1.5, 3.0 and 2.5 s. Their marginals: linkage_21 19.7 s,
// now 7-8 s; Grids_15, 17 and 18 about 20, 12 and 11 s, now 4-5 s each, on
// 16 branches that plan 2.9 times the entries.
constexpr long long conditionedAbove = 1LL << 26;
constexpr double conditionedWorkShare = 3.0;

// Sparse elimination is tried where the entries of its products, as
// expected from the tables' densities, are at most sparseWork, and given up
// once the terms it sums pass sparseTerms: about 20 s here. On the linkage
// networks the expectation runs high: linkage_14's 1.05*10^9 took 3.6*10^8
// terms; linkage_20's 1.45*10^9 1.1*10^9, 11 s; linkage_17's 5.8*10^9
// 1.7*10^9. A sparse term costs about 10 ns where a dense entry costs a few.
constexpr double sparseWork = 8.0e9;
constexpr long long sparseTerms = 2000000000;
// Within sparseFirstWork, about a second where the expectation holds, it is
// tried before conditioning, whose branches can take a minute where sparse
// tables answer in a moment (a clique of 30 binary variables held equal by
// its 435 tables), and given up after sparseFirstTerms, a few seconds: the
// expectation may be far below the terms (2bitcomp_5: 3*10^7 expected, 33 s).
constexpr double sparseFirstWork = 3.0e7;
constexpr long long sparseFirstTerms = 50000000;

// The entries of elimination's products beyond which the most probable
// explanation goes to the solver, where it is there. Elimination with max
// makes about 10^8 entries a second; the solver proves the optima of the
// 2014 competition's Promedas networks, which elimination holds in tables of
// up to 2^31 entries, in a second or less.
constexpr long long solverFirstProductEntries = 1LL << 28;

// How far, in log10 per table, a change of one variable may raise the
// solver's optimum before it is taken for none: its costs are logarithms
// rounded to 10^-7.
constexpr double solverLog10Tolerance = 1e-6;

class QueryRun {
 public:
  QueryRun(const QueryChoices& settings, Problem& problem, BooleanVariableEncoder& domains, Progress& progress,
           ReportSink& report)
      : settings(settings),
        query(settings.query),
        problem(problem),
        domains(domains),
        progress(progress),
        report(report),
        limit(settings.eliminationLimit >= 0 ? settings.eliminationLimit : defaultTableLimit()) {}

  QueryAnswer answer() {
    answered.kind = query.kind;
    const std::vector<char> asked = query.kind != QueryKind::marginals ? std::vector<char>()
                                    : settings.asked.empty()           ? askedVariables(query, problem)
                                                                       : settings.asked;
    const std::vector<Problem::Observation> evidence = problem.evidence;
    report.line("===================  Query  ======================");
    report.line("Query: %s", query.kind == QueryKind::marginals      ? "posterior marginals"
                             : query.kind == QueryKind::mostProbable ? "most probable explanation"
                             : query.kind == QueryKind::marginalMap  ? "marginal MAP"
                                                                     : "probability of the evidence");
    if (query.kind != QueryKind::evidenceProbability || settings.eliminationLimit >= 0)
      report.line("Largest table elimination may make: %lld entries%s", limit,
                  settings.eliminationLimit >= 0 ? " (-eliminate)" : " (an eighth of the memory available)");
    report.blank();
    if (query.kind == QueryKind::mostProbable || query.kind == QueryKind::marginalMap) {
      // Every variable takes a value, and a leaf's table maximised over it
      // is not 1 as its sum is: nothing is pruned, the evidence only taken in.
      const Problem asRead = problem.copy();
      conditionOnEvidence(problem, report);
      ruleOutImpossibleValues(evidence);
      answerMostProbable(asRead, evidence);
      return std::move(answered);
    }
    conditionOnEvidence(problem, report);
    ruleOutImpossibleValues(evidence);
    // The marginal of an observed variable, or of one with a single value left, is known: conditioning takes it out.
    std::vector<char> kept = asked;
    for (size_t variable = 0; variable < kept.size(); ++variable)
      if (certainValue[variable] >= 0) kept[variable] = 0;
    // The variables asked about are pruned too, then brought back with what their marginals need.
    const bool marginals = query.kind == QueryKind::marginals;
    pruneForQuestion(problem, report, nullptr, marginals ? &kept : nullptr);
    if (marginals)
      answerMarginals(asked, kept, evidence);
    else
      answerEvidenceProbability();
    return std::move(answered);
  }

 private:
  const QueryChoices& settings;
  const QuerySettings& query;
  Problem& problem;
  BooleanVariableEncoder& domains;
  Progress& progress;
  ReportSink& report;
  const long long limit;
  QueryAnswer answered;

  ValueRestriction restriction;   // the values left after the evidence, which answers are mapped back from
  std::vector<int> certainValue;  // per variable id, as read: its value when observed or the only one left, else -1
  std::optional<SparseOrder> plannedSparseOrder;
  bool sparseOrderReported = false;  // its planning time, by the first attempt

  std::string limitOrigin() const { return eliminationLimitOrigin(settings.eliminationLimit >= 0); }

  // A variable left without a value leaves every assignment of weight 0:
  // the tables then go, and the constant factor is 0. One left with a single
  // value is as good as observed.
  void ruleOutImpossibleValues(const std::vector<Problem::Observation>& evidence) {
    certainValue.assign(problem.variables.size(), -1);
    for (const Problem::Observation& observation : evidence) certainValue[observation.variable] = observation.value;
    restriction = restrictToPossibleValues(problem, report);
    if (restriction.impossible) {
      problem.constantFactor.multiply(0.0);
      problem.cpts.clear();
      return;
    }
    const ConditioningReport single = conditionOnSingleValues(problem, restriction, certainValue);
    report.line("Variables left with one value, conditioned on: %lld", single.variablesConditioned);
    report.blank();
  }

  void answerEvidenceProbability() {
    if (query.engine == QueryEngine::circuit) {
      const CircuitAnswer compiled = answerByCircuit(std::vector<char>());
      answered.engine = "circuit";
      answered.evidenceProbability = compiled.total;
      return;
    }
    if (query.engine != QueryEngine::counter) {
      const bool withinMemory = settings.eliminationLimit < 0;
      EliminationReport done = withinMemory ? eliminateVariablesWithinMemory(problem, eliminationMemoryBudget(),
                                                                             query.stop, conditionedAbove)
                                            : eliminateVariables(problem, limit, query.stop);
      if (done.heldBack) {
        if (answerByConditioningOnSmallerTables(done)) return;
        done = eliminateVariablesWithinMemory(problem, eliminationMemoryBudget(), query.stop);
      }
      report.line("===================  Elimination  ======================");
      reportMemoryPlan(done, report);
      report.line("Network summed out entirely: %s", done.wholeNetwork && problem.cpts.empty() ? "yes" : "no");
      report.line("Largest table created: %lld entries", done.largestCreated);
      report.line("Planning time: %.3f s", done.planningSeconds);
      report.blank();
      if (problem.cpts.empty() || done.zero) {
        answered.engine = "elimination";
        answered.evidenceProbability = problem.constantFactor;
        return;
      }
      // Tables whose magnitudes span too far for products in doubles are
      // summed along a plan that multiplies them in long double.
      const bool tooWide = done.wholeNetwork;
      if (tooWide) {
        const WideAnswer wide = answerWide(problem, std::vector<char>(), limit, query.stop);
        report.line("Summed again in long double, the magnitudes spanning too far for doubles: %s",
                    wide.answered ? "yes" : wide.whyNot.c_str());
        report.blank();
        if (wide.answered) {
          answered.engine = "elimination";
          answered.evidenceProbability = wide.partition;
          return;
        }
      }
      // Sparse tables first where they take a moment, conditioning next,
      // then sparse tables again with the time of a longer run.
      std::string notConditioned, notSparse;
      if (!tooWide) {
        bool overWork = false;
        if (answerBySparseElimination(sparseFirstWork, sparseFirstTerms, notSparse, overWork)) return;
        if (answerByConditioning(withinMemory, notConditioned)) return;
        // Tried again where the expectation alone held it back, not where it ran out of terms.
        if (overWork && answerBySparseElimination(sparseWork, sparseTerms, notSparse, overWork)) return;
      }
      if (query.engine == QueryEngine::elimination)
        cannotAnswer("elimination",
                     tooWide ? "the tables' magnitudes span too far apart to multiply in long doubles"
                             : (withinMemory ? "the tables it would hold at once exceed half the memory available "
                                               "(-eliminate N bounds each table instead)"
                                             : "it cannot sum the network out within tables of " +
                                                   std::to_string(limit) + " entries" + limitOrigin()) +
                                   ", and " + notConditioned + ", " + notSparse);
    }
    // One Boolean per binary variable, without the two values' clauses: on
    // the 2014 competition's SAT-derived networks, all binary, the counter
    // was as fast or faster on each but log-4, whose time varies from 2 s
    // to beyond 30 s from run to run either way (logistics.b 1.7 s against
    // 11.6 s, logistics.c 8 s against 15.5 s, prob012 15-18 s where it
    // often gave no count in 30 s).
    BooleanVariableLogEncoder oneBooleanEach;
    BooleanVariableEncoder& encoder = !settings.encodingGiven && everyVariableBinary() ? oneBooleanEach : domains;
    prepareTablesForTranslation(problem, encoder, settings.simplification, progress, report);
    const EncodingChoices choices{OutputFormat::mcc, settings.implicit, settings.atMost};
    const CounterAnswer counted =
        countWithCounter(problem, encoder, choices, query, progress, report, conditioningThreads());
    answered.engine = "counter";
    answered.evidenceProbability = counted.value;
  }

  bool everyVariableBinary() const {
    return std::all_of(problem.variables.begin(), problem.variables.end(),
                       [](const Variable& variable) { return variable.pruned || variable.domainSize <= 2; });
  }

  // Where dense tables would not fit, elimination on tables of their
  // non-zero entries. False, saying why in `whyNot`, when it does not answer.
  // `overWork` tells whether its expected products alone kept it from trying.
  bool answerBySparseElimination(double maxWork, long long maxTerms, std::string& whyNot, bool& overWork) {
    const SparseSum sum =
        sumBySparseElimination(problem, sparseLimits(maxWork, maxTerms), query.stop, nullptr, &sparseOrder());
    overWork = sum.overWork;
    report.line("===================  Sparse elimination  ======================");
    reportSparseFigures(sum);
    report.line("Sparse: %s", sum.answered ? "yes" : ("no, " + sum.whyNot).c_str());
    report.blank();
    if (!sum.answered) {
      whyNot = "nor can sparse tables: " + sum.whyNot;
      return false;
    }
    answered.engine = "elimination";
    answered.evidenceProbability = sum.total;
    return true;
  }

  // Where elimination alone would need tables beyond the limit, the sum
  // over the branches of a cutset, each within it. False, saying why in
  // `whyNot`, when no cutset is worth trying.
  bool answerByConditioning(bool withinMemory, std::string& whyNot) {
    ConditioningLimits limits;
    limits.maxEntries = limit;
    limits.budgetBytes = withinMemory ? eliminationMemoryBudget() : -1;
    limits.maxWork = conditioningWork;
    return answerByConditioning(limits, whyNot);
  }

  // Where elimination's plan, `planned`, would make a table beyond
  // conditionedAbove, the branches of a cutset that keep each within it.
  bool answerByConditioningOnSmallerTables(const EliminationReport& planned) {
    reportHeldBack(planned.largestPlanned, planned.planningSeconds, "Elimination");
    ConditioningLimits limits;
    limits.maxEntries = conditionedAbove;
    limits.maxWork = std::min(conditioningWork, conditionedWorkShare * static_cast<double>(planned.plannedEntries));
    std::string whyNot;
    return answerByConditioning(limits, whyNot);
  }

  void reportHeldBack(long long largestPlanned, double planningSeconds, const char* heading) {
    report.line("===================  %s  ======================", heading);
    report.line("Largest table planned: %lld entries, more than the %lld that conditioning is tried within first",
                largestPlanned, conditionedAbove);
    report.line("Planning time: %.3f s", planningSeconds);
    report.blank();
  }

  bool answerByConditioning(ConditioningLimits limits, std::string& whyNot) {
    limits.threads = conditioningThreads();
    const ConditionedSum sum = sumByConditioning(problem, limits, query.stop);
    if (!reportConditioning(sum)) {
      whyNot = "conditioning cannot either: " + sum.whyNot;
      return false;
    }
    answered.engine = "elimination";
    answered.evidenceProbability = sum.total;
    return true;
  }

  // The marginals the same way, each branch's tables within the limit's
  // share of its thread and both its passes within the work allowed.
  bool answerMarginalsByConditioning(const std::vector<char>& asked, const std::vector<char>& kept,
                                     const std::vector<Problem::Observation>& evidence) {
    return answerMarginalsByConditioning(asked, kept, evidence, limit, conditioningWork / 2);
  }

  // Where elimination's plan, `planned`, would make a table beyond
  // conditionedAbove, the branches of a cutset that keep each within it.
  bool answerMarginalsByConditioningOnSmallerTables(const std::vector<char>& asked, const std::vector<char>& kept,
                                                    const std::vector<Problem::Observation>& evidence,
                                                    const EliminationMarginals& planned) {
    reportHeldBack(planned.largestPlanned, planned.planningSeconds, "Elimination, up and down");
    return answerMarginalsByConditioning(
        asked, kept, evidence, std::min(limit, conditionedAbove),
        std::min(conditioningWork / 2, conditionedWorkShare * static_cast<double>(planned.plannedProductEntries)));
  }

  // The branches' tables within `maxEntries` between them, their products
  // within `maxWork` entries.
  bool answerMarginalsByConditioning(const std::vector<char>& asked, const std::vector<char>& kept,
                                     const std::vector<Problem::Observation>& evidence, long long maxEntries,
                                     double maxWork) {
    ConditioningLimits limits;
    limits.threads = conditioningThreads();
    limits.maxEntries = std::max(1LL, maxEntries / limits.threads);
    limits.maxWork = maxWork;
    const ConditionedSum sum = marginalsByConditioning(problem, kept, limits, query.stop);
    if (!reportConditioning(sum)) return false;
    answerFrom("elimination", sum.total, sum.marginal, asked, evidence);
    return true;
  }

  // The marginals on sparse tables, their passes up and down each within
  // `maxTerms`; false, saying why in `whyNot`, when they do not answer, and
  // `worthLonger` when their expected products or their terms alone kept
  // them from answering.
  bool answerMarginalsBySparseElimination(const std::vector<char>& asked, const std::vector<char>& kept,
                                          const std::vector<Problem::Observation>& evidence, double maxWork,
                                          long long maxTerms, std::string& whyNot, bool& worthLonger) {
    // The terms may pass the entries expected many times, the bounds on the
    // terms alone holding them: what comes next is the circuit, which on
    // such networks takes longer (no circuit of 10 of the 13 linkage
    // networks of the 2014 competition within a minute), and the tables of
    // the variables that only marginals need, summing to 1 over them, make
    // the expectation low (linkage_23: 10^7 entries expected, 10^8 terms).
    SparseLimits limits = sparseLimits(maxWork, maxTerms);
    limits.trustedShare = 16;
    const SparseMarginals found = marginalsBySparseElimination(problem, kept, limits, query.stop, &sparseOrder());
    worthLonger = found.up.overWork || found.overTerms;
    report.line("===================  Sparse elimination, up and down  ======================");
    reportSparseFigures(found.up);
    report.line("Terms of the joints on the way down: %lld", found.termsDown);
    report.line("Largest joint on the way down: %lld entries", found.largestJoint);
    report.line("Joints made a slice at a time, the memory left short of them whole: %lld", found.slicedJoints);
    report.line("Time up, time down: %.3f s, %.3f s", found.upSeconds, found.downSeconds);
    report.line("Sparse: %s", found.answered ? "yes" : ("no, " + found.whyNot).c_str());
    report.blank();
    if (!found.answered) {
      whyNot = "nor can sparse tables: " + found.whyNot;
      return false;
    }
    answerFrom("elimination", found.up.total, found.marginal, asked, evidence);
    return true;
  }

  // Planned at the first attempt on sparse tables, and followed by the next.
  const SparseOrder& sparseOrder() {
    if (!plannedSparseOrder) plannedSparseOrder = planSparseElimination(problem, conditioningThreads());
    return *plannedSparseOrder;
  }

  SparseLimits sparseLimits(double maxWork, long long maxTerms) const {
    SparseLimits limits;
    limits.budgetBytes = eliminationMemoryBudget();
    if (settings.eliminationLimit >= 0) limits.maxEntries = limit;
    limits.maxWork = maxWork;
    limits.maxTerms = maxTerms;
    limits.threads = conditioningThreads();
    return limits;
  }

  void reportSparseFigures(const SparseSum& sum) {
    report.line("Share of zeros in the tables: %.4f", sum.zeroShare);
    report.line("Entries of the products, as expected from the tables' densities: %.4g", sum.expectedEntries);
    report.line("Largest table along the order, were it dense: %.4g entries", sum.largestDense);
    report.line("Largest sparse table: %lld entries", sum.largestTable);
    report.line("Terms of all the products: %lld", sum.termsSummed);
    if (sparseOrderReported)
      report.line("Planning time: none, the order planned for the attempt before");
    else
      report.line("Planning time: %.3f s", sum.planningSeconds);
    sparseOrderReported = true;
  }

  int conditioningThreads() const { return settings.threads > 0 ? settings.threads : processorsAvailable(); }

  // The report's lines on conditioning; whether it answered.
  bool reportConditioning(const ConditionedSum& sum) {
    report.line("===================  Conditioning  ======================");
    std::string cutset;
    for (int variable : sum.cutset) cutset += (cutset.empty() ? "" : ", ") + problem.variableName(variable);
    report.line("Cutset: %s", cutset.empty() ? "none" : cutset.c_str());
    if (!sum.answered) {
      report.line("Conditioned: no, %s", sum.whyNot.c_str());
      report.blank();
      return false;
    }
    report.line("Branches: %lld, of which ruled out by the zeros: %lld", sum.branches, sum.ruledOut);
    report.line("Largest table per branch, as planned: %lld entries", sum.largestPlanned);
    report.line("Conditioned: yes");
    report.blank();
    return true;
  }

  void answerMostProbable(const Problem& asRead, const std::vector<Problem::Observation>& evidence) {
    // Conditioning may have taken a table of zeros into the constant factor.
    if (problem.constantFactor.isZero()) noExplanation(evidence);
    const bool marginalMap = query.kind == QueryKind::marginalMap;
    if (!marginalMap && solverFirst()) {
      answerBySolver(asRead, evidence);
      return;
    }
    std::vector<char> maximised;
    if (marginalMap) {
      answered.variables = settings.explained.empty() ? askedInOrder(query, problem) : settings.explained;
      maximised.assign(problem.variables.size(), 0);
      for (int variable : answered.variables) maximised[static_cast<size_t>(variable)] = 1;
    }
    const MostProbableExplanation found = explainByElimination(problem, evidence, maximised, limit, query.stop);
    report.line("===================  Elimination with max  ======================");
    report.line("Explained: %s", found.answered ? "yes" : found.whyNot.c_str());
    report.blank();
    if (!found.answered)
      cannotAnswer("elimination", found.whyNot + (found.overLimit ? limitOrigin() : "") +
                                      (marginalMap || query.engine == QueryEngine::elimination
                                           ? ""
                                           : "; and no solver is there for -engine solver (-solver PATH, "
                                             "ZORBIN_SOLVER, or toulbar2 on the PATH: scripts/install-deps.sh)"));
    if (found.impossible) noExplanation(evidence);
    answered.engine = "elimination";
    answered.explanation = found.values;
    mapValuesBack(restriction, answered.explanation);
    // P(x, e) is the tables' product at x as read; P(q, e), a sum, the elimination's.
    answered.evidenceProbability = marginalMap ? found.value : probabilityAt(asRead, answered.explanation);
  }

  // Whether the most probable explanation goes to the solver: forced, or
  // where elimination with max cannot hold the network or would take long,
  // and the solver is there.
  bool solverFirst() {
    if (query.engine != QueryEngine::automatic) return query.engine == QueryEngine::solver;
    const long long planned = plannedExplanationEntries(problem, limit);
    report.line("Entries of elimination's products, as planned: %s",
                planned < 0 ? "beyond the limit" : std::to_string(planned).c_str());
    report.blank();
    return (planned < 0 || planned > solverFirstProductEntries) && solverFound(query);
  }

  void answerBySolver(const Problem& asRead, const std::vector<Problem::Observation>& evidence) {
    const SolverExplanation solved = explainWithSolver(problem, query, progress, report);
    if (solved.impossible) noExplanation(evidence);
    std::vector<int> values = solved.values;
    mapValuesBack(restriction, values);
    std::vector<char> observed(values.size(), 0);
    for (const Problem::Observation& observation : evidence) {
      values[static_cast<size_t>(observation.variable)] = observation.value;
      observed[static_cast<size_t>(observation.variable)] = 1;
    }
    // The solver's costs are rounded logarithms: its claim is checked on the
    // tables as read, whose product at its assignment is the answer.
    const ScaledProduct probability = probabilityAt(asRead, values);
    if (!solved.proven)
      fail(solved.outOfTime ? ExitStatus::timeout : ExitStatus::engineFailure,
           "zorbin: the solver stopped%s without proving its best assignment optimal (P(x, evidence) = %s, log10 "
           "%s): not an MPE",
           solved.outOfTime ? " at the time -timeout left it" : "", probabilityText(probability).c_str(),
           shortestWeight(log10Of(probability)).c_str());
    if (probability.isZero())
      fail(ExitStatus::engineFailure,
           "zorbin: the solver claimed optimal an assignment of probability 0 given the evidence: not an MPE");
    const SingleChange better = bestSingleChange(asRead, values, observed, solverLog10Tolerance);
    if (better.variable >= 0)
      fail(ExitStatus::engineFailure,
           "zorbin: the solver claimed optimal an assignment that %s = %s makes %.3g times more probable: not an MPE",
           problem.variableName(better.variable).c_str(), problem.stateName(better.variable, better.value).c_str(),
           std::pow(10.0, better.log10Gain));
    answered.engine = "solver";
    answered.explanation = std::move(values);
    answered.evidenceProbability = probability;
  }

  [[noreturn]] void noExplanation(const std::vector<Problem::Observation>& evidence) {
    fail(ExitStatus::parseError, "zorbin: the evidence (%s) has probability 0: it has no most probable explanation",
         evidenceText(problem, evidence).c_str());
  }

  CircuitAnswer answerByCircuit(const std::vector<char>& asked) {
    return answerWithCircuit(problem, settings.simplification, settings.implicit, asked, query, progress, report);
  }

  void answerMarginals(const std::vector<char>& asked, const std::vector<char>& kept,
                       const std::vector<Problem::Observation>& evidence) {
    if (query.engine != QueryEngine::circuit) {
      const long long productBound = circuitFirstProductEntries(problem, query);
      EliminationMarginals found = marginalsByElimination(problem, kept, limit, productBound, query.stop,
                                                          settings.eliminationLimit < 0 ? conditionedAbove : -1);
      if (found.heldBack) {
        if (answerMarginalsByConditioningOnSmallerTables(asked, kept, evidence, found)) return;
        found = marginalsByElimination(problem, kept, limit, productBound, query.stop);
      }
      report.line("===================  Elimination, up and down  ======================");
      report.line("Entries of all buckets' products, as planned: %lld", found.plannedProductEntries);
      report.line("Planning time: %.3f s", found.planningSeconds);
      report.line("Largest table made: %lld entries", found.largestTable);
      report.line("Number of entries in all tables made: %lld", found.entriesCreated);
      if (found.answered) {
        report.blank();
        answerFrom("elimination", found.partition, found.marginal, asked, evidence);
        return;
      }
      if (found.numbers) {
        const WideAnswer wide = answerWide(problem, kept, limit, query.stop);
        report.line("Summed in long double, each marginal apart (%s): %s", found.whyNot.c_str(),
                    wide.answered ? "yes" : wide.whyNot.c_str());
        if (wide.answered) {
          report.blank();
          answerFrom("elimination", wide.partition, wide.marginal, asked, evidence);
          return;
        }
      }
      // As for the probability of the evidence: sparse tables where they
      // take a moment, conditioning, then sparse tables given longer, where
      // the first attempt ran out of terms too.
      std::string notSparse;
      if (found.overLimit) {
        bool worthLonger = false;
        if (answerMarginalsBySparseElimination(asked, kept, evidence, sparseFirstWork, sparseFirstTerms, notSparse,
                                               worthLonger) ||
            answerMarginalsByConditioning(asked, kept, evidence) ||
            (worthLonger && answerMarginalsBySparseElimination(asked, kept, evidence, sparseWork, sparseTerms,
                                                               notSparse, worthLonger)))
          return;
      }
      if (query.engine == QueryEngine::elimination || !compilerFound(query))
        refuseElimination(found.whyNot, found.overLimit, settings.eliminationLimit >= 0, query.engine,
                          notSparse.empty() ? "" : ", and " + notSparse);
      report.line("Left to the circuit: %s", found.whyNot.c_str());
      report.blank();
    }
    const CircuitAnswer compiled = answerByCircuit(kept);
    answerFrom("circuit", compiled.total, compiled.marginal, asked, evidence);
  }

  // The answer of `engine`: the probability of the evidence `partition`
  // and the marginals (per variable id) of the variables not observed.
  void answerFrom(const char* engine, const ScaledProduct& partition, const std::vector<std::vector<double>>& marginal,
                  const std::vector<char>& asked, const std::vector<Problem::Observation>& evidence) {
    answered.engine = engine;
    answered.evidenceProbability = partition;
    if (partition.isZero())
      fail(ExitStatus::parseError, "zorbin: the evidence (%s) has probability 0: marginals given it are undefined",
           evidenceText(problem, evidence).c_str());
    for (size_t variable = 0; variable < problem.variables.size(); ++variable) {
      if (!asked[variable]) continue;
      answered.variables.push_back(static_cast<int>(variable));
      if (certainValue[variable] >= 0) {
        std::vector<double> certain(static_cast<size_t>(restriction.sizesAsRead[variable]), 0.0);
        certain[static_cast<size_t>(certainValue[variable])] = 1.0;
        answered.marginals.push_back(std::move(certain));
      } else {
        answered.marginals.push_back(marginalAsRead(restriction, static_cast<int>(variable), marginal[variable]));
      }
    }
  }
};

}  // namespace

std::vector<int> askedInOrder(const QuerySettings& query, const Problem& problem) {
  std::vector<int> order;
  if (query.variables == nullptr) {
    for (size_t variable = 0; variable < problem.variables.size(); ++variable)
      order.push_back(static_cast<int>(variable));
    return order;
  }
  const NetworkNames names(problem);
  const char* prefix = query.kind == QueryKind::marginalMap ? "map:" : "mar:";
  NameScanner scanner(query.variables, -1,
                      query.kind == QueryKind::marginalMap ? " in -query map:" : " in -query mar:");
  do {
    long long unplaced = -1;
    const std::string name = scanner.name(",", unplaced);
    const int variable = names.findVariable(name);
    if (variable < 0)
      fail(ExitStatus::parseError, "zorbin: -query %s%s: '%s' names no variable%s", prefix, query.variables,
           name.c_str(),
           problem.hasNames() ? names.suggestVariable(name).c_str()
                              : (" (variables are 0.." + std::to_string(problem.variables.size() - 1) + ")").c_str());
    if (std::find(order.begin(), order.end(), variable) == order.end()) order.push_back(variable);
  } while (scanner.take() == ',');
  return order;
}

std::vector<char> askedVariables(const QuerySettings& query, const Problem& problem) {
  std::vector<char> asked(problem.variables.size(), 0);
  for (int variable : askedInOrder(query, problem)) asked[static_cast<size_t>(variable)] = 1;
  return asked;
}

long long circuitFirstProductEntries(const Problem& problem, const QuerySettings& query) {
  const bool circuitAtHand = query.engine == QueryEngine::automatic && compilerFound(query);
  return circuitAtHand && mostlyBinary(problem) && mostlyDeterministic(problem)
             ? circuitFirstProductEntriesOnDeterministicNetworks
             : std::numeric_limits<long long>::max();
}

void refuseElimination(const std::string& whyNot, bool overLimit, bool limitGiven, QueryEngine engine,
                       const std::string& alsoTried) {
  // Without a compiler, what elimination could not do is the answer's fault, not the compiler's absence.
  cannotAnswer("elimination", whyNot + (overLimit ? eliminationLimitOrigin(limitGiven) : "") + alsoTried +
                                  (engine == QueryEngine::elimination
                                       ? ""
                                       : "; and no circuit compiler is there for the circuit engine (-compiler "
                                         "PATH, ZORBIN_COMPILER, or scripts/count.sh --build)"));
}

long long defaultTableLimit() { return std::min(availableMemory() / 8 / 8, 2147483647LL); }

QueryAnswer answerQuery(const QueryChoices& settings, Problem& problem, BooleanVariableEncoder& domains,
                        Progress& progress, ReportSink& report) {
  return QueryRun(settings, problem, domains, progress, report).answer();
}
