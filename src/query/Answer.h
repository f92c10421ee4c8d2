// Answer: a query's answer written out. For people, on standard output after
// the report: the probability of the evidence with its log10, and one line
// per variable with each state's probability, in the network's names. For
// programs, in the UAI competition's result format (PR and the log10 of the
// probability; MAR, the number of variables, then each one's domain size and
// probabilities, in the network's order). Every number is written so that it
// reads back as the double computed; a probability below the range of double
// is printed from its log10, never as 0.
#pragma once

#include <string>

#include "model/Problem.h"
#include "query/Query.h"
#include "write/JsonAnswer.h"
#include "write/OutputFile.h"

// The lines for people, the marginals in the order of `order` (variables
// of the answer, in the order they were asked about).
void printAnswer(const QueryAnswer& answer, const Problem& problem, const std::vector<int>& order);

// The result file.
void writeResultFile(const QueryAnswer& answer, OutputFile& output);

// The answer with the names of `problem`, under `evidence`, for JSON.
NamedAnswer namedAnswer(const QueryAnswer& answer, const Problem& problem,
                        const std::vector<Problem::Observation>& evidence);

// `value` in decimal: the shortest text that reads back as it where it is a
// double, else sixteen significant digits and its decimal exponent.
std::string probabilityText(const ScaledProduct& value);

// log10 of `value`, computed beyond the range of double; -inf for 0.
double log10Of(const ScaledProduct& value);
