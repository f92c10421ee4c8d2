#!/usr/bin/env python3
"""Times `zorbin -evid-rows` on real networks against one zorbin process per evidence set, and against the
bound that the memory bandwidth sets on the network prepared once.

Called by `bench/run.sh --batch` once zorbin and bench/kernel are built. Per network, evidence sets (rows)
observing 3 to 5 variables each are drawn from the network itself by forward sampling, so that each has a
probability above 0; then, per query (pr, and mar of every variable):
- every row is answered by one `zorbin -evid-rows` run on as many threads as the machine has cores, timed
  whole (reading, preparing, answering and writing the CSV);
- the first 100 rows (--per-process) are answered one zorbin process each (`-observe`), as many processes
  at a time as threads, and their rate stands for that of all the rows;
- the bound is the bytes one answer reads and writes (zorbin's report) at the bandwidth bench/kernel
  measures, for every row, shared among the threads; it is set against the answering time alone.
Every batch answer must have P(e) > 0, and every row answered by its own process the same answer as in the
batch (P(e) within 1e-9 relative, marginals within 1e-9): otherwise the script exits with status 1.
"""
import argparse
import concurrent.futures
import csv
import gzip
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import time
from graphlib import CycleError, TopologicalSorter

from counter import run_limited
from mar import read_marginals
from table import print_table

# (name, the file zorbin reads, the UAI text the rows are drawn from, the names of its variables and
# states or None for a UAI network, whose variables and states go by index, seconds for one batch run:
# several times what it takes on a quiet 2-core machine). A BIF network's UAI twin numbers its variables
# and states as the BIF file orders them (formats/README.md). munin1 is not here: its answers take
# most of a second each, hours for the rows.
NETWORKS = [
    ("alarm", "formats/alarm.bif.gz", "alarm.uai", "formats/alarm.uai.names", 60),
    ("hailfinder", "formats/hailfinder.bif.gz", "hailfinder.uai", "formats/hailfinder.uai.names", 60),
    ("win95pts", "formats/win95pts.bif.gz", "win95pts.uai", "formats/win95pts.uai.names", 60),
    ("Promedus_15", "uai2014-pr/Promedus_15.uai.gz", "uai2014-pr/Promedus_15.uai.gz", None, 90),
    ("pathfinder", "formats/pathfinder.bif.gz", "pathfinder.uai", "formats/pathfinder.uai.names", 90),
    ("pigs", "formats/pigs.bif.gz", "pigs.uai", "formats/pigs.uai.names", 240),
]
QUERIES = ["pr", "mar"]
OBSERVED = (3, 5)  # the fewest and most variables a row observes
TOLERANCE = 1e-9
TIMEOUT_STATUS = 6  # zorbin's exit status when its -timeout ends it


def read_uai(path):
    """The domain sizes, scopes and tables of a UAI file, plain or gzip."""
    with (gzip.open if path.endswith(".gz") else open)(path, "rt") as f:
        words = iter(f.read().split())
    next(words)  # BAYES or MARKOV
    sizes = [int(next(words)) for _ in range(int(next(words)))]
    # each list after its length: the number of tables, then every scope, then every table
    scopes = [[int(next(words)) for _ in range(int(next(words)))] for _ in range(int(next(words)))]
    tables = [[float(next(words)) for _ in range(int(next(words)))] for _ in scopes]
    return sizes, scopes, tables


class Sampler:
    """Forward sampling of a network whose tables are each the distribution of one variable of their scope
    given the others, that variable listed last in every table (the BIF networks' UAI twins) or first in
    every table (Promedus, whose files say MARKOV). ValueError when the network is of neither form."""

    def __init__(self, path):
        self.sizes, scopes, tables = read_uai(path)
        reasons = []
        for child_first in (False, True):
            try:
                self.parents, self.rows = self.conditionals(scopes, tables, child_first)
                break
            except ValueError as error:
                reasons.append(f"{'first' if child_first else 'last'} in its table: {error}")
        else:
            raise ValueError("; ".join(reasons))
        try:  # each variable's place in an order that puts parents first
            order = TopologicalSorter(dict(enumerate(self.parents))).static_order()
            self.rank = {v: place for place, v in enumerate(order)}
        except CycleError:
            raise ValueError("its parents form a cycle") from None

    def conditionals(self, scopes, tables, child_first):
        """Per variable, its parents and its table's rows, one per state of the parents."""
        parents, rows = [None] * len(self.sizes), [None] * len(self.sizes)
        for scope, table in zip(scopes, tables):
            child = scope[0] if child_first else scope[-1]
            if parents[child] is not None:
                raise ValueError(f"variable {child} would be the child of two tables")
            size = self.sizes[child]
            if child_first:  # a row's entries lie as far apart as there are rows
                parents[child], apart = scope[1:], len(table) // size
                rows[child] = [table[k::apart] for k in range(apart)]
            else:
                parents[child] = scope[:-1]
                rows[child] = [table[k:k + size] for k in range(0, len(table), size)]
            if any(min(row) < 0 or abs(sum(row) - 1) > 1e-6 for row in rows[child]):
                raise ValueError(f"the table of variable {child} is not a distribution of it")
        if None in parents:
            raise ValueError(f"variable {parents.index(None)} is the child of no table")
        return parents, rows

    def draw(self, rng, variables):
        """The states of `variables` in one forward sample: only they and their ancestors are drawn."""
        needed, stack = set(variables), list(variables)
        while stack:
            for p in self.parents[stack.pop()]:
                if p not in needed:
                    needed.add(p)
                    stack.append(p)
        states = {}
        for v in sorted(needed, key=self.rank.get):
            row = 0
            for p in self.parents[v]:
                row = row * self.sizes[p] + states[p]
            # choices never picks a state of weight 0: the sample's probability, and the evidence's, is above 0
            states[v] = rng.choices(range(self.sizes[v]), self.rows[v][row])[0]
        return {v: states[v] for v in variables}


def read_names(path, count):
    """Per variable, its name and its states' names; indexes for a UAI network (path None)."""
    if path is None:
        return [(str(v), None) for v in range(count)]
    with open(path) as f:
        return [(words[1], words[3:]) for words in map(str.split, f)]


def state_name(names, variable, state):
    return str(state) if names[variable][1] is None else names[variable][1][state]


def quoted(text):
    """A CSV cell in double quotes: -evid-rows reads a bare NA, ? or * as unobserved, and pathfinder has
    states named NA."""
    return '"' + text.replace('"', '""') + '"'


def write_rows(path, rows, names):
    """The rows as -evid-rows reads them: a column per variable some row observes, in the network's order."""
    columns = sorted({v for row in rows for v in row})
    with open(path, "w") as f:
        f.write(",".join(quoted(names[v][0]) for v in columns) + "\n")
        for row in rows:
            f.write(",".join(quoted(state_name(names, v, row[v])) if v in row else "" for v in columns) + "\n")


def report_value(pattern, output):
    match = re.search(pattern, output)
    return match.group(1) if match else None


def memory_bandwidth(kernel):
    """Bytes per second read and written by one thread, as bench/kernel measures them for its bound."""
    output = subprocess.run([kernel], check=True, capture_output=True, text=True).stdout
    return float(report_value(r"memory: read and write ([\d.]+) GB/s", output)) * 1e9


def per_process(args, network, names, rows, query, threads, limit):
    """Answers the first rows one zorbin process each, `threads` at a time, within `limit` seconds: the
    seconds taken and, per row answered, its index, log10 P(e) and marginals (None under pr)."""
    start = time.perf_counter()
    with tempfile.TemporaryDirectory() as scratch:
        def answer(k):
            if time.perf_counter() - start >= limit:
                return None
            result = os.path.join(scratch, str(k))
            observe = ",".join(f"{names[v][0]}={state_name(names, v, s)}" for v, s in sorted(rows[k].items()))
            run = run_limited([args.zorbin, "-q", "-i", network, "-observe", observe, "-query", query, "-o", result],
                              limit - (time.perf_counter() - start))
            if run.timed_out:
                return None
            if run.status != 0:
                raise SystemExit(f"zorbin failed on {network} with -observe {observe}:\n{run.output}")
            log10 = float(report_value(r"P\(evidence\) = \S+\s+\(log10 (\S+)\)", run.output))
            return k, log10, read_marginals(result) if query == "mar" else None

        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            answers = [a for a in pool.map(answer, range(min(args.per_process, len(rows)))) if a is not None]
    return time.perf_counter() - start, answers


def check(path, count, singles):
    """What is wrong with the batch's answers in `path`: a row missing or of probability 0, or a row
    answered by its own process (`singles`) whose answer differs from the batch's."""
    wrong, kept, answered = [], {}, 0
    wanted = {k for k, _, _ in singles}
    with open(path, newline="") as f:
        answers = csv.reader(f)
        next(answers)  # the header
        for k, row in enumerate(answers):  # streamed: the marginals of 10,000 rows fill hundreds of MB
            answered += 1
            if not float(row[2]) > -math.inf:
                wrong.append(f"row {k + 1} has P(e) = {row[1]}")
            if k in wanted:
                kept[k] = row
    if answered != count:
        return wrong + [f"{answered} answers to {count} rows"]
    for k, log10, marginals in singles:
        error = abs(10 ** (float(kept[k][2]) - log10) - 1)
        if marginals is not None:
            flat = [p for marginal in marginals for p in marginal]
            got = [float(p) for p in kept[k][3:]]
            error = max([error] + [abs(a - b) for a, b in zip(got, flat)]) if len(got) == len(flat) else math.inf
        if error > TOLERANCE:
            wrong.append(f"row {k + 1}: its own process's answer differs by {error:.3g}")
    return wrong


def figure(value):
    """Three significant digits, or none after the point from 1000 up; nothing for no value."""
    return "" if value is None else f"{value:.0f}" if value >= 1000 else f"{value:.3g}"


def measure(args, network, names, rows, rows_csv, query, threads, bandwidth, limit):
    """One row of the table, and what is wrong with the batch's answers."""
    answers_csv = rows_csv.replace(".rows.", f".{query}.")
    # zorbin's own -timeout, so that it leaves no temporary file behind; the script's limit is the backstop.
    batch = run_limited([args.zorbin, "-i", network, "-query", query, "-evid-rows", rows_csv, "-threads",
                         str(threads), "-timeout", str(int(limit)), "-o", answers_csv], limit + 10)
    timed_out = batch.timed_out or batch.status == TIMEOUT_STATUS
    if batch.status != 0 and not timed_out:
        raise SystemExit(f"zorbin -evid-rows failed on {network}:\n{batch.output}")
    engine = report_value(r"Prepared for (\w+)", batch.output) or ""
    prep = report_value(r"Prepared for \w+ in ([\d.]+) s", batch.output)
    per_answer = report_value(r"one answer reads and writes (\d+) bytes", batch.output)
    answer_s = report_value(r"Answered in ([\d.]+) s", batch.output)
    # the bytes every row moves, at one thread's bandwidth on each thread
    bound = int(per_answer) * len(rows) / bandwidth / threads if per_answer and int(per_answer) else None
    seconds, singles = per_process(args, network, names, rows, query, threads, args.process_limit)
    process_rate = len(singles) / seconds if singles else None
    if timed_out:
        return [engine, prep or "", threads, "timeout", "", figure(process_rate), "", "", "", per_answer or "", "",
                figure(bound), ""], []
    batch_rate = len(rows) / batch.seconds
    python_seconds, python_wrong = through_python(args, network, rows_csv, answers_csv, query, threads, limit)
    python_rate = len(rows) / python_seconds if python_seconds else None
    return [engine, prep or "", threads, f"{batch.seconds:.2f}", figure(batch_rate), figure(process_rate),
            figure(batch_rate / process_rate) if process_rate else "", figure(python_rate),
            figure(batch_rate / python_rate) if python_rate else "", per_answer, answer_s, figure(bound),
            figure(float(answer_s) / bound) if bound else ""], check(answers_csv, len(rows), singles) + python_wrong


def through_python(args, network, rows_csv, answers_csv, query, threads, limit):
    """The seconds the Python module takes on the rows as a DataFrame (bench/python_batch.py, under
    Debian's interpreter), and what is wrong with its answers; no seconds where the module is not built."""
    if not os.path.isdir(args.python_module):
        return None, []
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "python_batch.py")
    run = run_limited(["env", f"PYTHONPATH={args.python_module}", "/usr/bin/python3", script, "--network", network,
                       "--rows", rows_csv, "--answers", answers_csv, "--query", query, "--threads", str(threads)],
                      limit + 30)
    if run.timed_out:
        return None, ["the Python module ran out of its time"]
    if run.status != 0:
        return None, [f"the Python module: {run.output.strip()}"]
    return float(run.output.split()[0]), []


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zorbin", required=True)
    parser.add_argument("--kernel", required=True, help="bench/kernel, built: it measures the memory bandwidth")
    parser.add_argument("--networks", required=True, help="the shared networks' folder")
    parser.add_argument("--work", required=True, help="where the rows, the answers and batch.tsv go")
    parser.add_argument("--rows", type=int, default=10000, help="evidence sets per network")
    parser.add_argument("--seed", type=int, default=20250101)
    parser.add_argument("--limit", type=float, help="seconds for every batch run, instead of each network's own")
    parser.add_argument("--per-process", type=int, default=100, help="rows answered one process each")
    parser.add_argument("--process-limit", type=float, default=10, help="seconds for those rows, all together")
    parser.add_argument("--budget", type=float, default=840, help="seconds for the whole run; then no run starts")
    parser.add_argument("--only", default="", metavar="REGEX", help="only the networks whose name matches")
    parser.add_argument("--python-module", default="build/python", help="the Python module's folder, built")
    args = parser.parse_args()
    deadline = time.time() + args.budget
    os.makedirs(args.work, exist_ok=True)

    threads = len(os.sched_getaffinity(0))
    bandwidth = memory_bandwidth(args.kernel)
    print(f"seed {args.seed}; {args.rows} rows per network, each observing {OBSERVED[0]} to {OBSERVED[1]} "
          f"variables; {threads} threads (the cores available); memory bandwidth {bandwidth / 1e9:.1f} GB/s "
          f"read and written by one thread (bench/kernel); load average {os.getloadavg()[0]:.1f}", flush=True)
    header = ["network", "query", "engine", "prep s", "threads", "batch s", "rows/s batch", "rows/s per process",
              "batch/per process", "rows/s Python", "batch/Python", "bytes/answer", "answer s", "bound s",
              "answer/bound"]
    table, failures = [], []
    for name, network, source, names_file, network_limit in NETWORKS:
        if not re.search(args.only, name):
            continue
        network, source = os.path.join(args.networks, network), os.path.join(args.networks, source)
        names_file = names_file and os.path.join(args.networks, names_file)
        absent = [path for path in (network, source, names_file) if path and not os.path.exists(path)]
        if absent:
            print(f"{name}: {', '.join(absent)} absent, skipped", flush=True)
            continue
        try:
            sampler = Sampler(source)
        except ValueError as error:
            print(f"{name}: cannot be sampled forward ({error}), skipped", flush=True)
            continue
        names = read_names(names_file, len(sampler.sizes))
        rng = random.Random(f"{args.seed}:{name}")
        rows = [sampler.draw(rng, rng.sample(range(len(names)), rng.randint(*OBSERVED))) for _ in range(args.rows)]
        rows_csv = os.path.join(args.work, f"{name}.rows.csv")
        write_rows(rows_csv, rows, names)
        for query in QUERIES:
            limit = min(args.limit or network_limit, deadline - time.time() - args.process_limit)
            if limit < 5:
                table.append([name, query, "skipped (budget)"] + [""] * (len(header) - 3))
                continue
            print(f"{name} {query}", file=sys.stderr, flush=True)
            cells, wrong = measure(args, network, names, rows, rows_csv, query, threads, bandwidth, limit)
            table.append([name, query] + cells)
            failures += [f"{name} {query}: {w}" for w in wrong]

    print()
    print_table(header, table, numeric=set(range(3, len(header))))
    tsv = os.path.join(args.work, "batch.tsv")
    with open(tsv, "w") as f:
        f.writelines("\t".join(map(str, row)) + "\n" for row in [header] + table)
    print(f"\n(also in {tsv}); load average {os.getloadavg()[0]:.1f}")
    if failures:
        print("\nWRONG:\n" + "\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
