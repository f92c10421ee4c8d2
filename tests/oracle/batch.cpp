/*
 * Checks the binary's answers to a file of evidence rows against enumeration of small random
 * networks. Each seed gives a network and a CSV of random rows, and the same CSV is run once per
 * thread count. An answer line is compared with sums in which the row's likelihoods join the
 * network as extra tables and its hard observations are passed as evidence. The first row, when it
 * has no likelihood, is also put to the binary as a single query. The first problem ends a seed's
 * checks, and its network and rows are written out under the seed's number.
 */
#include "batch.h"

#include <gtest/gtest.h>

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

// Counted in seeds: a failing seed adds one, and no further seed is tried once this many have
// failed.
constexpr int kMaxReportedFailures = 5;
constexpr int kRows = 8;

// One row's evidence: hard observations, and likelihoods as tables over one variable.
struct Row {
  // Text exactly as it goes into the CSV, quotes included; unobserved variables have a cell too,
  // so index and variable agree.
  std::vector<std::string> cells;  // per variable
  Evidence hard;
  std::vector<Table> soft;
  bool impossible = false;  // set once enumerated
};

// Returns text rather than a number, so that the CSV cell and the table used for enumeration come
// from the same digits. Zero is among the weights, so a likelihood can rule states out.
std::string weightText(Rng& rng) {
  static const char* const weights[] = {"0", "0.5", "1", "0.25", "2", "1e-3", "0.125", "3.5"};
  return weights[rng.below(8)];
}

// A likelihood over one state would read as that state's index: one-state
// variables are observed, never weighed.
Row randomRow(Rng& rng, const Network& net, bool softAllowed) {
  static const char* const unobserved[] = {"", "?", "NA", "*", " "};
  Row row;
  for (std::size_t v = 0; v < net.domains.size(); ++v) {
    const int states = net.domains[v];
    const int roll = rng.below(100);
    // Of 100 rolls, 0 to 54 leave the variable unobserved, 55 to 84 observe a state and 85 to 99
    // give a likelihood. A variable without states has none to draw, so it stays unobserved
    // whatever the roll.
    if (states == 0 || roll < 55) {
      // The empty line that a lone empty cell makes ends the file when it comes last.
      row.cells.push_back(net.domains.size() == 1 ? "NA" : unobserved[rng.below(5)]);
    } else if (!softAllowed || states == 1 || roll < 85) {
      const int state = rng.below(states);
      row.hard.push_back({static_cast<int>(v), state});
      row.cells.push_back(std::to_string(state));
    } else {
      // Weights 0.5, 0 and 2 for three states give the quoted cell "0.5;0;2" and the entries 0.5,
      // 0, 2, in state order.
      Table likelihood{{static_cast<int>(v)}, {}};
      std::string cell = "\"";
      for (int x = 0; x < states; ++x) {
        const std::string weight = weightText(rng);
        cell += (x == 0 ? "" : ";") + weight;
        likelihood.entries.push_back(std::strtold(weight.c_str(), nullptr));
      }
      row.soft.push_back(likelihood);
      row.cells.push_back(cell + "\"");
    }
  }
  return row;
}

// Quotes are ordinary characters here and every carriage return is dropped. Empty cells count:
// "1,," gives three cells, and an empty line gives one.
std::vector<std::string> csvLine(const std::string& line) {
  std::vector<std::string> cells(1);
  for (char c : line) {
    if (c == ',')
      cells.emplace_back();
    else if (c != '\r')
      cells.back() += c;
  }
  return cells;
}

// A final newline adds no empty line: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// P(e) as written, its text and its log10, against `want`: 1e-9 relative,
// compared through the log10, which holds values beyond long double.
bool sameProbability(const std::string& text, const std::string& log10Text, const Real& want) {
  const long double log10 = std::strtold(log10Text.c_str(), nullptr);
  // Zero is settled apart, because its log10 is minus infinity and a difference of infinities is
  // NaN, which would fail the comparison below.
  if (want.isZero()) return text == "0" && std::isinf(log10) && log10 < 0;
  // A relative error of 1e-9 shifts the log10 by 1e-9 / ln 10, about 4.3e-10.
  return std::fabs(log10 - want.log10Abs()) <= 1e-9L / std::log(10.0L);
}

// The answer of a single query with the row's hard evidence in an evidence file, against the row's.
std::string compareWithSingleQuery(const BatchCheck& check, support::ScratchDir& dir, const std::string& netPath,
                                   const Row& row, const std::vector<std::string>& cells) {
  // The count comes first, then variable and state pairs: variable 2 in state 1 and variable 5 in
  // state 0 give "2 2 1 5 0".
  std::string evidence = std::to_string(row.hard.size());
  for (const auto& [variable, state] : row.hard)
    evidence += " " + std::to_string(variable) + " " + std::to_string(state);
  const std::string evidencePath = dir.write("single.evid", evidence + "\n");
  std::vector<std::string> argv = {check.binary, "-q", "-i", netPath, "-evid", evidencePath, "-query", "pr"};
  argv.insert(argv.end(), check.engine.begin(), check.engine.end());
  const support::ProcessResult single = support::runProgram(argv, 60.0);
  const std::string prefix = "P(evidence) = ";
  for (const std::string& line : lines(single.out))
    if (line.compare(0, prefix.size(), prefix) == 0) {
      const std::string text = line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
      const long double want = std::strtold(text.c_str(), nullptr), got = std::strtold(cells[1].c_str(), nullptr);
      // Equality is tried first because two zeros would give a NaN quotient.
      if (want == got || std::fabs(got / want - 1.0L) <= 1e-9L) return "";
      // For a value printed with an exponent, 1e-9 in the log10 is enough, about 2.3e-9 relative.
      if (text.find('e') != std::string::npos && std::fabs(std::log10(got) - std::log10(want)) <= 1e-9L) return "";
      return "P(e) " + cells[1] + " against the single query's " + text;
    }
  return "the single query gave no P(evidence): status " + std::to_string(single.exitStatus) + ", " + single.err;
}

}  // namespace

BatchCoverage checkRandomBatches(const BatchCheck& check) {
  support::ScratchDir dir("zorbin-batch-" + check.query);
  BatchCoverage coverage;
  int failures = 0;
  for (std::uint64_t seed = 1; seed <= check.seeds && failures < kMaxReportedFailures; ++seed) {
    const std::string text = generateQueryNetwork(seed);
    const Network net = parseUai(text);
    // Skipped seeds are not counted, so fewer networks than check.seeds may be compared.
    if (hasNegativeEntry(net) || net.domains.empty()) continue;
    const std::string netPath = dir.write("net.uai", text);
    Rng rng(seed * 104729);
    std::vector<Row> rows;
    std::string csv;
    for (std::size_t v = 0; v < net.domains.size(); ++v) csv += (v == 0 ? "" : ",") + std::to_string(v);
    // Even seeds end the header with CRLF while their rows still end with LF, so both endings
    // occur in one file.
    csv += seed % 2 == 0 ? "\r\n" : "\n";
    for (int k = 0; k < kRows; ++k) {
      rows.push_back(randomRow(rng, net, true));
      for (std::size_t v = 0; v < rows.back().cells.size(); ++v) csv += (v == 0 ? "" : ",") + rows.back().cells[v];
      csv += "\n";
    }
    const std::string rowsPath = dir.write("rows.csv", csv);

    // Stays empty while the seed is good; the loops below test it to know when to stop.
    std::ostringstream problem;
    for (int threads : check.threads) {
      const std::string outPath = dir.file("answers.csv");
      // Without this, a run that wrote nothing could pass on the answers left by the previous
      // thread count.
      std::remove(outPath.c_str());
      std::vector<std::string> argv = {check.binary, "-q",         "-i",     netPath,    "-query",
                                       check.query,  "-evid-rows", rowsPath, "-threads", std::to_string(threads),
                                       "-o",         outPath};
      argv.insert(argv.end(), check.engine.begin(), check.engine.end());
      const support::ProcessResult run = support::runProgram(argv, 120.0);
      // A refusal over magnitudes is counted, not failed, and the seed's remaining thread counts
      // are skipped.
      if (run.exitStatus == 5 && run.err.find("magnitudes") != std::string::npos) {
        ++coverage.refused;
        break;
      }
      if (run.exitStatus != 0 || !support::fileExists(outPath)) {
        problem << "status " << run.exitStatus << ", signal " << run.signal << ": " << run.err;
        break;
      }
      const std::vector<std::string> answers = lines(support::readFile(outPath));
      // Row number, P(e) and its log10 come first; "mar" adds a column per state, so domains of 2
      // and 3 states make 8 columns.
      std::size_t columns = 3;
      if (check.query == "mar")
        for (int states : net.domains) columns += static_cast<std::size_t>(states);
      if (answers.size() != rows.size() + 1 || csvLine(answers[0]).size() != columns) {
        problem << answers.size() << " lines written for " << rows.size() << " rows, header '"
                << (answers.empty() ? "" : answers[0]) << "'";
        break;
      }
      for (std::size_t r = 0; r < rows.size() && problem.str().empty(); ++r) {
        Network weighed = net;
        weighed.tables.insert(weighed.tables.end(), rows[r].soft.begin(), rows[r].soft.end());
        // The expected P(e) is this sum itself, not divided by the sum without evidence.
        const Real z = partitionByEnumeration(weighed, 1u << 22, rows[r].hard);
        const std::vector<std::string> cells = csvLine(answers[r + 1]);
        std::ostringstream where;
        where << "row " << r + 1 << " (-threads " << threads << "): ";
        if (cells.size() != columns || cells[0] != std::to_string(r + 1)) {
          problem << where.str() << "'" << answers[r + 1] << "'";
          break;
        }
        if (!sameProbability(cells[1], cells[2], z)) {
          problem << where.str() << "P(e) " << cells[1] << " (log10 " << cells[2] << "), log10 by enumeration "
                  << static_cast<double>(z.log10Abs());
          break;
        }
        // Runs on across variables without a reset: with domains of 2 and 3 states, variable 1
        // starts at column 5.
        std::size_t at = 3;
        for (std::size_t v = 0; check.query == "mar" && v < net.domains.size() && problem.str().empty(); ++v)
          for (int x = 0; x < net.domains[v]; ++x, ++at) {
            // With P(e) = 0 the quotient below has no value, so the cells must be empty.
            if (z.isZero()) {
              if (!cells[at].empty()) problem << where.str() << "a marginal where P(e) = 0: " << cells[at];
              continue;
            }
            // The marginal is the sum with v = x added to the evidence, over z: 1.5 over 3 gives
            // 0.5.
            Evidence more = rows[r].hard;
            more.push_back({static_cast<int>(v), x});
            const long double want = (partitionByEnumeration(weighed, 1u << 22, more) / z).toLongDouble();
            const long double got = cells[at].empty() ? NAN : std::strtold(cells[at].c_str(), nullptr);
            // Written as a negation so that NaN, which stands for an empty cell, fails. The
            // tolerance is absolute here, unlike that for P(e).
            if (!(std::fabs(got - want) <= 1e-9L)) {
              problem << where.str() << "P(" << v << " = " << x << " | e) = " << cells[at] << ", by enumeration "
                      << static_cast<double>(want);
              break;
            }
          }
        if (!problem.str().empty()) break;
        // Counted per thread count: eight good rows under two thread counts add 16.
        ++coverage.rows;
        coverage.softRows += !rows[r].soft.empty();
        coverage.impossibleRows += z.isZero();
        // The evidence file holds hard observations only, so a row with likelihoods has no single
        // query to match.
        if (r == 0 && threads == check.threads.front() && rows[r].soft.empty()) {
          const std::string mismatch = compareWithSingleQuery(check, dir, netPath, rows[r], cells);
          if (!mismatch.empty()) problem << where.str() << mismatch;
          coverage.singleQueriesMatched += mismatch.empty();
        }
      }
      if (!problem.str().empty()) break;
    }
    if (!problem.str().empty()) {
      ++failures;
      // Copies under the seed's number, because the next seed overwrites net.uai and rows.csv.
      const std::string kept = dir.write("seed-" + std::to_string(seed) + ".uai", text);
      dir.write("seed-" + std::to_string(seed) + ".csv", csv);
      dir.keep();
      ADD_FAILURE() << "seed " << seed << ", -query " << check.query << ": " << problem.str()
                    << "\n  network: " << kept;
    }
  }
  return coverage;
}

}  // namespace oracle
