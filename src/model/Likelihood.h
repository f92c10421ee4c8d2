// Likelihood: evidence on one variable as a weight per value, multiplied into
// the network as a table over that variable alone. Hard evidence is the case
// of one weight 1 and the others 0; soft evidence weighs several values.
// Engines that keep a network prepared across evidence sets take evidence in
// this form, since it changes the tables' values and never their scopes.
#pragma once

#include <vector>

struct Likelihood {
  int variable = -1;            // its id
  std::vector<double> weights;  // per value of its domain, each finite and non-negative
};
