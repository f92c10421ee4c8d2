#include "manifest.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "Files.h"

namespace oracle {

Real EvidenceReference::z() const {
  const long double log2Z = log10Z * std::log2(10.0L);
  const long double whole = std::floor(log2Z);
  return Real::scaled(std::exp2(log2Z - whole), static_cast<std::int64_t>(whole));
}

long double EvidenceReference::relativePrecision() const { return std::expm1(precision * std::log(10.0L)); }

std::optional<EvidenceReference> evidenceReference(const std::string& networksDir, const std::string& name) {
  std::istringstream manifest(support::readFile(networksDir + "/MANIFEST.tsv"));
  std::vector<std::string> header, row;
  for (std::string line; std::getline(manifest, line);) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    if (header.empty())
      header = cells;
    else if (!cells.empty() && cells[0] == name)
      row = cells;
  }
  auto column = [&](const std::string& title) -> std::string {
    const auto at = std::find(header.begin(), header.end(), title);
    const auto index = static_cast<std::size_t>(at - header.begin());
    return at == header.end() || index >= row.size() ? "" : row[index];
  };
  const std::string file = column("evidence_file"), value = column("log10_Z_with_evidence");
  if (file.empty() || value.empty() || value == "-") return std::nullopt;
  const std::size_t point = value.find('.');
  const std::size_t exponent = value.find_first_of("eE");
  if (exponent != std::string::npos) return std::nullopt;
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(value.size() - point - 1);
  return EvidenceReference{networksDir + "/" + file, std::stold(value), 0.5L * std::pow(10.0L, -std::min(decimals, 9))};
}

}  // namespace oracle
