// NameSuggestion: the name a mistyped one was most likely meant to be, for
// a message's "did you mean 'Age'?": one equal to it but for case, else one
// within two edits (a character added, dropped, changed, or two neighbours
// swapped). Only asked once a name has matched nothing, so its cost, an edit
// distance per candidate, is paid on the way to an error alone.
#pragma once

#include <string>
#include <vector>

// The candidate `name` most likely means, or "" for none close enough:
// one equal ignoring case first, then the fewest edits (at most two, and
// one per three characters of the longer name), the first of equals in
// their order.
std::string closestName(const std::string& name, const std::vector<std::string>& candidates);

// "did you mean 'X'?" for the closest candidate X, or "" for none.
std::string didYouMean(const std::string& name, const std::vector<std::string>& candidates);
