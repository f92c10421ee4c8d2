#include "query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "Files.h"
#include "Process.h"
#include "ScratchDir.h"
#include "generator.h"
#include "partition.h"
#include "rng.h"

namespace oracle {
namespace {

constexpr int kMaxReportedFailures = 5;

// Variables no table lists but its own, as its last scope variable: the
// leaves that pruning would drop with their table unless asked for.
std::vector<char> barren(const Network& net) {
  std::vector<int> tables(net.domains.size(), 0);
  std::vector<char> last(net.domains.size(), 0);
  for (const Table& table : net.tables)
    for (std::size_t k = 0; k < table.scope.size(); ++k) {
      ++tables[table.scope[k]];
      if (k + 1 == table.scope.size()) last[table.scope[k]] = 1;
    }
  std::vector<char> result(net.domains.size());
  for (std::size_t v = 0; v < net.domains.size(); ++v) result[v] = tables[v] == 1 && last[v];
  return result;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

// What is wrong with zorbin's answer `run` to `query` (its result file at
// `resultPath`) on `net` under `evidence`, the variables flagged in `asked`
// asked about: nothing when it equals enumeration, or is a refusal that
// `refusalAllowed` lets pass. Counts what the answer went through in `coverage`.
std::string answerProblem(const Network& net, const Evidence& evidence, const std::vector<char>& asked,
                          const std::string& query, const support::ProcessResult& run, const std::string& resultPath,
                          bool refusalAllowed, QueryCoverage& coverage) {
  const std::vector<char> barrenVariables = barren(net);
  const Real z = partitionByEnumeration(net, 1u << 22, evidence);
  std::ostringstream problem;
  const bool resultWritten = support::fileExists(resultPath);
  if (refusalAllowed && run.exitStatus == 5 &&
      (run.err.find("magnitudes") != std::string::npos || run.err.find("known fault") != std::string::npos)) {
    ++coverage.refused;
  } else if (query != "pr" && z.isZero()) {
    ++coverage.impossibleEvidence;
    if (run.exitStatus != 3 || resultWritten || run.err.find("probability 0") == std::string::npos)
      problem << "evidence of probability 0: status " << run.exitStatus << " (3 expected), result file "
              << (resultWritten ? "written" : "absent") << ", message: " << run.err;
  } else if (run.exitStatus != 0 || !resultWritten) {
    problem << "status " << run.exitStatus << ", signal " << run.signal << ": " << run.err;
  } else if (query == "pr") {
    const std::vector<std::string> answer = words(support::readFile(resultPath));
    coverage.impossibleEvidence += z.isZero();
    const long double want = z.log10Abs();
    const long double got = answer.size() == 2 ? std::strtold(answer[1].c_str(), nullptr) : NAN;
    const bool same = z.isZero() ? std::isinf(got) && got < 0 : std::fabs(got - want) <= 1e-9L / std::log(10.0L);
    if (answer.size() != 2 || answer[0] != "PR" || !same)
      problem << "result file '" << support::readFile(resultPath) << "', log10 P(e) by enumeration "
              << static_cast<double>(want);
    else
      ++coverage.answered;
  } else {
    const std::vector<std::string> answer = words(support::readFile(resultPath));
    std::size_t at = 2, count = 0;
    for (char a : asked) count += a;
    if (answer.size() < 2 || answer[0] != "MAR" || answer[1] != std::to_string(count)) {
      problem << "result file begins '" << support::readFile(resultPath).substr(0, 40) << "', " << count
              << " variables asked";
    } else {
      for (std::size_t v = 0; v < net.domains.size() && problem.str().empty(); ++v) {
        if (!asked[v]) continue;
        coverage.barrenAsked += barrenVariables[v];
        if (at >= answer.size() || answer[at] != std::to_string(net.domains[v])) {
          problem << "variable " << v << ": domain size missing or wrong";
          break;
        }
        ++at;
        for (int x = 0; x < net.domains[v]; ++x, ++at) {
          Evidence more = evidence;
          more.push_back({static_cast<int>(v), x});
          const long double want = (partitionByEnumeration(net, 1u << 22, more) / z).toLongDouble();
          const long double got = at < answer.size() ? std::strtold(answer[at].c_str(), nullptr) : NAN;
          if (!(std::fabs(got - want) <= 1e-9L)) {
            problem << "P(" << v << " = " << x << " | e) = " << static_cast<double>(got) << ", by enumeration "
                    << static_cast<double>(want);
            break;
          }
        }
      }
      if (problem.str().empty() && at != answer.size()) problem << "result file has more than asked for";
      if (problem.str().empty()) ++coverage.answered;
    }
  }
  return problem.str();
}

}  // namespace

namespace {

// A seeded random network with random evidence, written for zorbin to read.
struct SeededQuery {
  const Network& net;
  const GeneratedEvidence& evidence;
  std::string netPath, evidencePath, resultPath;  // the result file, removed before
};

// Runs `check` on the networks and evidence of `seeds` seeds but those with
// a negative entry: it answers what is wrong, beginning with the query asked
// ("-query mar: ..."), or nothing. The files of a failing seed are kept and
// reported, a few seeds at most.
template <class Check>
void forEachSeededQuery(const std::string& name, std::uint64_t seeds, Check check) {
  support::ScratchDir dir("zorbin-query-" + name);
  int failures = 0;
  for (std::uint64_t seed = 1; seed <= seeds && failures < kMaxReportedFailures; ++seed) {
    const std::string text = generateQueryNetwork(seed);
    const Network net = parseUai(text);
    if (hasNegativeEntry(net)) continue;
    const GeneratedEvidence evidence = generateEvidence(seed, net.domains, 25);
    SeededQuery query{net, evidence, dir.write("net.uai", text), dir.write("net.evid", evidence.text),
                      dir.file("answer")};
    std::remove(query.resultPath.c_str());
    const std::string problem = check(seed, query);
    if (problem.empty()) continue;
    ++failures;
    const std::string kept = dir.write("seed-" + std::to_string(seed) + ".uai", text);
    dir.write("seed-" + std::to_string(seed) + ".evid", evidence.text);
    dir.keep();
    ADD_FAILURE() << "seed " << seed << ", " << problem << "\n  network: " << kept;
  }
}

}  // namespace

QueryCoverage checkRandomQueries(const QueryCheck& check) {
  QueryCoverage coverage;
  forEachSeededQuery(check.query, check.seeds, [&](std::uint64_t seed, const SeededQuery& seeded) -> std::string {
    const Network& net = seeded.net;
    // Every variable, or (every other seed) a few, barren ones among them.
    std::vector<char> asked(net.domains.size(), 1);
    std::string query = check.query;
    const std::vector<char> leaves = barren(net);
    if (check.query == "mar" && seed % 2 == 0 && !net.domains.empty()) {
      Rng rng(seed * 7919);
      std::string list;
      for (std::size_t v = 0; v < net.domains.size(); ++v) {
        asked[v] = leaves[v] || rng.below(3) == 0;
        if (asked[v]) list += (list.empty() ? "" : ",") + std::to_string(v);
      }
      if (list.empty()) {
        asked[0] = 1;
        list = "0";
      }
      query = "mar:" + list;
      ++coverage.subsets;
    }
    std::vector<std::string> argv = {check.binary, "-i",  seeded.netPath, "-evid",          seeded.evidencePath,
                                     "-query",     query, "-o",           seeded.resultPath};
    argv.insert(argv.end(), check.engine.begin(), check.engine.end());
    const support::ProcessResult run = support::runProgram(argv, 60.0);
    if (run.out.find("Conditioned: yes") != std::string::npos) ++coverage.conditioned;
    const std::string problem =
        answerProblem(net, seeded.evidence.observations, asked, check.query, run, seeded.resultPath, true, coverage);
    return problem.empty() ? problem : "-query " + query + ": " + problem;
  });
  return coverage;
}

QueryCoverage checkRandomExplanations(const std::string& binary, std::uint64_t seeds, bool marginalMap,
                                      const std::vector<std::string>& engine) {
  QueryCoverage coverage;
  const std::string kind = marginalMap ? "map" : "mpe";
  forEachSeededQuery(kind, seeds, [&](std::uint64_t seed, const SeededQuery& seeded) -> std::string {
    const Network& net = seeded.net;
    const std::string& resultPath = seeded.resultPath;
    const Evidence& observations = seeded.evidence.observations;
    // mpe explains every variable; map a few, in an order of their own.
    std::vector<int> explained;
    std::string query = kind;
    if (marginalMap && net.domains.empty()) return std::string();  // nothing to name
    if (marginalMap) {
      Rng rng(seed * 7919);
      for (std::size_t v = 0; v < net.domains.size(); ++v)
        if (rng.below(3) == 0) explained.insert(explained.begin(), static_cast<int>(v));
      if (explained.empty()) explained.push_back(0);
      query += ":";
      for (std::size_t k = 0; k < explained.size(); ++k) query += (k == 0 ? "" : ",") + std::to_string(explained[k]);
      ++coverage.subsets;
    } else {
      for (std::size_t v = 0; v < net.domains.size(); ++v) explained.push_back(static_cast<int>(v));
    }
    std::vector<std::string> argv = {binary,   "-q",  "-i", seeded.netPath, "-evid", seeded.evidencePath,
                                     "-query", query, "-o", resultPath};
    argv.insert(argv.end(), engine.begin(), engine.end());
    const support::ProcessResult run = support::runProgram(argv, 60.0);
    const Real best = marginalMap ? largestMarginalByEnumeration(net, 1u << 22, observations, explained)
                                  : largestProductByEnumeration(net, 1u << 22, observations);
    const bool written = support::fileExists(resultPath);
    std::ostringstream problem;
    if (run.exitStatus == 5 && run.err.find("magnitudes") != std::string::npos) {
      ++coverage.refused;
    } else if (best.isZero()) {
      ++coverage.impossibleEvidence;
      if (run.exitStatus != 3 || written || run.err.find("probability 0") == std::string::npos)
        problem << "evidence of probability 0: status " << run.exitStatus << " (3 expected), result file "
                << (written ? "written" : "absent") << ", message: " << run.err;
    } else if (run.exitStatus != 0 || !written) {
      problem << "status " << run.exitStatus << ": " << run.err;
    } else {
      const std::vector<std::string> answer = words(support::readFile(resultPath));
      std::vector<int> values(net.domains.size(), 0);
      bool valid = answer.size() == explained.size() + 2 && answer[0] == (marginalMap ? "MAP" : "MPE") &&
                   answer[1] == std::to_string(explained.size());
      Evidence fixed = observations;  // the explanation's values, and the evidence
      for (std::size_t k = 0; valid && k < explained.size(); ++k) {
        const int variable = explained[k], value = std::atoi(answer[k + 2].c_str());
        valid = value >= 0 && value < net.domains[static_cast<std::size_t>(variable)];
        values[static_cast<std::size_t>(variable)] = value;
        fixed.emplace_back(variable, value);
      }
      for (const auto& [variable, value] : observations)
        valid = valid && (!marginalMap || std::find(explained.begin(), explained.end(), variable) == explained.end() ||
                          values[static_cast<std::size_t>(variable)] == value);
      if (!marginalMap)
        for (const auto& [variable, value] : observations)
          valid = valid && values[static_cast<std::size_t>(variable)] == value;
      const Real value = !valid        ? Real()
                         : marginalMap ? partitionByEnumeration(net, 1u << 22, fixed)
                                       : productAt(net, values);
      const size_t log10At = run.out.rfind("log10 ");
      const long double printed =
          log10At == std::string::npos ? NAN : std::strtold(run.out.c_str() + log10At + 6, nullptr);
      if (!valid)
        problem << "result file '" << support::readFile(resultPath)
                << "' is no assignment that agrees with the evidence";
      else if (!(std::fabs(value.log10Abs() - best.log10Abs()) <= 1e-9L / std::log(10.0L)))
        problem << "its value, log10 " << static_cast<double>(value.log10Abs()) << ", is below the largest, "
                << static_cast<double>(best.log10Abs());
      else if (!(std::fabs(printed - value.log10Abs()) <= 1e-9L))
        problem << "it prints log10 " << static_cast<double>(printed) << ", its value is "
                << static_cast<double>(value.log10Abs());
      else
        ++coverage.answered;
    }
    return problem.str().empty() ? std::string() : "-query " + query + ": " + problem.str();
  });
  return coverage;
}

std::string edgeNumberNetwork(const std::string& name) {
  // 1e-4000, below every double, reads as 0 and weighs nothing beside the rest.
  if (name == "wide")
    return "MARKOV\n3\n2 2 2\n3\n2 0 1\n2 1 2\n1 0\n4 1e300 1e-300 5e-324 1.55109e-318\n"
           "4 1e-200 1e250 3e-310 1\n2 1e-4000 1e300\n";
  if (name == "subnormal")
    return "MARKOV\n3\n2 2 2\n3\n2 0 1\n2 1 2\n1 0\n4 1 1e-300 5e-324 1.55109e-318\n"
           "4 1e-200 0.5 3e-310 1\n2 0.25 1e300\n";
  // The rows still sum to 1.
  return "BAYES\n3\n2 3 2\n3\n1 0\n2 0 1\n3 1 0 2\n2 0.4 0.6\n6 0.5 0.5000001192092896 -1.1920929e-7 0.3 0.3 0.4\n"
         "12 0.9 0.1 0.8 0.2 1.0000001192092896 -1.1920929e-7 0.6 0.4 0.5 0.5 0.4 0.6\n";
}

int checkEdgeNumberNetworks(const std::string& binary, const std::vector<std::string>& networks,
                            const std::vector<std::vector<std::string>>& engines) {
  const std::vector<Evidence> evidenceSets = {{}, {{2, 1}}, {{1, 0}}, {{0, 1}, {2, 0}}};
  support::ScratchDir dir("zorbin-edge-numbers");
  int checked = 0;
  for (const std::string& name : networks) {
    const std::string text = edgeNumberNetwork(name);
    const Network net = parseUai(text);
    const std::string netPath = dir.write(name + ".uai", text);
    for (const Evidence& evidence : evidenceSets) {
      std::string evidenceText = std::to_string(evidence.size());
      for (const auto& [variable, value] : evidence)
        evidenceText += " " + std::to_string(variable) + " " + std::to_string(value);
      const std::string evidencePath = dir.write("evidence", evidenceText + "\n");
      for (const std::string query : {"pr", "mar"})
        for (const std::vector<std::string>& engine : engines) {
          const std::string resultPath = dir.file("answer");
          std::remove(resultPath.c_str());
          std::vector<std::string> argv = {binary,   "-i",  netPath, "-evid",   evidencePath,
                                           "-query", query, "-o",    resultPath};
          argv.insert(argv.end(), engine.begin(), engine.end());
          const support::ProcessResult run = support::runProgram(argv, 60.0);
          QueryCoverage coverage;
          const std::string problem = answerProblem(net, evidence, std::vector<char>(net.domains.size(), 1), query, run,
                                                    resultPath, false, coverage);
          std::string options;
          for (const std::string& option : engine) options += " " + option;
          if (!problem.empty())
            ADD_FAILURE() << name << " network, evidence '" << evidenceText << "', -query " << query << options << ": "
                          << problem;
          ++checked;
        }
    }
  }
  return checked;
}

}  // namespace oracle
