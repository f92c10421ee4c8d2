// Prints P(WetGrass = yes) of the network named on the command line, through
// the installed library's header alone.
#include <cstdio>

#include "zorbin/zorbin.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  try {
    const zorbin::Network network = zorbin::Network::read(argv[1]);
    const zorbin::Model model(network, zorbin::Query::probability);
    std::printf("%s\n", model.answer(network.evidence({{"WetGrass", "yes"}})).probabilityText.c_str());
  } catch (const zorbin::Error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return error.status();
  }
  return 0;
}
