// Access: the door through which the command line, which reads a network
// itself (to print its warnings and report as it reads), hands it to the
// library as a Network, without a second read.
#pragma once

#include <memory>
#include <utility>

#include "model/Problem.h"
#include "zorbin/zorbin.h"

namespace zorbin::detail {

struct Access {
  static Network network(std::shared_ptr<const Problem> problem) { return Network(std::move(problem)); }
};

}  // namespace zorbin::detail
