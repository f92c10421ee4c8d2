#!/usr/bin/env python3
"""Compares the CNF sizes of the simplifications on the real networks.

For every network of the shared folder (../shared/networks, or --networks) and both domain
encodings, translates it with no simplification, with -s prime and with -s min, and prints the
clauses and literals of each CNF, the clauses of the tables alone (the report's count of cubes)
and the wall time; then the sums, over all networks and over those with a variable of more than
two values. Runs one at a time, each with a time limit; a run that fails or times out is shown
as such and left out of the sums.
"""
import argparse
import os
import subprocess
import tempfile
import time

SIMPLIFICATIONS = [("none", []), ("prime", ["-s", "prime"]), ("min", ["-s", "min"])]
ENCODINGS = ["DIRECT", "LOG"]


def largest_domain(path):
    """The largest domain size declared by a UAI network (its second line of numbers)."""
    with open(path) as f:
        tokens = f.read(1 << 20).split()
    count = int(tokens[1])
    return max((int(t) for t in tokens[2:2 + count]), default=0)


def cnf_size(path):
    """Clauses and literals of a DIMACS CNF."""
    clauses = literals = 0
    with open(path) as f:
        for line in f:
            if not line or line[0] in "cp\n":
                continue
            clauses += 1
            literals += len(line.split()) - 1
    return clauses, literals


def translate(zorbin, network, encoding, options, work, timeout):
    """(clauses, literals, table clauses, seconds), or a string saying why there are none."""
    cnf = os.path.join(work, "out.cnf")
    argv = [zorbin, "-i", network, "-e", encoding, "-o", cnf, "-w", os.path.join(work, "out.weights"),
            "-v", os.path.join(work, "out.map")] + options
    start = time.perf_counter()
    try:
        run = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return f"timeout {timeout} s"
    seconds = time.perf_counter() - start
    if run.returncode != 0:
        return f"exit status {run.returncode}"
    tables = None
    for line in run.stdout.splitlines():
        if "remaining tuples" in line or "Number of tuples for all the CPTs" in line:
            tables = int(line.split(":")[1])
    clauses, literals = cnf_size(cnf)
    return clauses, literals, tables, seconds


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--zorbin", default=os.path.join(here, "..", "build", "zorbin"))
    parser.add_argument("--networks", default=os.path.join(here, "..", "..", "shared", "networks"))
    parser.add_argument("--timeout", type=float, default=120)
    args = parser.parse_args()
    if not os.path.isdir(args.networks):
        raise SystemExit(f"no networks folder at {args.networks}: nothing to compare")

    networks = sorted(f for f in os.listdir(args.networks) if f.endswith(".uai"))
    sums = {}  # (scope, encoding, simplification) -> [clauses, literals, table clauses]
    with tempfile.TemporaryDirectory() as work:
        for encoding in ENCODINGS:
            print(f"\n-e {encoding}")
            print(f"{'network':24} {'max d':>5}" + "".join(
                f" {name + ' clauses':>15} {name + ' literals':>16} {name + ' tables':>13} {name + ' s':>8}"
                for name, _ in SIMPLIFICATIONS) + f" {'min/prime':>9}")
            for network in networks:
                path = os.path.join(args.networks, network)
                domain = largest_domain(path)
                results = {name: translate(args.zorbin, path, encoding, options, work, args.timeout)
                           for name, options in SIMPLIFICATIONS}
                cells = []
                for name, _ in SIMPLIFICATIONS:
                    r = results[name]
                    cells.append(f" {r:>56}" if isinstance(r, str) else
                                 f" {r[0]:>15,} {r[1]:>16,} {r[2]:>13,} {r[3]:>8.2f}")
                complete = all(not isinstance(r, str) for r in results.values())
                ratio = f"{results['min'][0] / results['prime'][0]:.3f}" if complete else "n/a"
                print(f"{network:24} {domain:>5}" + "".join(cells) + f" {ratio:>9}")
                if not complete:
                    continue
                for scope in ["all"] + (["multi-valued"] if domain > 2 else []):
                    for name, _ in SIMPLIFICATIONS:
                        total = sums.setdefault((scope, encoding, name), [0, 0, 0])
                        for k in range(3):
                            total[k] += results[name][k]

    print("\nsums over the networks that every run finished")
    for scope in ["all", "multi-valued"]:
        for encoding in ENCODINGS:
            row = {name: sums.get((scope, encoding, name), [0, 0, 0]) for name, _ in SIMPLIFICATIONS}
            text = ", ".join(f"{name} {row[name][0]:,} clauses / {row[name][1]:,} literals / {row[name][2]:,} table clauses"
                             for name, _ in SIMPLIFICATIONS)
            prime, minimal = row["prime"], row["min"]
            ratios = (f"min/prime: clauses {minimal[0] / prime[0]:.3f}, literals {minimal[1] / prime[1]:.3f}, "
                      f"table clauses {minimal[2] / prime[2]:.3f}") if prime[0] and prime[2] else ""
            print(f"{scope:12} -e {encoding:6}: {text}\n{'':24}{ratios}")


if __name__ == "__main__":
    main()
