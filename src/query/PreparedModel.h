// PreparedModel: a network made ready once for one kind of question, then
// asked it under evidence set after evidence set. Preparing does all that no
// evidence value changes: the network pruned of what neither the variables
// asked about nor those the evidence may name can need, then the engine's
// own work, chosen by the rules of a single query: elimination's plan (its
// order and its tables laid out for it), or the circuit compiled without
// evidence, with one indicator per value. An evidence set is then likelihoods
// multiplied in (tables over one variable for elimination, the indicators'
// weights for the circuit), and one answer is one pass up and one down.
// The counter has nothing to prepare: each evidence set goes the single
// query's way on a copy of the pruned network; nor has the elimination in
// long double that answers what the plan's doubles cannot (negative
// weights, magnitudes too far apart), one evidence set at a time.
//
// A prepared model is never changed by an answer, so many threads may ask it
// at once, each answer with working memory of its own; only the counter's
// runs, one external process at a time, are not for threads.
#pragma once

#include <string>
#include <vector>

#include "Choices.h"
#include "model/Likelihood.h"
#include "model/Problem.h"
#include "query/CircuitRun.h"
#include "query/EliminationMarginals.h"
#include "query/Query.h"
#include "write/Report.h"

// What a prepared model is asked.
struct PreparedQuestion {
  QueryKind kind = QueryKind::evidenceProbability;
  QueryEngine engine = QueryEngine::automatic;
  std::string counter, compiler;                        // empty: found as a single query finds them
  long long eliminationLimit = -1;                      // the largest table elimination makes; -1: defaultTableLimit()
  std::vector<char> asked;                              // per variable id, with mar: those asked about
  std::vector<char> observable;                         // per variable id: those evidence may name
  Simplification simplification = Simplification::min;  // of the translation the circuit and the counter take
  bool implicit = false;
  StopFlag stop = nullptr;  // ends the preparation, or an answer, between two steps (see StopRequest.h)
};

class PreparedModel {
 public:
  // Prepares `network`, as read and without evidence, for `question`. An
  // engine that cannot answer on it fails as a single query's would.
  PreparedModel(const Problem& network, const PreparedQuestion& question, Progress& progress, ReportSink& report);

  // The answer under `evidence` (each variable observable, once): for mar,
  // the marginals of the variables asked about, none when the evidence has
  // probability 0.
  QueryAnswer answer(const std::vector<Likelihood>& evidence) const;

  // The engine that answers.
  const char* engine() const { return engineName; }
  // The bytes an answer reads and writes at the least: the buckets'
  // products of entries of 8 bytes (twice for marginals, up and down), or
  // the circuit's edges of 4 bytes and its nodes' values of 16, up and down;
  // 0 for the counter, which runs a process per answer.
  unsigned long long passBytes() const;
  // Whether answers may be asked for on several threads at once.
  bool answersInParallel() const { return !byCounter; }

 private:
  PreparedQuestion question;
  Problem problem;  // pruned for the question; the counter's copies come from it
  const char* engineName = "";
  long long limit;
  EliminationPlan plan;
  CompiledCircuit circuit;
  bool byCircuit = false;
  bool byCounter = false;
  bool byWideElimination = false;  // a network with negative weights: no plan, each answer summed in long double

  // The engine, counter and compiler as a single query takes them.
  QuerySettings querySettings() const;
  void prepareCircuit(Progress& progress, ReportSink& report);
  QueryAnswer answerByCounter(const std::vector<Likelihood>& evidence) const;
  QueryAnswer answerByWideElimination(const std::vector<Likelihood>& evidence) const;
  QueryAnswer answerFrom(const ScaledProduct& partition, const std::vector<std::vector<double>>& marginal) const;
};
