// TableSimplification: the steps that rewrite the entries of the tables
// rather than the network, in the report's preprocessing section: the drop of
// the entries that contradict the evidence, then -s prime or -s min.
#pragma once

#include "Progress.h"
#include "Settings.h"
#include "encode/BooleanVariableEncoder.h"
#include "model/Problem.h"
#include "write/Report.h"

// Opens the preprocessing section of the report, its heading naming what
// runs in it (the drop when `showCount`, then `simplification`), and drops
// the entries that contradict the evidence (none without evidence), giving
// their number when `showCount`.
void dropContradictedEntries(Problem& problem, ReportSink& report, bool showCount, Simplification simplification);

// Simplifies every table as `simplification` says; -s min covers with the
// cubes that one clause of `domains`, already encoded, can state.
void simplifyTables(Problem& problem, ReportSink& report, Simplification simplification,
                    const BooleanVariableEncoder& domains, Progress& progress);
