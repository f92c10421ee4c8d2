#!/usr/bin/env python3
"""Answers the UAI 2014 MPE instances (NAME.uai.gz with NAME.uai.evid) with `zorbin -query mpe`, or with --mmap
its marginal MAP instances (NAME.uai.query, the query's variables) with `-query map:`, and sets each answer's
value against the reference's (NAME.uai.MAP or NAME.uai.MMAP), within a time per instance.

The value of an MPE assignment is log10 of the product of the tables at it; of a marginal MAP assignment q,
log10 P(q, evidence). For zorbin's answer it is the probability it prints; for the reference, what
`zorbin -query pr` answers with the reference's states observed besides the evidence. The references are the
best assignments one solver found in 300 s, not proven optima: an answer above the reference is better, not
wrong; one below it from an engine that claims optimality (every answer zorbin gives does) is wrong, and
makes the script exit with status 1. With --toulbar2, toulbar2 alone runs on each MPE instance with the
same budget (`toulbar2 NAME.uai.gz NAME.uai.evid`), for the column of what it proves. Per instance the
verdict, the engine, both values and the seconds; then per family the counts; and a cactus plot of the
answers' times (WORK/cactus-mpe.svg or cactus-mmap.svg, --plot FILE elsewhere) where matplotlib is there.
"""
import argparse
import os
import re
import shutil
import sys
import tempfile

import cactus
from counter import run_limited
from table import print_table

TOLERANCE = 1e-6  # in log10


def words_of(path):
    with open(path) as f:
        return f.read().split()  # the competition's files end their lines with CRLF


def read_assignment(path, headers):
    """The states of a result file headed by one of `headers`: the count, then a state per variable."""
    words = words_of(path)
    if len(words) < 2 or words[0] not in headers or len(words) != 2 + int(words[1]):
        raise SystemExit(f"{path}: not an assignment in the UAI result format")
    return [int(word) for word in words[2:]]


def read_query(path):
    words = words_of(path)
    if not words or len(words) != 1 + int(words[0]):
        raise SystemExit(f"{path}: not a query file (a count, then that many variable indexes)")
    return [int(word) for word in words[1:]]


def read_evidence(path):
    words = words_of(path)
    return [(int(words[k]), int(words[k + 1])) for k in range(1, 1 + 2 * int(words[0]), 2)] if words else []


def printed_log10(output):
    """The log10 of the last probability zorbin printed, or None."""
    found = re.findall(r"\(log10 (\S+)\)", output)
    return float(found[-1]) if found else None


def engine_of(output):
    found = re.findall(r"^c Answered by: (\S+)", output, re.MULTILINE)
    return found[-1] if found else ""


def family(name):
    return name.rsplit("_", 1)[0]


def toulbar2_alone(toulbar2, network, evidence, budget, scratch):
    """Whether toulbar2 alone proves the optimum within the budget, and its seconds."""
    run = run_limited([toulbar2, network, evidence, f"-timer={int(budget)}"], budget + 5, cwd=scratch)
    proven = run.status == 0 and not run.timed_out and re.search(r"^Optimum:", run.output, re.MULTILINE)
    return bool(proven), run.seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zorbin", required=True)
    parser.add_argument("--instances", required=True, help="folder of NAME.uai.gz, NAME.uai.evid and references")
    parser.add_argument("--mmap", action="store_true", help="the marginal MAP instances (NAME.uai.query)")
    parser.add_argument("--budget", type=float, default=20, help="seconds per instance")
    parser.add_argument("--only", default="", metavar="REGEX", help="only the instances whose name matches")
    parser.add_argument("--toulbar2", nargs="?", const="toulbar2", metavar="PATH",
                        help="also run toulbar2 alone on each MPE instance")
    parser.add_argument("--work", default="bench/work/mpe", help="folder for the plot")
    parser.add_argument("--plot", metavar="FILE", help="the cactus plot's SVG")
    args = parser.parse_args()
    toulbar2 = shutil.which(args.toulbar2) if args.toulbar2 and not args.mmap else None
    if args.toulbar2 and not args.mmap and toulbar2 is None:
        raise SystemExit(f"--toulbar2: no '{args.toulbar2}' to run")
    task, reference_suffix, header = ("map", ".uai.MMAP", "MMAP") if args.mmap else ("mpe", ".uai.MAP", "MAP")
    names = sorted(name[:-len(".uai.gz")] for name in os.listdir(args.instances)
                   if name.endswith(".uai.gz") and re.search(args.only, name)
                   and os.path.exists(os.path.join(args.instances, name[:-len(".gz")] + reference_suffix[4:]))
                   and (not args.mmap or os.path.exists(os.path.join(args.instances, name[:-len(".gz")] + ".query"))))
    rows, wrong, answered_seconds = [], [], []
    families = {}
    with tempfile.TemporaryDirectory() as scratch:
        for name in names:
            network = os.path.join(args.instances, name + ".uai.gz")
            evidence = os.path.join(args.instances, name + ".uai.evid")
            states = read_assignment(os.path.join(args.instances, name + reference_suffix), (header, "MPE"))
            query = f"map:{','.join(map(str, read_query(os.path.join(args.instances, name + '.uai.query'))))}" \
                if args.mmap else "mpe"
            variables = read_query(os.path.join(args.instances, name + ".uai.query")) if args.mmap \
                else list(range(len(states)))
            observed = dict(read_evidence(evidence)) if args.mmap else {}
            observed.update(zip(variables, states))
            fixed = os.path.join(scratch, name + ".evid")
            with open(fixed, "w") as f:
                f.write(f"{len(observed)} " + " ".join(f"{v} {s}" for v, s in sorted(observed.items())) + "\n")
            run = run_limited([args.zorbin, "-i", network, "-evid", evidence, "-query", query,
                               "-timeout", str(int(args.budget))], args.budget + 10)
            valued = run_limited([args.zorbin, "-q", "-i", network, "-evid", fixed, "-query", "pr"], 60)
            ours = printed_log10(run.output) if run.status == 0 else None
            theirs = printed_log10(valued.output) if valued.status == 0 else None
            engine = engine_of(run.output) if ours is not None else ""
            if ours is None:
                verdict = "timeout" if run.timed_out or run.status == 6 else f"refused ({run.status})"
            elif theirs is None:
                verdict = "unconfirmed"
            elif ours < theirs - TOLERANCE:
                verdict = "WRONG"
                wrong.append(name)
            else:
                verdict = "better" if ours > theirs + TOLERANCE else "equal"
            if ours is not None and verdict != "WRONG":
                answered_seconds.append(run.seconds)
            alone = toulbar2_alone(toulbar2, network, evidence, args.budget, scratch) if toulbar2 else None
            print(f"{name}: {verdict} {engine}" + (f", toulbar2 alone {'proven' if alone[0] else 'not proven'}"
                                                   if alone else ""), file=sys.stderr, flush=True)
            row = [name, verdict, engine, "" if ours is None else f"{ours:.6f}",
                   "" if theirs is None else f"{theirs:.6f}", f"{run.seconds:.1f}"]
            if alone:
                row += ["proven" if alone[0] else "-", f"{alone[1]:.1f}"]
            rows.append(row)
            counts = families.setdefault(family(name), {"instances": 0, "answered": 0, "equal": 0, "better": 0,
                                                          "wrong": 0, "seconds": 0.0, "toulbar2": 0, "engines": {}})
            counts["instances"] += 1
            if ours is not None:
                counts["answered"] += 1
                counts["seconds"] += run.seconds
                counts["engines"][engine] = counts["engines"].get(engine, 0) + 1
            counts["equal"] += verdict == "equal"
            counts["better"] += verdict == "better"
            counts["wrong"] += verdict == "WRONG"
            counts["toulbar2"] += bool(alone and alone[0])
    headings = ["instance", "verdict", "engine", "log10 zorbin", "log10 reference", "s"]
    print_table(headings + (["toulbar2 alone", "s"] if toulbar2 else []), rows, numeric={3, 4, 5, 7})
    print()
    summary = []
    for name, c in sorted(families.items()):
        engines = ", ".join(f"{engine} {n}" for engine, n in sorted(c["engines"].items()))
        summary.append([name, str(c["instances"]), str(c["answered"]), str(c["equal"]), str(c["better"]),
                        str(c["wrong"]), engines, f"{c['seconds']:.1f}"] + ([str(c["toulbar2"])] if toulbar2 else []))
    print_table(["family", "instances", "answered (proven)", "equal", "better", "worse", "engines", "s answering"]
                + (["toulbar2 alone proves"] if toulbar2 else []), summary, numeric={1, 2, 3, 4, 5, 7, 8})
    verdicts = [row[1] for row in rows]
    print(f"\n{len(rows)} instances: {verdicts.count('equal')} equal to the reference, {verdicts.count('better')} "
          f"above it, {len(wrong)} below it (wrong), "
          f"{len(rows) - verdicts.count('equal') - verdicts.count('better') - len(wrong)}"
          f" not answered within {args.budget:g} s"
          + (f"; toulbar2 alone proves {sum(row[6] == 'proven' for row in rows)}" if toulbar2 else ""))
    os.makedirs(args.work, exist_ok=True)
    path = args.plot or os.path.join(args.work, f"cactus-{'mmap' if args.mmap else 'mpe'}.svg")
    lines = [(f"-query {task}", answered_seconds)]
    if toulbar2:
        lines.append(("toulbar2 alone, proven", [float(row[7]) for row in rows if row[6] == "proven"]))
    why_not = cactus.write(path, lines, args.budget, len(rows),
                           f"UAI 2014 {'marginal MAP' if args.mmap else 'MPE'} within {args.budget:g} s per instance")
    print(f"\ncactus plot skipped: {why_not}" if why_not else f"\ncactus plot: {path}")
    if wrong:
        print("WRONG: " + ", ".join(wrong))
        sys.exit(1)


if __name__ == "__main__":
    main()
