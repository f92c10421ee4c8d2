// AnswerRows: the answers to rows of evidence as CSV, for a program or a data
// frame to read: a header, then one row per evidence set in the order of the
// rows read. Each row gives its number (from 1, the first row after the
// header), P(e) and its log10, then, for marginals, one column per variable
// asked about and state, headed Var=state. A row whose evidence has
// probability 0 has P(e) 0, log10 -inf, and its marginals' cells empty.
// Numbers are written as the answers for people are, so that each reads back
// as the double computed; a name that holds a comma, a quote or a line end
// goes in double quotes, a quote inside doubled, as RFC 4180 has it.
#pragma once

#include <string>
#include <vector>

#include "write/JsonAnswer.h"
#include "write/OutputFile.h"
#include "zorbin/zorbin.h"

// The header's marginal columns of `variables` of `network`: Var=state.
std::vector<std::string> marginalColumns(const zorbin::Network& network, const std::vector<int>& variables);

// The answer to one row, with the names of `network`, for JSON.
NamedAnswer namedAnswer(const zorbin::Network& network, const zorbin::Model& model, bool marginals,
                        const zorbin::Evidence& evidence, const zorbin::Answer& answer);

void writeAnswerRows(const std::vector<std::string>& marginalColumns, const std::vector<zorbin::Answer>& answers,
                     OutputFile& output);
