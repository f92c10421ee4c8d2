#!/usr/bin/env python3
"""Answers the UAI 2014 probability-of-evidence instances with zorbin and an exact counter, and tells how
many it answers, and how many rightly, within the competition's time per instance.

Called by `bench/run.sh --pr` once zorbin and the counter are built. For each option set, every instance
is translated with its evidence in the single-file format and the CNF counted by SharpSAT-TD, one
instance at a time (the competition's one core), translation and count sharing one budget. The count is
compared with the instance's `.PR` answer (log10 of the probability of evidence) in log space, since
these run to 10^6400. Then one table per option set gives, per family and in total, how many instances
were answered and how the answers compare; a wrong answer is printed as soon as it is found and makes
the script exit with status 1. A cactus plot of the correct answers' times, one line per option set, is
written as an SVG (--plot).
"""
import argparse
import os
import re
import resource
import shlex
import signal
import sys
import tempfile
import time

import cactus
import counter
from counter import run_limited
from determinism import engine_path, ruled_out, ruled_out_text, zero_share
from table import print_table

DEFAULT_OPTION_SETS = ["-e DIRECT -s min -format mcc", "-e DIRECT -s min -format mcc -prune"] + [
    f"-e DIRECT -s min -format mcc -prune -eliminate {n}" for n in (65536, 1048576, 16777216)] + ["-query pr"]
# An answer is right when its log10 is the `.PR` value's to this (the competition's answers have about
# six significant digits), or to half a unit of the value's last digit where it prints fewer than three
# decimals (Grids_17: 1311.98).
LOG10_TOLERANCE = 1e-3
# Families whose `.PR` values two independent exact computations contradict (see the folder's README):
# an answer that differs from them is reported apart, as unconfirmed, not as wrong.
UNCONFIRMED_FAMILIES = {"relational"}
REFUSED = 2  # zorbin's status for a command line it does not accept


class Instance:
    """One network of the folder: its files, family and reference answer (log10 of the probability of
    evidence)."""

    def __init__(self, folder, name):
        self.name = name
        self.network = os.path.join(folder, name + ".uai.gz")
        evidence = os.path.join(folder, name + ".uai.evid")
        # A file holding 0 observations (sometimes "0" on each of two lines) means no evidence.
        self.evidence = evidence if os.path.exists(evidence) and has_observations(evidence) else None
        with open(os.path.join(folder, name + ".uai.PR")) as f:
            lines = f.read().split()
        if len(lines) != 2 or lines[0] != "PR":
            raise SystemExit(f"{name}.uai.PR: expected the line PR, then one number")
        self.log10_reference = float(lines[1])
        decimals = len(lines[1].partition(".")[2])
        self.log10_tolerance = max(LOG10_TOLERANCE, 0.5 * 10.0 ** -decimals)
        self.family = family(name)
        self.confirmed = self.family not in UNCONFIRMED_FAMILIES


def has_observations(path):
    with open(path) as f:
        return any(word.strip("0") for word in f.read().split())


def family(name):
    """The name before its trailing _<digits> (grid10x10.f10: before its first dot); the instances made
    from SAT formulas (NAME.cnf) form one family."""
    if name.endswith(".cnf"):
        return "SAT"
    match = re.fullmatch(r"(.*)_\d+", name)
    return match.group(1) if match else name.split(".")[0]


def instances(folder, pattern):
    names = sorted((entry[:-len(".uai.gz")] for entry in os.listdir(folder) if entry.endswith(".uai.gz")),
                   key=str.lower)
    return [Instance(folder, name) for name in names if re.search(pattern, name)]


def cpu_seconds_of_children():
    """User and system seconds of the ended child processes, and of the processes they waited for (the
    counter's tree decomposer): one run at a time, the difference across a run is that run's."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


class QueryResult:
    """zorbin's own answer to `-query pr`, read from its result file, with the engine its report names."""

    def __init__(self, outcome, result_file):
        self.outcome = outcome
        self.log10 = None
        self.engine = engine_path(outcome.output) or None
        if outcome.status == 0 and not outcome.timed_out and os.path.exists(result_file):
            with open(result_file) as f:
                words = f.read().split()
            if len(words) == 2 and words[0] == "PR":
                self.log10 = float(words[1])

    def failure(self):
        lines = [line for line in self.outcome.output.splitlines() if line.strip() and not line.startswith("c")]
        return f"failed ({self.outcome.status}: {(lines or [''])[-1][:120]})"


class Answer:
    """One instance under one option set: how the translation and the count ended, and in what time. An
    option set with -query is zorbin answering by itself: its run is the translation, its result the count."""

    def __init__(self, instance, options):
        self.instance, self.options = instance, options
        self.query = "-query" in options
        self.translation = self.count = None
        self.seconds = self.cpu_seconds = self.load = 0.0

    def run(self, args, work):
        base = os.path.join(work, "instance")
        cnf, variable_map, result = base + ".mcc", base + ".map", base + ".answer"
        evidence = ["-evid", self.instance.evidence] if self.instance.evidence else []
        start, cpu_start = time.time(), cpu_seconds_of_children()
        try:
            if self.query:  # without -q: the report names the engine and what the zeros ruled out
                self.translation = run_limited(
                    [args.zorbin, "-i", self.instance.network] + evidence
                    + ["-o", result, "-counter", os.path.join(args.counter, "sharpSAT")] + self.options, args.budget)
                self.count = QueryResult(self.translation, result)
            else:
                self.translation = run_limited([args.zorbin, "-q", "-i", self.instance.network] + evidence
                                               + ["-o", cnf, "-v", variable_map] + self.options, args.budget)
                if self.translated():
                    self.count = counter.count(args.counter, cnf, work, args.budget, deadline=start + args.budget)
        finally:
            self.seconds = time.time() - start
            self.cpu_seconds = cpu_seconds_of_children() - cpu_start
            self.load = os.getloadavg()[0]
            for path in (cnf, variable_map, result):
                if os.path.exists(path):
                    os.remove(path)

    def translated(self):
        return not self.translation.timed_out and self.translation.status == 0

    def refused(self):
        return not self.translation.timed_out and self.translation.status == REFUSED

    def log10(self):
        return self.count.log10 if self.count else None

    def verdict(self):
        """correct, wrong, unconfirmed (differs from a doubtful reference), or why there is no answer:
        translation timeout / translation failed, timeout, counter failure (for a query: timeout, or counter
        failure for whatever made it give no answer)."""
        if self.query and self.log10() is None:
            return "timeout" if self.translation.timed_out else "counter failure"
        if self.translation.timed_out:
            return "translation timeout"
        if not self.translated():
            return "translation failed"
        if self.log10() is None:
            return "timeout" if self.count.outcome.timed_out else "counter failure"
        if abs(self.log10() - self.instance.log10_reference) <= self.instance.log10_tolerance:
            return "correct"
        return "unconfirmed" if not self.instance.confirmed else "wrong"

    def cell(self):
        verdict = self.verdict()
        if verdict == "translation failed":
            # Its messages, without the report's comment lines and the instances' folder.
            output = self.translation.output.replace(os.path.dirname(self.instance.network) + "/", "")
            message = "; ".join(line for line in output.splitlines() if line.strip() and not line.startswith("c"))
            return f"translation failed ({self.translation.status}" + (f": {message[:120]})" if message else ")")
        if verdict == "counter failure":
            return self.count.failure()
        if verdict == "timeout":
            return "timeout" if self.query else f"timeout (translated in {self.translation.seconds:.1f})"
        if verdict in ("correct", "wrong", "unconfirmed"):
            mark = {"correct": "ok", "wrong": "WRONG", "unconfirmed": "unconfirmed"}[verdict]
            engine = f" {self.count.engine} ({ruled_out_text(ruled_out(self.translation.output))})" if self.query else ""
            return f"{mark} {self.seconds:.1f} ({self.cpu_seconds:.1f}){engine}"
        return verdict

    def describe(self):
        return (f"{self.instance.name} with {' '.join(self.options)}: log10 of the count {self.log10():.6f},"
                f" .PR {self.instance.log10_reference:.6f}")


def family_table(answers):
    """Rows per family and a total row: instances, answered, correct, wrong, unconfirmed, failures, times."""
    columns = ["correct", "wrong", "unconfirmed", "timeout", "translation timeout", "translation failed",
               "counter failure"]
    families = sorted({answer.instance.family for answer in answers}, key=str.lower)
    queries = int(any(answer.query for answer in answers))
    # Of a query: the share of zero entries in the tables as read, and of the values their zeros ruled out.
    zeros = {a.instance.name: zero_share(a.instance.network) for a in answers} if queries else {}
    rows = []
    for name in families + ["total"]:
        mine = [a for a in answers if name in ("total", a.instance.family)]
        verdicts = [a.verdict() for a in mine]
        answered = [a for a in mine if a.log10() is not None]
        determinism = []
        if queries:
            found = [f for f in (ruled_out(a.translation.output) for a in mine) if f]
            determinism = [f"{100 * sum(zeros[a.instance.name] for a in mine) / len(mine):.0f}",
                           f"{100 * sum(f[0] for f in found) / max(1, sum(f[1] for f in found)):.1f}" if found else ""]
        rows.append([name, len(mine), len(answered)] + [verdicts.count(c) for c in columns] + determinism
                    + [f"{sum(a.seconds for a in answered):.1f}", f"{sum(a.cpu_seconds for a in answered):.1f}",
                       f"{sum(a.seconds for a in mine):.1f}"] + ([engine_counts(answered)] if queries else []))
    header = (["family", "instances", "answered"] + columns + (["% zeros", "% values ruled out"] if queries else [])
              + ["s answered", "cpu s answered", "s all"] + (["answered by"] if queries else []))
    print_table(header, rows, numeric=set(range(1, len(header) - queries)))


def engine_counts(answers):
    """How many of the answers each engine gave, e.g. "elimination 3, counter 2"."""
    engines = [a.count.engine for a in answers]
    return ", ".join(f"{engine} {engines.count(engine)}" for engine in sorted(set(engines)))


def run_option_set(options, selected, args):
    """Answers the selected instances with one option set, one at a time, and prints a line on standard error
    for each; a wrong answer loudly. Returns the answers and, when zorbin refuses the options, its message."""
    label = " ".join(options)
    answers = []
    with tempfile.TemporaryDirectory(dir=args.work) as work:
        for instance in selected:
            answer = Answer(instance, options)
            answer.run(args, work)
            if answer.refused():
                message = (answer.translation.output.strip().splitlines() or [""])[-1]
                print(f"{label}: refused by zorbin (status {REFUSED}), skipped: {message}", file=sys.stderr)
                return [], message
            answers.append(answer)
            print(f"{label}  {instance.name}: {answer.cell()}", file=sys.stderr)
            if answer.verdict() == "wrong":
                print(f"\n*** WRONG ANSWER: {answer.describe()}\n", file=sys.stderr)
    return answers, None


def plot_note(unconfirmed):
    """The caption of a cactus plot, shared with mar.py."""
    apart = (f"; unconfirmed ones ({', '.join(sorted(UNCONFIRMED_FAMILIES))}, whose references are doubtful) in"
             " parentheses" if unconfirmed else "")
    return f"Correct answers only{apart}. Wall seconds, one instance at a time."


def plot(results, total, args):
    """The cactus plot of the correct answers' wall seconds, one line per option set run; the unconfirmed
    answers are only counted in the legend."""
    path = args.plot or os.path.join(args.work, "cactus-pr.svg")
    if not results:
        print("\ncactus plot skipped: no option set ran")
        return
    lines = []
    for number, (label, answers) in enumerate(results):
        apart = sum(a.verdict() == "unconfirmed" for a in answers)
        lines.append((f"[{number + 1}] {label}", [a.seconds for a in answers if a.verdict() == "correct"])
                     + ((f"(+{apart} unconfirmed)",) if apart else ()))
    unconfirmed = any(a.verdict() == "unconfirmed" for _, answers in results for a in answers)
    why_not = cactus.write(path, lines, args.budget, total, "UAI 2014 probability of evidence: translation and"
                           f" count within {args.budget:g} s per instance", plot_note(unconfirmed))
    print(f"\ncactus plot skipped: {why_not}" if why_not else f"\ncactus plot: {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zorbin", required=True)
    parser.add_argument("--counter", required=True, help="folder with sharpSAT and flow_cutter_pace17")
    parser.add_argument("--instances", required=True, help="folder of NAME.uai.gz, NAME.uai.evid, NAME.uai.PR")
    parser.add_argument("--work", required=True, help="scratch folder for the CNF being counted")
    parser.add_argument("--budget", type=float, default=20, help="seconds per instance, translation and count")
    parser.add_argument("--only", default="", metavar="REGEX",
                        help="only the instances whose name (without .uai.gz) this regular expression matches")
    parser.add_argument("--options", action="append", metavar="OPTIONS",
                        help="one option set of zorbin, quoted; repeat for several (default: "
                        + "; ".join(DEFAULT_OPTION_SETS) + ")")
    parser.add_argument("--plot", metavar="FILE", help="the cactus plot's SVG (default: WORK/cactus-pr.svg)")
    args = parser.parse_args()
    # Stopped with SIGTERM, exit through the runs' clean-up, which ends the run under way.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    args.counter = os.path.abspath(args.counter)
    option_sets = [shlex.split(options) for options in args.options or DEFAULT_OPTION_SETS]
    for options in option_sets:
        if "-query" in options:
            continue
        if "-format" not in options or options[options.index("-format") + 1:][:1] != ["mcc"]:
            parser.error(f"option set '{' '.join(options)}' lacks -format mcc, which the counter needs")
    selected = instances(args.instances, args.only)
    if not selected:
        parser.error(f"no instance of {args.instances} matches '{args.only}'")
    args.work = os.path.abspath(args.work)
    os.makedirs(args.work, exist_ok=True)
    results, refused, wrong = [], [], []
    for options in option_sets:
        answers, refusal = run_option_set(options, selected, args)
        if refusal is not None:
            refused.append((" ".join(options), refusal))
        elif answers:
            results.append((" ".join(options), answers))
        wrong += [answer for answer in answers if answer.verdict() == "wrong"]

    print("Per instance (ok/WRONG/unconfirmed: answered, with the wall seconds of translation and count,"
          " and their CPU seconds)")
    print_table(["instance", ".PR"] + [f"[{i + 1}]" for i in range(len(results))],
                [[a.instance.name, f"{a.instance.log10_reference:g}"] + [answers[i].cell() for _, answers in results]
                 for i, a in enumerate(results[0][1])] if results else [], numeric={1})
    for number, (label, answers) in enumerate(results):
        load = sum(answer.load for answer in answers) / len(answers)
        print(f"\n[{number + 1}] {label}   (load average while it ran: {load:.1f} on {os.cpu_count()} cores)")
        family_table(answers)
    for label, message in refused:
        print(f"\n{label}: refused by zorbin (status {REFUSED}), not run: {message}")
    unconfirmed = [a for _, answers in results for a in answers if a.verdict() == "unconfirmed"]
    if unconfirmed:
        print(f"\nunconfirmed (the {', '.join(sorted(UNCONFIRMED_FAMILIES))} family's .PR values are doubtful):")
        for answer in unconfirmed:
            print("  " + answer.describe())
    print(f"\n{args.budget:g} s of wall clock per instance for translation and count, one instance at a time;"
          f" correct: log10 within {LOG10_TOLERANCE:g} of .PR (half a unit of its last digit where it prints"
          " fewer decimals). The load average is the 1-minute one after each"
          " instance, averaged: a busy machine slows every run")
    if wrong:
        print(f"\n*** {len(wrong)} WRONG ANSWER(S):")
        for answer in wrong:
            print("  " + answer.describe())
    plot(results, len(selected), args)
    if wrong:
        sys.exit(1)


if __name__ == "__main__":
    main()
