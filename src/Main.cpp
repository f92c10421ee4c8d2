// The zorbin command: a run on the process's command line.
//
// Its tables are large and each lives a step or two. Given back to the
// system when freed (glibc maps every large block apart), the pages of the
// next table are fresh ones, which the system zeroes and, on a virtual
// machine, the host backs anew: on linkage_17 of the 2014 competition, a
// third of -query pr's time went to that. So the command keeps what it
// frees for its next tables: there, 18.2 s where 22.2 s (system time 11.7 s
// where 17.7 s, median of three pairs), its peak 6.7 GB where 4.5 GB; and
// -query mar on linkage_18 in 14-21 s where 37 s. A program that calls the
// library keeps its own allocator's settings.
#include <malloc.h>

#include "Run.h"

int main(int argc, char** argv) {
#ifdef M_MMAP_MAX
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);  // never trimmed
#endif
  return run(argc, argv);
}
