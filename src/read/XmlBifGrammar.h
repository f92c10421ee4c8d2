// XmlBifGrammar: a Bayesian network in XMLBIF 0.3, the XML interchange format
// of F. G. Cozman ("The Interchange Format for Bayesian Networks",
// http://www.cs.cmu.edu/~fgcozman/Research/InterchangeFormat/), as written by
// JavaBayes, Weka, pgmpy and aGrUM:
//
//   <BIF VERSION="0.3"><NETWORK><NAME>…</NAME>
//     <VARIABLE TYPE="nature"><NAME>X</NAME><OUTCOME>a</OUTCOME>…<PROPERTY>…</PROPERTY></VARIABLE>
//     <DEFINITION><FOR>X</FOR><GIVEN>P</GIVEN><GIVEN>Q</GIVEN><TABLE>numbers</TABLE></DEFINITION>
//   </NETWORK></BIF>
//
// Tags in any case, as the format's own parser reads them. The numbers of a
// TABLE run over the assignments of the GIVEN variables in the order they are
// listed, the last one changing fastest, and within each assignment over the
// FOR variable's outcomes: the FOR variable changes fastest of all. This is
// the order of the format's reference implementation, JavaBayes by the
// format's author: its writer (ProbabilityFunction.save_xml_0_3) lists, for
// each assignment of the GIVEN variables, the distribution of the FOR variable,
// and its reader turns the table back (IFProbabilityFunction.invert_tables,
// "formats that put the GIVEN variables as the lowest running indexes"); the
// example network of the format's page (the dog problem) reads right only so.
// Writers in the wild disagree: aGrUM writes its tables in the order of its
// own copy of the parents, whatever order its GIVEN lines show.
//
// Variables of TYPE "decision" or "utility" make an influence diagram, which
// is refused (status 4), and so is XMLBIF 0.2's <PROBABILITY> block, whose
// table runs in the other order and may hold ENTRY and DEFAULT rows.
#pragma once

#include "read/NamedNetwork.h"
#include "read/XmlEvents.h"

// Reads the file that `source` hands out into `network`, which it finishes.
void parseXmlBif(const BlockSource& source, NamedNetwork& network);
