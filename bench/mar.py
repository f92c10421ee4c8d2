#!/usr/bin/env python3
"""Answers the UAI 2014 instances that come with posterior marginals (NAME.uai.MAR) with `zorbin -query mar`,
and tells how many it answers, and how many rightly, within a time per instance.

Called by `bench/run.sh --mar` once zorbin (and the counter, for the engines that need it) are built. Every
instance is answered with its evidence, one at a time, under one budget for the whole run; the result file
is compared with the reference: an answer is right when no probability differs from it by more than 1e-6
(the references print six digits). A wrong answer is printed as soon as it is found and makes the script
exit with status 1. One table then gives, per family and in total: answered, correct, wrong, why the others
were not, the share of zero entries in the tables as read and of the values their zeros ruled out, the engine
that answered, and the time. A cactus plot of the correct answers' times is written
as an SVG (--plot).
"""
import argparse
import os
import re
import shlex
import signal
import sys
import tempfile
import time

import cactus
from counter import query_tools, run_limited
from determinism import engine_path, ruled_out, ruled_out_text, zero_share
from pr import UNCONFIRMED_FAMILIES, family, has_observations, plot_note
from table import print_table

TOLERANCE = 1e-6


def read_marginals(path):
    """The MAR result format: MAR, the number of variables, then per variable its domain size and its
    probabilities. None when the file is not of that form."""
    with open(path) as f:
        words = f.read().split()
    if len(words) < 2 or words[0] != "MAR":
        return None
    marginals, at = [], 2
    for _ in range(int(words[1])):
        size = int(words[at])
        marginals.append([float(word) for word in words[at + 1:at + 1 + size]])
        at += 1 + size
    return marginals if at == len(words) else None


def largest_difference(got, want):
    if len(got) != len(want) or any(len(a) != len(b) for a, b in zip(got, want)):
        return float("inf")
    return max((abs(x - y) for a, b in zip(got, want) for x, y in zip(a, b)), default=0.0)


class Instance:
    def __init__(self, folder, name):
        self.name, self.family = name, family(name)
        self.network = os.path.join(folder, name + ".uai.gz")
        evidence = os.path.join(folder, name + ".uai.evid")
        self.evidence = evidence if os.path.exists(evidence) and has_observations(evidence) else None
        self.reference = read_marginals(os.path.join(folder, name + ".uai.MAR"))
        if self.reference is None:
            raise SystemExit(f"{name}.uai.MAR: not in the MAR result format")


class Answer:
    def __init__(self, instance):
        self.instance = instance
        self.outcome = None
        self.difference = None
        self.engine = ""
        self.table = ""
        self.ruled_out = None

    def run(self, args, work):
        result = os.path.join(work, "answer.MAR")
        evidence = ["-evid", self.instance.evidence] if self.instance.evidence else []
        counter = query_tools(args.counter) if args.counter else []
        try:
            # Without -q: the report names the engine, the tables made and what the zeros ruled out.
            self.outcome = run_limited([args.zorbin, "-i", self.instance.network] + evidence
                                       + ["-query", "mar", "-o", result] + counter + args.options, args.budget)
            self.engine = engine_path(self.outcome.output)
            match = re.search(r"^c Largest table made: (\d+)", self.outcome.output, re.M)
            self.table = f"largest table {match.group(1)}" if match else ""
            match = re.search(r"^c Circuit: (\d+) nodes, (\d+) edges", self.outcome.output, re.M)
            if match:
                self.table = f"circuit {match.group(1)} nodes, {match.group(2)} edges"
            self.ruled_out = ruled_out(self.outcome.output)
            if self.outcome.status == 0 and not self.outcome.timed_out and os.path.exists(result):
                got = read_marginals(result)
                self.difference = largest_difference(got, self.instance.reference) if got else float("inf")
        finally:
            if os.path.exists(result):
                os.remove(result)

    def verdict(self):
        if self.difference is not None:
            if self.difference <= TOLERANCE:
                return "correct"
            return "unconfirmed" if self.instance.family in UNCONFIRMED_FAMILIES else "wrong"
        if self.outcome.timed_out:
            return "timeout"
        return {5: "engine cannot", 1: "out of memory"}.get(self.outcome.status, "failed")

    def cell(self):
        verdict = self.verdict()
        if verdict in ("correct", "wrong", "unconfirmed"):
            mark = {"correct": "ok", "wrong": "WRONG", "unconfirmed": "unconfirmed"}[verdict]
            return f"{mark} {self.outcome.seconds:.1f} {self.engine} ({self.table}; {ruled_out_text(self.ruled_out)})"
        if verdict == "timeout":
            return "timeout"
        lines = [line for line in self.outcome.output.splitlines() if line.strip() and not line.startswith("c")]
        return f"{verdict} ({self.outcome.status}: {(lines or [''])[-1][:140]})"


def plot(answers, args):
    """The cactus plot of the run: one line, whichever engine answered; unconfirmed answers only counted in
    the legend."""
    path = args.plot or os.path.join(args.work, "cactus-mar.svg")
    unconfirmed = sum(a.verdict() == "unconfirmed" for a in answers)
    line = (" ".join(["-query mar"] + args.options), [a.outcome.seconds for a in answers if a.verdict() == "correct"])
    line += (f"(+{unconfirmed} unconfirmed)",) if unconfirmed else ()
    why_not = cactus.write(path, [line], args.budget, len(answers),
                           f"UAI 2014 marginals within {args.budget:g} s per instance", plot_note(unconfirmed))
    print(f"\ncactus plot skipped: {why_not}" if why_not else f"\ncactus plot: {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zorbin", required=True)
    parser.add_argument("--counter", default="",
                        help="folder with sharpSAT and sharpSAT-ddnnf, for the engines that need them")
    parser.add_argument("--instances", required=True, help="folder of NAME.uai.gz, NAME.uai.evid, NAME.uai.MAR")
    parser.add_argument("--work", required=True)
    parser.add_argument("--budget", type=float, default=20, help="seconds per instance")
    parser.add_argument("--only", default="", metavar="REGEX", help="only the instances whose name matches")
    parser.add_argument("--options", default="", help="more options of zorbin, quoted (e.g. '-eliminate 1000')")
    parser.add_argument("--plot", metavar="FILE", help="the cactus plot's SVG (default: WORK/cactus-mar.svg)")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    args.options = shlex.split(args.options)
    args.counter = os.path.abspath(args.counter) if args.counter else ""
    names = sorted((entry[:-len(".uai.MAR")] for entry in os.listdir(args.instances) if entry.endswith(".uai.MAR")),
                   key=str.lower)
    selected = [Instance(args.instances, name) for name in names if re.search(args.only, name)]
    if not selected:
        parser.error(f"no instance of {args.instances} with a .MAR file matches '{args.only}'")
    os.makedirs(args.work, exist_ok=True)
    answers = []
    with tempfile.TemporaryDirectory(dir=args.work) as work:
        for instance in selected:
            answer = Answer(instance)
            answer.run(args, work)
            answers.append(answer)
            print(f"{instance.name}: {answer.cell()}", file=sys.stderr)
            if answer.verdict() == "wrong":
                print(f"\n*** WRONG ANSWER: {instance.name}: a marginal differs from the reference by"
                      f" {answer.difference:g}\n", file=sys.stderr)

    print("Per instance (ok/WRONG: answered, with the wall seconds, the engine, the largest table it made or"
          " the circuit's size, and the values the tables' zeros ruled out)")
    print_table(["instance", "answer"], [[a.instance.name, a.cell()] for a in answers], numeric=set())
    columns = ["correct", "wrong", "unconfirmed", "timeout", "engine cannot", "out of memory", "failed"]
    zeros = {a.instance.name: zero_share(a.instance.network) for a in answers}  # of the tables as read
    rows = []
    families = sorted({a.instance.family for a in answers}, key=str.lower)
    for name in families + ["total"]:
        mine = [a for a in answers if name in ("total", a.instance.family)]
        verdicts = [a.verdict() for a in mine]
        answered = [a for a in mine if a.difference is not None]
        engines = [a.engine for a in answered]
        found = [a.ruled_out for a in mine if a.ruled_out]
        removed = f"{100 * sum(f[0] for f in found) / max(1, sum(f[1] for f in found)):.1f}" if found else ""
        rows.append([name, len(mine), len(answered)] + [verdicts.count(c) for c in columns]
                    + [f"{100 * sum(zeros[a.instance.name] for a in mine) / len(mine):.0f}", removed,
                       f"{sum(a.outcome.seconds for a in answered):.1f}", f"{sum(a.outcome.seconds for a in mine):.1f}",
                       ", ".join(f"{e} {engines.count(e)}" for e in sorted(set(engines)))])
    print()
    header = ["family", "instances", "answered"] + columns + ["% zeros", "% values ruled out", "s answered", "s all",
                                                              "answered by"]
    print_table(header, rows, numeric=set(range(1, len(header) - 1)))
    print(f"\n{args.budget:g} s of wall clock per instance, one at a time; correct: every probability within"
          f" {TOLERANCE:g} of the reference; unconfirmed: differs from a reference of the"
          f" {', '.join(sorted(UNCONFIRMED_FAMILIES))} family, whose answers are doubtful (see the folder's README)")
    wrong = [a for a in answers if a.verdict() == "wrong"]
    if wrong:
        print(f"\n*** {len(wrong)} WRONG ANSWER(S): " + ", ".join(a.instance.name for a in wrong))
    plot(answers, args)
    if wrong:
        sys.exit(1)


if __name__ == "__main__":
    main()
