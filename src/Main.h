// Main: the driver of a run. It reads the command line into Settings, has the
// reader build the Problem, prints the instance report, simplifies the tables
// when asked, and hands the Problem to the encoders chosen on the command line.
// Every failure of the run arrives here as a Failure and leaves with one
// message on standard error and its exit status.
#pragma once

// Prints the usage text on standard output.
void help();
