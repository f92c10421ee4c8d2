// TableCover: -s prime and -s min, the simplifications that rewrite each
// table's cubes into fewer, as clauses of the encoding can state them. For
// -s min, the cover of one table hands the table's
// groups to ValueSetCover as a label per entry (tuples dropped for
// contradicting the evidence are don't-cares, as the evidence clauses exclude
// them anyway) and writes each cover back into its group as cubes of Boolean
// literals of the domain encoding, so that each cube is one clause.
#pragma once

#include "Progress.h"
#include "Choices.h"
#include "encode/BooleanVariableEncoder.h"
#include "model/Cpt.h"
#include "model/Problem.h"
#include "write/Report.h"

// Replaces the cubes of every group of `cpt` by its cover, in the literals of
// `encoder`, whose encode must have run on the problem's variables. A group
// covered by one cube without literals (the whole table) is left without
// cubes, so that its weight goes into the constant factor. A table whose
// scope lists a variable twice is left as it is.
void coverWithValueSets(Cpt& cpt, const BooleanVariableEncoder& encoder);

// Simplifies every table as `simplification` says; -s min covers with the
// cubes that one clause of `domains`, already encoded, can state.
void simplifyTables(Problem& problem, ReportSink& report, Simplification simplification,
                    const BooleanVariableEncoder& domains, Progress& progress);

// Readies the tables of `problem`, its evidence taken in, for a translation
// that a query hands on: encodes the domains with `domains`, drops the
// entries the evidence contradicts and simplifies as `simplification` says.
void prepareTablesForTranslation(Problem& problem, BooleanVariableEncoder& domains, Simplification simplification,
                                 Progress& progress, ReportSink& report);
