// The zorbin command: a run on the process's command line.
#include "Run.h"

int main(int argc, char** argv) { return run(argc, argv); }
