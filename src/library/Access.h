// Access: the door through which the command line, which reads a network
// itself (to print its warnings and report as it reads), hands it to the
// library as a Network, without a second read; and through which the
// library's functions reach the network a Network holds.
#pragma once

#include <memory>
#include <utility>

#include "model/Problem.h"
#include "zorbin/zorbin.h"

namespace zorbin::detail {

struct Access {
  static Network network(std::shared_ptr<const Problem> problem) { return Network(std::move(problem)); }
  static const std::shared_ptr<const Problem>& problem(const Network& network) { return network.problem; }
  static void checkVariable(const Network& network, int variable) { network.checkVariable(variable); }
};

}  // namespace zorbin::detail
