#!/usr/bin/env python3
"""Runs zorbin over the generated workloads and prints one table.

Called by bench/run.sh once the binary is built and the workloads are generated. Each run is a
fresh child process: its wall time comes from the clock around it, its peak RSS and CPU time
from os.wait4's rusage, so nothing beyond the standard library and the kernel is needed.
"""
import argparse
import os
import signal
import subprocess
import threading
import time

from table import print_table

MB = 1e6

# (workload, input, options, longest run allowed in seconds, runs of which the fastest is shown).
# An input is a file of the work folder, or of the shared networks' folder after "shared:". Rows
# run in this order; the -s prime row goes last because it is the one that may use up the whole
# budget. W1 in BIF and in Hugin NET is the network of w1.uai, written by bench/generate.cpp in
# those formats; barley is the largest network kept in BIF in the shared folder, against its UAI
# twin: these rows time the readers of those formats against the UAI reader, whole runs and, with
# -prune and no evidence (which leaves nothing to encode), the reading alone; barley's, a
# twentieth of a second, run twenty times.
ROWS = [
    ("W1", "w1.uai", [], 200, 1),
    ("W1 BIF", "w1.bif", [], 200, 1),
    ("W1 NET", "w1.net", [], 200, 1),
    ("W1", "w1.uai", ["-prune"], 200, 1),
    ("W1 BIF", "w1.bif", ["-prune"], 200, 1),
    ("W1 NET", "w1.net", ["-prune"], 200, 1),
    ("W1", "w1.uai", ["-e", "LOG"], 200, 1),
    ("W1", "w1.uai", ["-implicit"], 200, 1),
    ("barley", "shared:barley.uai", [], 60, 20),
    ("barley BIF", "shared:formats/barley.bif.gz", [], 60, 20),
    ("barley", "shared:barley.uai", ["-prune"], 60, 20),
    ("barley BIF", "shared:formats/barley.bif.gz", ["-prune"], 60, 20),
    ("W2", "w2.uai", [], 60, 1),
    ("W2", "w2.uai", ["-e", "LOG"], 60, 1),
    ("W2", "w2.uai", ["-implicit"], 60, 1),
    ("W3", "w3.uai", [], 60, 1),
    ("W3", "w3.uai", ["-s", "min"], 60, 1),
    ("W3", "w3.uai", ["-s", "prime"], 300, 1),
]


class Run:
    def __init__(self, wall, cpu, rss_kib, status, timed_out):
        self.wall, self.cpu, self.rss_kib = wall, cpu, rss_kib
        self.status, self.timed_out = status, timed_out


def measure(argv, stdout, timeout):
    """Runs argv once; ends it (by its own pid) once `timeout` seconds have passed: SIGTERM, on which
    zorbin removes the temporary outputs it wrote beside its destinations, then SIGKILL 5 s later."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdout=stdout, stderr=subprocess.STDOUT)
    killed = threading.Event()

    def send(sent):
        killed.set()
        try:
            os.kill(process.pid, sent)
        except ProcessLookupError:
            pass

    timers = [threading.Timer(timeout, send, [signal.SIGTERM]),
              threading.Timer(timeout + 5, send, [signal.SIGKILL])]
    for timer in timers:
        timer.start()
    # wait4 rather than Popen.wait: it hands back this child's own rusage.
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    for timer in timers:
        timer.cancel()
    process.returncode = os.waitstatus_to_exitcode(status)  # keeps Popen from waiting again
    return Run(wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, process.returncode,
               killed.is_set())


def tokenizer_seconds(paths):
    """Best of three `cat INPUT OUTPUTS | wc -w`: the floor for reading the input and writing the
    outputs. Taken right after each row, so that the ratio compares two runs under the same load
    of a shared machine, with the files in the page cache for both."""
    best = None
    for _ in range(3):
        run = measure(["sh", "-c", 'cat "$@" | wc -w', "sh"] + paths, subprocess.DEVNULL, 120)
        if run.status != 0:
            raise SystemExit(f"tokenizer pass over {paths[0]} failed")
        best = run.wall if best is None else min(best, run.wall)
    return best


def tuples_read(report):
    """The table entries a run read, from its report."""
    with open(report) as f:
        for line in f:
            if line.startswith("c Number of tuples for all the CPTs:"):
                return int(line.split(":")[1])
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zorbin", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--deadline", type=float, required=True,
                        help="time.time() after which no row may still be running")
    parser.add_argument("--best-of", type=int, default=1,
                        help="runs per row (at least), of which the fastest is shown")
    parser.add_argument("--networks", default="../shared/networks",
                        help="the shared networks' folder; its rows are skipped where it is absent")
    args = parser.parse_args()

    entries = {}
    with open(os.path.join(args.work, "entries.tsv")) as f:
        for line in f:
            name, count = line.split()
            entries[name] = int(count)
    baselines = {}

    header = ["workload", "options", "input MB", "entries", "wall s", "MB/s", "peak RSS MB",
              "RSS x input", "x tokenizer", "cpu s", "output MB"]
    rows, walls = [], {}
    for name, input_name, options, cap, runs in ROWS:
        label = " ".join(options) or "default"
        tag = (os.path.basename(input_name).split(".")[0] + "-" + input_name.split(".")[-1]
               + "".join(o.strip("-").lower() for o in options))
        outputs = [os.path.join(args.work, f"{tag}.{ext}") for ext in ("cnf", "weights", "map")]
        for path in outputs:
            if os.path.exists(path):
                os.remove(path)
        shared = input_name.startswith("shared:")
        source = (os.path.join(args.networks, input_name[len("shared:"):]) if shared
                  else os.path.join(args.work, input_name))
        if not os.path.exists(source):
            rows.append([name, label, "", ""] + [f"skipped ({source} is absent)"] + [""] * 6)
            continue
        input_mb = os.path.getsize(source) / MB
        workload = name.split()[0]
        cells = [name, label, f"{input_mb:.1f}", f"{entries[workload]:,}" if workload in entries else ""]

        if args.deadline - time.time() < 10:
            rows.append(cells + ["skipped (time budget)"] + [""] * 6)
            continue
        argv = [args.zorbin, "-i", source, "-o", outputs[0], "-w", outputs[1],
                "-v", outputs[2]] + options
        run = None
        for _ in range(max(runs, args.best_of)):
            if run is not None and args.deadline - time.time() < run.wall + 10:
                break
            with open(os.path.join(args.work, tag + ".report"), "w") as report:
                attempt = measure(argv, report, min(cap, args.deadline - time.time()))
            if run is None or attempt.timed_out or attempt.status != 0 or attempt.wall < run.wall:
                run = attempt
            if run.timed_out or run.status != 0:
                break
        rss = f"{run.rss_kib * 1024 / MB:.0f}"
        rss_ratio = f"{run.rss_kib * 1024 / MB / input_mb:.2f}"
        if not cells[3]:
            cells[3] = f"{tuples_read(os.path.join(args.work, tag + '.report')):,}"
        baseline = tokenizer_seconds([source] + [p for p in outputs if os.path.exists(p)])
        baselines.setdefault(name, []).append(baseline)
        if run.timed_out:
            walls[(name, label)] = (run.wall, True)
            rows.append(cells + [f"timeout {run.wall:.0f}", f"<{input_mb / run.wall:.2f}",
                                 f">={rss}", f">={rss_ratio}", f">{run.wall / baseline:.0f}",
                                 f"{run.cpu:.1f}", ""])
            continue
        if run.status != 0:
            rows.append(cells + [f"exit status {run.status}"] + [""] * 6)
            continue
        walls[(name, label)] = (run.wall, False)
        output_mb = sum(os.path.getsize(p) for p in outputs) / MB
        rows.append(cells + [f"{run.wall:.3f}" if run.wall < 1 else f"{run.wall:.2f}",
                             f"{input_mb / run.wall:.1f}", rss, rss_ratio,
                             f"{run.wall / baseline:.2f}", f"{run.cpu:.1f}",
                             f"{output_mb:.1f}"])

    print_table(header, rows, numeric=set(range(2, len(header))))
    print()
    for named, uai in [("W1 BIF", "W1"), ("W1 NET", "W1"), ("barley BIF", "barley")]:
        for label in ["default", "-prune"]:
            if (named, label) in walls and (uai, label) in walls:
                print(f"{named} / {uai}, {label}: {walls[(named, label)][0] / walls[(uai, label)][0]:.2f}"
                      + (" (the same network, the same outputs)" if label == "default"
                         else " (reading alone: nothing is left to encode)"))
    print("tokenizer pass (cat INPUT OUTPUTS | wc -w, best of 3 after each row): "
          + ", ".join(f"{name} {min(b):.2f}-{max(b):.2f} s" for name, b in baselines.items() if b))
    plain = walls.get(("W3", "default"))
    for label in ["-s min", "-s prime"]:
        simplified = walls.get(("W3", label))
        if plain and simplified:
            bound = ">" if simplified[1] else ""
            print(f"W3 {label} / W3 default: {bound}{simplified[0] / plain[0]:.1f}"
                  + (f" ({label} stopped after {simplified[0]:.0f} s)" if simplified[1] else ""))
        else:
            print(f"W3 {label} / W3 default: n/a (a run failed or was skipped)")

if __name__ == "__main__":
    main()
