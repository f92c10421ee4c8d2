"""Runs commands under a time limit and counts a weighted CNF with SharpSAT-TD, shared by the benchmarks
that count what zorbin writes (counts.py, pr.py).

The counter is the one `scripts/count.sh --build` builds; it starts its tree decomposer from its own
folder, so it runs there. Its count may hold any exponent (1.9e+606), so it is read as a decimal and
only its logarithm becomes a float.
"""
import math
import os
import shutil
import signal
import subprocess
import tempfile
import time
from decimal import Decimal, InvalidOperation, localcontext

COUNTER_ARGUMENTS = ["-WE", "-decot", "1", "-decow", "100", "-cs", "3500"]
# The counter's known fault (not the CNF's): an abort while reading its tree decomposition.
COUNTER_FAULT_MARKS = ("std::invalid_argument", "stoi")
COUNTER_ATTEMPTS = 3


class Outcome:
    """One step of a run (translation or count): its wall time and how it ended."""

    def __init__(self, seconds, status, output, timed_out):
        self.seconds, self.status, self.output, self.timed_out = seconds, status, output, timed_out


def query_tools(folder):
    """The options that point `zorbin -query` at the counter and the compiler built in `folder`."""
    return ["-counter", os.path.join(folder, "sharpSAT"), "-compiler", os.path.join(folder, "sharpSAT-ddnnf")]


def run_limited(argv, limit, cwd=None):
    """Runs argv in a session of its own, killed as a group (by its own id) after `limit` seconds or
    when the script is interrupted, so that a helper it started (the counter's tree decomposer) goes
    with it."""
    start = time.perf_counter()
    with tempfile.TemporaryFile() as output:
        process = subprocess.Popen(argv, cwd=cwd, stdout=output, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
        timed_out = False
        try:
            process.wait(timeout=max(limit, 0))
            seconds = time.perf_counter() - start
        except subprocess.TimeoutExpired:
            timed_out = True
            seconds = time.perf_counter() - start
            kill_group(process)
        except BaseException:  # interrupted: the group would outlive the script
            kill_group(process)
            raise
        output.seek(0)
        return Outcome(seconds, process.returncode, output.read().decode(errors="replace"), timed_out)


def kill_group(process, grace=5):
    """SIGTERM first, which zorbin answers by removing its temporary files and folders and killing
    the counter it started; SIGKILL to the group after `grace` seconds, or at once for a group that
    does not end: nothing cleans up after SIGKILL, and each killed run would leave its folder in
    the temporary directory."""
    for sent in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sent)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=grace if sent == signal.SIGTERM else None)
            break
        except subprocess.TimeoutExpired:
            continue
    try:  # what the group's leader left running in the group
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def log10_of_count(counter_output):
    """log10 of the count the counter printed, or None when it printed none; -inf for a count of 0."""
    for line in counter_output.splitlines():
        if line.startswith("s UNSATISFIABLE"):
            return -math.inf
        if line.startswith("c s exact"):
            try:
                value = Decimal(line.split()[-1])
            except InvalidOperation:
                return None
            if value <= 0:
                return -math.inf if value == 0 else None
            with localcontext() as context:
                context.prec = 40
                return float(value.log10())
    return None


class Count:
    """The counter's last run on one CNF (`outcome`), how many runs it took, and log10 of the count."""

    def __init__(self, outcome, attempts):
        self.outcome, self.attempts = outcome, attempts
        self.log10 = None
        if not outcome.timed_out and outcome.status == 0:
            self.log10 = log10_of_count(outcome.output)

    def fault(self):
        """Whether the run ended in the counter's known abort."""
        return self.outcome.status != 0 and any(mark in self.outcome.output for mark in COUNTER_FAULT_MARKS)

    def failure(self):
        """Why there is no count ("" when there is one): timeout, the known abort, another failure."""
        if self.outcome.timed_out:
            return "timeout"
        if self.fault():
            return f"counter abort (stoi) x{self.attempts}"
        if self.outcome.status != 0:
            return f"counter failed ({self.outcome.status})"
        if self.log10 is None:
            return "counter printed no count"
        return ""


def count(counter, cnf, work, limit, deadline=None):
    """Counts `cnf` with the counter in folder `counter`, each run limited to `limit` seconds and all of them
    to the time.time() `deadline` when given. The known abort comes from the tree decomposer, given one
    second of wall clock, which on a loaded machine may write no decomposition: the count is then tried
    again, COUNTER_ATTEMPTS times at most."""
    scratch = tempfile.mkdtemp(prefix="counter-", dir=os.path.abspath(work))
    try:
        attempts = 0
        while True:
            attempts += 1
            left = limit if deadline is None else min(limit, deadline - time.time())
            result = Count(run_limited([os.path.join(counter, "sharpSAT")] + COUNTER_ARGUMENTS
                                       + ["-tmpdir", scratch, os.path.abspath(cnf)], left, cwd=counter), attempts)
            if not result.fault() or attempts == COUNTER_ATTEMPTS or (deadline and deadline - time.time() < 1):
                return result
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
