// NameList: the -names output, which ties the variable map's numbers to the
// network's own names: one line per network variable, in the map's order,
// with its index, its name and its states' names separated by single blanks
// ("3 HR LOW NORMAL HIGH"; for a network that names nothing, the indexes:
// "3 3 0 1 2"). A name that a blank, a comma, '=', '#' or a quote would cut,
// or an empty one, is quoted ("0 Temp \"very high\" \"low, or cold\""), so
// that another program, and -observe, read each name back whole. A variable
// left out by -prune keeps its line, as in the map.
#pragma once

#include "model/Problem.h"
#include "write/OutputFile.h"

void writeNameList(const Problem& problem, OutputFile& output);
