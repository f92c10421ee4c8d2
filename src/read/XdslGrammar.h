// XdslGrammar: a Bayesian network in XDSL, the XML format of GeNIe and SMILE
// (BayesFusion):
//
//   <smile version="1.0" id="…"><nodes>
//     <cpt id="X"><state id="a"/>…<parents>P Q</parents><probabilities>numbers</probabilities></cpt>
//     <deterministic id="Y"><state id="b"/>…<parents>X</parents><resultingstates>b …</resultingstates></deterministic>
//   </nodes><extensions>…</extensions></smile>
//
// The probabilities are SMILE's flattened table of the node (the SMILE
// manual, "Using SMILE > Anatomy of a node > Multidimensional arrays",
// https://support.bayesfusion.com/docs/SMILE/using_arrays.html): one
// coordinate per parent in the order of <parents>, the first parent the most
// significant, and the node's own state the least significant, so it changes
// fastest. A deterministic node (SMILE's truth table) names, for each
// assignment of its parents in the same order, the state it takes: it is read
// as the table with probability 1 on that state and 0 on the others.
// <extensions> (GeNIe's drawing) and attributes that steer inference are
// skipped. Every other kind of node (noisymax, noisyadder, demorgan, decision,
// utility, mau, equation, ...) and dynamic networks are refused (status 4,
// naming the node).
#pragma once

#include "read/NamedNetwork.h"
#include "read/XmlEvents.h"

// Reads the file that `source` hands out into `network`, which it finishes.
void parseXdsl(const BlockSource& source, NamedNetwork& network);
