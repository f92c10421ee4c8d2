#!/usr/bin/env python3
"""Answers the UAI 2014 probability-of-evidence instances with two of zorbin's engines forced (by default
the circuit and the counter) and checks that, where both answer, their log10 P(e) agree within 1e-9.

Called by `bench/run.sh --agree` once zorbin and the counter and compiler are built. Each instance is
answered once per engine, one at a time, under one budget per run. Prints per instance the two answers
and their difference, then per family how many each engine answered and how many both; exits 1 when two
answers differ by more than the tolerance.
"""
import argparse
import os
import re
import signal
import sys
import tempfile

from counter import query_tools, run_limited
from pr import QueryResult, instances
from table import print_table

TOLERANCE = 1e-9  # in log10


def answer(args, instance, engine, work):
    result = os.path.join(work, "answer.PR")
    evidence = ["-evid", instance.evidence] if instance.evidence else []
    try:
        outcome = run_limited([args.zorbin, "-q", "-i", instance.network] + evidence
                              + ["-query", "pr", "-engine", engine, "-o", result] + query_tools(args.counter), args.budget)
        return QueryResult(outcome, result)
    finally:
        if os.path.exists(result):
            os.remove(result)


def cell(result):
    if result.log10 is not None:
        return f"{result.log10:.12f} ({result.outcome.seconds:.1f} s)"
    return "timeout" if result.outcome.timed_out else result.failure()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zorbin", required=True)
    parser.add_argument("--counter", required=True, help="folder with sharpSAT and sharpSAT-ddnnf")
    parser.add_argument("--instances", required=True, help="folder of NAME.uai.gz, NAME.uai.evid")
    parser.add_argument("--work", required=True)
    parser.add_argument("--budget", type=float, default=20, help="seconds per run")
    parser.add_argument("--only", default="", metavar="REGEX", help="only the instances whose name matches")
    parser.add_argument("--engines", default="circuit,counter", help="the two engines, comma-separated")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    engines = args.engines.split(",")
    if len(engines) != 2:
        parser.error("--engines names two engines")
    selected = instances(args.instances, args.only)
    os.makedirs(args.work, exist_ok=True)
    rows, disagreements, tallies = [], [], {}
    with tempfile.TemporaryDirectory(dir=args.work) as work:
        for instance in selected:
            results = [answer(args, instance, engine, work) for engine in engines]
            both = all(r.log10 is not None for r in results)
            difference = abs(results[0].log10 - results[1].log10) if both else None
            if both and not difference <= TOLERANCE:
                disagreements.append(instance.name)
            tally = tallies.setdefault(instance.family, [0, 0, 0, 0])
            tally[0] += 1
            tally[1] += results[0].log10 is not None
            tally[2] += results[1].log10 is not None
            tally[3] += both
            row = [instance.name] + [cell(r) for r in results] + [f"{difference:.1e}" if both else ""]
            rows.append(row)
            print(": ".join(row[:1] + [" | ".join(row[1:])]), file=sys.stderr)
    print_table(["instance"] + engines + ["|difference| of log10"], rows, numeric={3})
    print()
    totals = [sum(t[i] for t in tallies.values()) for i in range(4)]
    family_rows = [[name] + tallies[name] for name in sorted(tallies, key=str.lower)] + [["total"] + totals]
    print_table(["family", "instances"] + [f"{e} answered" for e in engines] + ["both"], family_rows,
                numeric={1, 2, 3, 4})
    print(f"\n{args.budget:g} s of wall clock per run; answers of both engines must agree within {TOLERANCE:g} in"
          " log10")
    if disagreements:
        print(f"\n*** {len(disagreements)} DISAGREEMENT(S): " + ", ".join(disagreements))
        sys.exit(1)


if __name__ == "__main__":
    main()
