#include "Run.h"

#include <malloc.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "Error.h"
#include "Interruption.h"
#include "Progress.h"
#include "Settings.h"
#include "StandardStreams.h"
#include "encode/BooleanVariableEncoder.h"
#include "encode/ProblemEncoder.h"
#include "encode/TableCover.h"
#include "library/Access.h"
#include "model/Problem.h"
#include "query/Answer.h"
#include "query/Query.h"
#include "read/Observations.h"
#include "read/Reader.h"
#include "transform/Conditioning.h"
#include "transform/Elimination.h"
#include "transform/Normalization.h"
#include "transform/Pruning.h"
#include "transform/TableSimplification.h"
#include "transform/Transform.h"
#include "write/AnswerRows.h"
#include "write/NameList.h"
#include "write/OutputSet.h"
#include "write/Report.h"

namespace {

// How long a run goes before its progress line shows: a second, or
// ZORBIN_PROGRESS_DELAY_MS milliseconds (tests want it at once).
std::chrono::milliseconds progressDelay() {
  const char* text = std::getenv("ZORBIN_PROGRESS_DELAY_MS");
  return std::chrono::milliseconds(text != nullptr ? std::atol(text) : 1000);
}

std::unique_ptr<BooleanVariableEncoder> chooseDomainEncoder(const Settings& settings) {
  if (settings.encoding == DomainEncoding::log) return std::make_unique<BooleanVariableLogEncoder>();
  return std::make_unique<BooleanVariableDirectEncoder>();
}

// Every stage that rewrites the network, in the order they run, as the
// settings ask for them.
std::vector<TransformStep> chooseTransforms(const Settings& settings, BooleanVariableEncoder& domains,
                                            Progress& progress) {
  std::vector<TransformStep> steps;
  if (settings.prune) {
    steps.push_back(conditionOnEvidence);
    steps.push_back([](Problem& problem, ReportSink& report) { pruneForEvidence(problem, report); });
  }
  if (settings.eliminationBound == EliminationBound::tableEntries)
    steps.push_back([limit = settings.eliminationLimit](Problem& problem, ReportSink& report) {
      eliminateWithinLimit(problem, report, limit);
    });
  if (settings.eliminationBound == EliminationBound::memory)
    steps.push_back([](Problem& problem, ReportSink& report) {
      eliminateWithinMemory(problem, report, eliminationMemoryBudget());
    });
  // Encoded once the variables that stay are known, for the -s min cover and the encoding alike.
  steps.push_back([&domains](Problem& problem, ReportSink&) { domains.encode(problem.variables); });
  // Conditioning leaves no evidence to contradict.
  const bool evidenceLeft = (settings.evidenceFile != nullptr || !settings.observations.empty()) && !settings.prune;
  steps.push_back([evidenceLeft, &settings](Problem& problem, ReportSink& report) {
    dropContradictedEntries(problem, report, evidenceLeft, settings.simplification);
  });
  if (settings.simplification != Simplification::none)
    steps.push_back([&settings, &domains, &progress](Problem& problem, ReportSink& report) {
      simplifyTables(problem, report, settings.simplification, domains, progress);
    });
  return steps;
}

void encodeNetwork(const Settings& settings, const Problem& problem, const BooleanVariableEncoder& domains,
                   OutputSet& outputs, Progress& progress, ReportSink& report) {
  report.blank();
  const EncodingChoices choices{settings.format, settings.implicit, settings.atMost};
  ProblemEncoder encoder(problem, domains, choices, progress, report);
  if (const long long subnormal = encoder.subnormalWeights(); subnormal > 0)
    std::fprintf(stderr,
                 "zorbin: warning: %lld weight%s written below 2^-1022 (subnormal), which some counters' readers "
                 "refuse: a table's weights span more than any power of two can lift into the normal range\n",
                 subnormal, subnormal == 1 ? "" : "s");
  encoder.write(*outputs.cnf, outputs.weights.get(), *outputs.map);
  if (outputs.names != nullptr) writeNameList(problem, *outputs.names);
  outputs.finish();
}

// A query's answer, after the report: for people unless its file (-o)
// takes standard output; the file in the UAI result format, or as JSON with
// -format json (or -o FILE.json), which without -o takes the people's place.
void writeAnswer(const Settings& settings, const QueryAnswer& answer, const Problem& problem,
                 const std::vector<Problem::Observation>& evidence, OutputSet& outputs) {
  const bool json = settings.format == OutputFormat::json;
  const std::vector<int> order =
      answer.kind == QueryKind::marginals ? askedInOrder(settings.query, problem) : std::vector<int>();
  if (outputs.answer == nullptr) {
    if (json)
      std::printf("%s\n", jsonAnswer(namedAnswer(answer, problem, evidence)).c_str());
    else
      printAnswer(answer, problem, order);
  } else {
    if (!namesStandardOutput(settings.cnfFile)) printAnswer(answer, problem, order);
    if (json)
      outputs.answer->text((jsonAnswer(namedAnswer(answer, problem, evidence)) + "\n").c_str());
    else
      writeResultFile(answer, *outputs.answer);
  }
  outputs.finish();
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The answers to the rows of -evid-rows, and the marginals' columns.
struct RowAnswers {
  std::vector<std::string> columns;
  std::vector<zorbin::Answer> answers;
  std::vector<NamedAnswer> named;  // with -format json
};

// The query asked of every row of -evid-rows, on the network prepared once
// through the library; the instance report comes once the rows are read.
RowAnswers answerRows(const Settings& settings, Problem problem, ReportSink& report) {
  zorbin::Options options;
  options.engine = settings.query.engine == QueryEngine::elimination ? zorbin::Engine::elimination
                   : settings.query.engine == QueryEngine::counter   ? zorbin::Engine::counter
                   : settings.query.engine == QueryEngine::circuit   ? zorbin::Engine::circuit
                                                                     : zorbin::Engine::automatic;
  options.tableLimit = settings.eliminationLimit;
  if (settings.query.counter != nullptr) options.counter = settings.query.counter;
  if (settings.query.compiler != nullptr) options.compiler = settings.query.compiler;
  const bool marginals = settings.query.kind == QueryKind::marginals;
  if (marginals) {
    const std::vector<char> asked = askedVariables(settings.query, problem);
    for (size_t variable = 0; variable < asked.size(); ++variable)
      if (asked[variable]) options.variables.push_back(static_cast<int>(variable));
  }
  const auto network = std::make_shared<const Problem>(std::move(problem));
  const zorbin::Network named = zorbin::detail::Access::network(network);
  // Read whole before the report, which a fault in them then never begins.
  const zorbin::EvidenceTable rows = named.readEvidenceRows(settings.evidenceRows);
  for (const std::string& warning : rows.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  printInstanceReport(*network, report);
  options.observable = rows.columns;
  report.line("===================  Evidence rows  ======================");
  report.line("Rows: %zu, each observing some of %zu variables", rows.rows.size(), rows.columns.size());
  report.flush();
  auto start = std::chrono::steady_clock::now();
  const zorbin::Model model(named, marginals ? zorbin::Query::marginals : zorbin::Query::probability, options);
  report.line("Prepared for %s in %.3f s; one answer reads and writes %llu bytes at the least", model.engine().c_str(),
              secondsSince(start), model.passBytes());
  report.flush();
  // Each answer makes and frees the same tables again: kept by the
  // allocator rather than handed back to the system and faulted in anew,
  // they cost a third of the time on pigs. The process is the command
  // line's own, so the allocator's settings are its to choose.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  start = std::chrono::steady_clock::now();
  const int threads = settings.threads > 0 ? settings.threads : zorbin::coresAvailable();
  const std::vector<zorbin::Answer> answers = model.answer(rows.rows, threads);
  report.line("Answered in %.3f s on %d thread%s", secondsSince(start), threads, threads == 1 ? "" : "s");
  report.line("Answered by: %s", model.engine().c_str());
  RowAnswers found{marginalColumns(named, model.variables()), answers, {}};
  if (settings.format == OutputFormat::json)
    for (size_t row = 0; row < answers.size(); ++row)
      found.named.push_back(namedAnswer(named, model, marginals, rows.rows[row], answers[row]));
  return found;
}

}  // namespace

int run(int argc, char** argv) {
  const clock_t start = std::clock();
  try {
    const CommandLine commandLine = scanCommandLine(argc, argv);
    if (commandLine.action == CommandLine::Action::showUsage) {
      printUsage();
      return 0;
    }
    if (commandLine.action == CommandLine::Action::showVersion) {
      std::printf("zorbin %s\n", ZORBIN_VERSION);
      return 0;
    }
    const Settings& settings = commandLine.settings;
    const interruption::SignalHandlers signalHandlers;
    // Ended before the final renames, which it would otherwise wait for.
    std::optional<interruption::Deadline> deadline(std::in_place, settings.query.timeoutSeconds);
    OutputSet outputs(settings);
    Progress progress(!settings.quiet, progressDelay());
    Problem problem;
    readNetwork(settings.inputFile, settings.inputFormat, problem, progress);
    progress.erase();
    std::optional<NormalizedTables> normalized;
    if (settings.normalize) {
      normalized = normalizeConditionalTables(problem);
      problem.warnings.forget(InputWarnings::rowSum);
    }
    printWarnings(settings.inputFile, problem.warnings);
    if (normalized && normalized->zeroRows > 0)
      std::fprintf(stderr, "zorbin: warning: %s: -normalize leaves %lld row%s of zeros as %s (%s first)\n",
                   namesStandardInput(settings.inputFile) ? "standard input" : settings.inputFile, normalized->zeroRows,
                   normalized->zeroRows == 1 ? "" : "s", normalized->zeroRows == 1 ? "it is" : "they are",
                   normalized->firstZeroRow.c_str());
    if (settings.evidenceFile != nullptr) readEvidence(settings.evidenceFile, problem, progress);
    for (const char* observations : settings.observations) observeFromCommandLine(observations, problem);
    // With -q, a query's standard output is its answer alone.
    ReportSink report(!(settings.quiet && settings.query.kind != QueryKind::none));
    if (normalized) {
      report.line("Normalized: %lld rows divided by their sums, %lld rows of zeros left as they are",
                  normalized->rowsDivided, normalized->zeroRows);
      report.blank();
    }
    const std::vector<Problem::Observation> evidence = problem.evidence;
    const std::unique_ptr<BooleanVariableEncoder> domains = chooseDomainEncoder(settings);
    std::optional<QueryAnswer> answer;
    std::optional<RowAnswers> rowAnswers;
    if (settings.evidenceRows != nullptr) {
      rowAnswers = answerRows(settings, std::move(problem), report);
    } else {
      printInstanceReport(problem, report);
      if (settings.query.kind != QueryKind::none) {
        answer = answerQuery(queryChoices(settings), problem, *domains, progress, report);
        report.line("Answered by: %s", answer->engine);
      } else {
        applyTransforms(chooseTransforms(settings, *domains, progress), problem, report);
        encodeNetwork(settings, problem, *domains, outputs, progress, report);
      }
    }
    progress.erase();
    report.line("Total elapsed time: %lf", static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    if (answer) writeAnswer(settings, *answer, problem, evidence, outputs);
    if (rowAnswers) {
      if (settings.format == OutputFormat::json)
        outputs.answer->text(jsonAnswers(rowAnswers->named).c_str());
      else
        writeAnswerRows(rowAnswers->columns, rowAnswers->answers, *outputs.answer);
      outputs.finish();
    }
    deadline.reset();
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
      fail(ExitStatus::ioError, "zorbin: cannot write the standard output: %s", std::strerror(errno));
    outputs.commit();
  } catch (const Failure& failure) {
    return reportFailure(failure);
  } catch (const zorbin::Error& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", error.what());
    return error.status();
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "zorbin: out of memory\n");
    return static_cast<int>(ExitStatus::ioError);
  }
  return 0;
}
