#!/usr/bin/env python3
"""Runs two zorbin binaries on the same inputs and options and says where their outputs differ.

Called by bench/identical.sh with the binary of a base commit and that of the working tree, so
that a change meant to alter nothing (a refactor of the core) can be shown to alter no output
byte. Every run is made twice, once per binary, each in a directory of its own with the same
relative output names, so that even messages naming a file compare equal. Two runs are identical
when they end with the same status, write the same standard error, the same standard output but
for its timing line, and the same set of output files with the same bytes; a run that fails on
both sides alike is therefore identical too.
"""
import argparse
import itertools
import os
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

from random_networks import write_networks

# Every combination of one choice per axis is run on every network.
OPTION_AXES = [
    [["-e", "DIRECT"], ["-e", "LOG"]],
    [[], ["-s", "prime"], ["-s", "min"]],
    [[], ["-implicit"]],
    [[], ["-prune"]],
    [["-format", "split"], ["-format", "mcc"]],
]
OPTION_SETS = [sum(choice, []) for choice in itertools.product(*OPTION_AXES)]

# The one line of standard output that changes from run to run.
TIMING_PREFIX = b"c Total elapsed time"

# Every ATMOST_EVERY-th network is run once more with -atMost added to every option set.
ATMOST_EVERY = 8

# A line on standard error every so many runs says how far the comparison is.
PROGRESS_EVERY = 2000


class Job:
    def __init__(self, label, network, evidence, options):
        self.label, self.network, self.evidence, self.options = label, network, evidence, options

    def argv(self, binary):
        argv = [binary, "-i", self.network] + self.options + ["-o", "out.cnf", "-v", "out.map"]
        if "mcc" not in self.options:
            argv += ["-w", "out.weights"]
        if self.evidence:
            argv += ["-evid", self.evidence]
        return argv

    def describe(self):
        evidence = " -evid" if self.evidence else ""
        return "%s: %s%s" % (self.label, " ".join(self.options), evidence)


def jobs_for(label, network, evidence, with_atmost, without):
    for evidence_choice in [None, evidence] if evidence else [None]:
        for extra in [[], ["-atMost"]] if with_atmost else [[]]:
            for options in OPTION_SETS:
                if not set(without) & set(options):
                    yield Job(label, network, evidence_choice, options + extra)


def shared_inputs(folder):
    """The networks of the shared folder with their evidence file, "0" meaning none."""
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".uai"):
            continue
        evidence = os.path.join(folder, name + ".evid")
        has_evidence = os.path.exists(evidence) and open(evidence).read().strip() != "0"
        yield name, os.path.join(folder, name), evidence if has_evidence else None


class Outcome:
    """One side of a run: what it wrote, or that it ran out of time."""

    def __init__(self, directory, binary, job, timeout, ignored):
        os.makedirs(directory)
        try:
            done = subprocess.run(job.argv(binary), cwd=directory, capture_output=True,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            self.timed_out = True
            return
        self.timed_out = False
        def kept(text, left_out):
            return b"".join(l for l in text.splitlines(keepends=True) if not l.startswith(left_out))

        self.parts = {
            "exit status": str(done.returncode).encode(),
            "standard error": kept(done.stderr, ignored),
            "standard output": kept(done.stdout, (TIMING_PREFIX,) + ignored),
            "output files": " ".join(sorted(os.listdir(directory))).encode(),
        }
        for name in sorted(os.listdir(directory)):
            with open(os.path.join(directory, name), "rb") as file:
                self.parts[name] = file.read()


def first_difference(base, head):
    """Names the first part that differs and its first differing line, or None."""
    for name in base.parts:
        if base.parts[name] != head.parts[name]:
            base_lines, head_lines = base.parts[name].splitlines(), head.parts[name].splitlines()
            for number, (b, h) in enumerate(itertools.zip_longest(base_lines, head_lines), 1):
                if b != h:
                    return "%s, line %d: %r (base) vs %r" % (name, number, b, h)
    return None


def compare(job, index, work, base_binary, head_binary, timeout, ignored):
    directory = os.path.join(work, "run%06d" % index)
    try:
        base = Outcome(os.path.join(directory, "base"), base_binary, job, timeout, ignored)
        head = Outcome(os.path.join(directory, "head"), head_binary, job, timeout, ignored)
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    if base.timed_out or head.timed_out:
        return "timeout", (base.timed_out, head.timed_out)
    difference = first_difference(base, head)
    return ("differ", difference) if difference else ("identical", base.parts["exit status"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base", required=True, help="the binary of the base commit")
    parser.add_argument("--head", required=True, help="the binary of the working tree")
    parser.add_argument("--networks", default="../shared/networks")
    parser.add_argument("--work", required=True, help="a folder for the inputs and the runs")
    parser.add_argument("--random", type=int, default=300, help="how many random networks")
    parser.add_argument("--seed", type=int, default=20240601)
    parser.add_argument("--timeout", type=float, default=60, help="seconds per run and side")
    parser.add_argument("--jobs", type=int, default=2, help="runs at a time")
    parser.add_argument("--show", type=int, default=10, help="differences listed")
    parser.add_argument("--without", action="append", default=[], metavar="OPTION",
                        help="leave out the option sets holding OPTION (an option the change is meant to alter)")
    parser.add_argument("--ignore-line", action="append", default=[], metavar="PREFIX",
                        help="leave out the lines of standard output and error that start with PREFIX "
                             "(a message the change is meant to add)")
    args = parser.parse_args()
    base, head = os.path.abspath(args.base), os.path.abspath(args.head)  # runs change directory

    jobs = []
    if os.path.isdir(args.networks):
        for number, (name, network, evidence) in enumerate(shared_inputs(args.networks)):
            jobs += jobs_for(name, os.path.abspath(network), evidence and os.path.abspath(evidence),
                             number % ATMOST_EVERY == 0, args.without)
    else:
        print("%s is absent: only random networks are compared" % args.networks, file=sys.stderr)
    shared_runs = len(jobs)
    random_folder = os.path.abspath(os.path.join(args.work, "random"))
    for number, (network, evidence) in enumerate(write_networks(random_folder, args.seed, args.random)):
        jobs += jobs_for(os.path.basename(network), network, evidence, number % ATMOST_EVERY == 0, args.without)
    print("%d runs: %d on the shared networks, %d on %d random networks (seed %d)"
          % (len(jobs), shared_runs, len(jobs) - shared_runs, args.random, args.seed), file=sys.stderr)

    start = time.monotonic()
    runs = os.path.join(args.work, "runs")
    results = []
    with ThreadPoolExecutor(args.jobs) as pool:
        for result in pool.map(
                lambda numbered: compare(numbered[1], numbered[0], runs, base, head, args.timeout,
                                         tuple(line.encode() for line in args.ignore_line)),
                enumerate(jobs)):
            results.append(result)
            if len(results) % PROGRESS_EVERY == 0:
                print("%d of %d runs done, %d differ so far"
                      % (len(results), len(jobs), sum(v == "differ" for v, _ in results)),
                      file=sys.stderr)

    differing = [(job, detail) for job, (verdict, detail) in zip(jobs, results) if verdict == "differ"]
    timeouts = [detail for verdict, detail in results if verdict == "timeout"]
    compared = len(jobs) - len(timeouts)
    failed = sum(verdict == "identical" and detail != b"0" for verdict, detail in results)
    print("compared: %d runs in %.0f s (%d of them failed alike on both sides)"
          % (compared, time.monotonic() - start, failed))
    print("timed out: %d (base side %d, working tree side %d)"
          % (len(timeouts), sum(b for b, _ in timeouts), sum(h for _, h in timeouts)))
    print("differ: %d" % len(differing))
    for job, detail in differing[:args.show]:
        print("  %s\n    first difference: %s" % (job.describe(), detail))
    if len(differing) > args.show:
        print("  ... and %d more" % (len(differing) - args.show))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
