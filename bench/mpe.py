#!/usr/bin/env python3
"""Answers the UAI 2014 MPE instances (NAME.uai.gz with NAME.uai.evid) with `zorbin -query mpe`, and sets each
explanation's value against the reference's (NAME.uai.MAP, headed MAP or MPE), within a time per instance.

The value of an assignment is log10 of the product of the tables at it: for zorbin's explanation, the
P(x, evidence) it prints; for the reference, what `zorbin -query pr` answers with every variable observed at
the reference's state (the reference's own evidence included). The references are the best assignments one
solver found in 300 s, not proven optima: an explanation above the reference is better, not wrong; one below
it is wrong, since elimination is exact (exit status 1). One table gives, per instance, the verdict, the two
values and the seconds.
"""
import argparse
import os
import re
import sys
import tempfile

from counter import run_limited
from table import print_table

TOLERANCE = 1e-9  # in log10


def read_assignment(path):
    """The states of a result file headed MAP or MPE: the count, then a state per variable."""
    with open(path) as f:
        words = f.read().split()
    if len(words) < 2 or words[0] not in ("MAP", "MPE") or len(words) != 2 + int(words[1]):
        raise SystemExit(f"{path}: not an assignment in the UAI result format")
    return [int(word) for word in words[2:]]


def printed_log10(output):
    """The log10 of the last probability zorbin printed, or None."""
    found = re.findall(r"\(log10 (\S+)\)", output)
    return float(found[-1]) if found else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zorbin", required=True)
    parser.add_argument("--instances", required=True, help="folder of NAME.uai.gz, NAME.uai.evid, NAME.uai.MAP")
    parser.add_argument("--budget", type=float, default=20, help="seconds per instance")
    parser.add_argument("--only", default="", metavar="REGEX", help="only the instances whose name matches")
    args = parser.parse_args()
    names = sorted(name[:-len(".uai.gz")] for name in os.listdir(args.instances)
                   if name.endswith(".uai.gz") and re.search(args.only, name))
    rows, wrong = [], []
    with tempfile.TemporaryDirectory() as scratch:
        for name in names:
            network = os.path.join(args.instances, name + ".uai.gz")
            evidence = os.path.join(args.instances, name + ".uai.evid")
            reference = os.path.join(args.instances, name + ".uai.MAP")
            if not os.path.exists(reference):
                continue
            states = read_assignment(reference)
            observed = os.path.join(scratch, name + ".evid")
            with open(observed, "w") as f:
                f.write(f"{len(states)} " + " ".join(f"{v} {s}" for v, s in enumerate(states)) + "\n")
            run = run_limited([args.zorbin, "-q", "-i", network, "-evid", evidence, "-query", "mpe",
                               "-timeout", str(int(args.budget))], args.budget + 10)
            valued = run_limited([args.zorbin, "-q", "-i", network, "-evid", observed, "-query", "pr"], 60)
            ours = printed_log10(run.output) if run.status == 0 else None
            theirs = printed_log10(valued.output) if valued.status == 0 else None
            if ours is None:
                verdict = "timeout" if run.timed_out or run.status == 6 else f"refused ({run.status})"
            elif theirs is None:
                verdict = "unconfirmed"
            elif ours < theirs - TOLERANCE:
                verdict = "WRONG"
                wrong.append(name)
            else:
                verdict = "better" if ours > theirs + TOLERANCE else "equal"
            print(f"{name}: {verdict}", file=sys.stderr, flush=True)
            rows.append([name, verdict, "" if ours is None else f"{ours:.6f}",
                         "" if theirs is None else f"{theirs:.6f}", f"{run.seconds:.1f}"])
    print_table(["instance", "verdict", "log10 zorbin", "log10 reference", "s"], rows, numeric={2, 3, 4})
    verdicts = [row[1] for row in rows]
    print(f"\n{len(rows)} instances: {verdicts.count('equal')} equal to the reference, {verdicts.count('better')} "
          f"above it, {len(wrong)} below it (wrong), "
          f"{len(rows) - verdicts.count('equal') - verdicts.count('better') - len(wrong)}"
          f" not answered within {args.budget:g} s")
    if wrong:
        print("WRONG: " + ", ".join(wrong))
        sys.exit(1)


if __name__ == "__main__":
    main()
