net n {
  node A { TYPE = CPT; PARENTS = (); DEFINITION = { NAMESTATES = (a0, a1); PROBABILITIES = (0.25, 0.75); }; };
};
