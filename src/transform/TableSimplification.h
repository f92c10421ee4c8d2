// TableSimplification: the first step that rewrites the entries of the
// tables rather than the network, in the report's preprocessing section: the
// drop of the entries that contradict the evidence. -s prime or -s min
// follows it, as the encoding's (see encode/TableCover).
#pragma once

#include "Choices.h"
#include "model/Problem.h"
#include "write/Report.h"

// Opens the preprocessing section of the report, its heading naming what
// runs in it (the drop when `showCount`, then `simplification`), and drops
// the entries that contradict the evidence (none without evidence), giving
// their number when `showCount`.
void dropContradictedEntries(Problem& problem, ReportSink& report, bool showCount, Simplification simplification);
