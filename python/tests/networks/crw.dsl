net crw
{
	node C
	{
		TYPE = CPT;
		HEADER = { ID = C; NAME = "C"; };
		PARENTS = ();
		DEFINITION = { NAMESTATES = (c0, c1); PROBABILITIES = (0.4, 0.6); };
	};
	node R
	{
		TYPE = CPT;
		HEADER = { ID = R; NAME = "R"; };
		PARENTS = (C);
		DEFINITION = { NAMESTATES = (r0, r1, r2); PROBABILITIES = (0.1, 0.2, 0.7, 0.5, 0.3, 0.2); };
	};
	node W
	{
		TYPE = CPT;
		HEADER = { ID = W; NAME = "W"; };
		PARENTS = (C, R);
		DEFINITION = { NAMESTATES = (w0, w1); PROBABILITIES = (0.9, 0.1, 0.8, 0.2, 0.7, 0.3, 0.6, 0.4, 0.5, 0.5, 0.4, 0.6); };
	};
};
