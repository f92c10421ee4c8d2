"""Draws a cactus plot, shared by pr.py and mar.py: per line, the instances it answered rightly sorted by
time, so that the line at x = n stands at the time within which it answered n of them.

The SVG is drawn with matplotlib. When the interpreter running the benchmark lacks it (a python3 of its
own ahead of Debian's on PATH), this file runs again under Debian's, the data on standard input, since
that is where scripts/install-deps.sh puts python3-matplotlib.
"""
import json
import os
import subprocess
import sys

SYSTEM_PYTHON = "/usr/bin/python3"
MISSING = "matplotlib is not installed (Debian: python3-matplotlib)"
NO_MATPLOTLIB = 3  # the status of this file run without matplotlib


def draw(path, lines, budget, total, title, note):
    import matplotlib
    matplotlib.use("svg")
    from matplotlib.figure import Figure

    # Text as text and fixed ids: an SVG that a rerun with the same times reproduces, and a diff can read.
    matplotlib.rcParams.update({"svg.fonttype": "none", "svg.hashsalt": "cactus"})
    figure = Figure(figsize=(8, 5.5))
    axes = figure.add_subplot()
    fastest = min((s for line in lines for s in line[1]), default=budget)
    # Times under 10 ms are drawn at 10 ms: they would stretch the log axis over empty decades.
    floor = max(min(fastest, budget), 0.01)
    markers = "os^vD<>p*hx+"
    for number, (label, seconds, *after) in enumerate(lines):
        # The n-th fastest time at x = n, whence the line rises to the next: below it, n were answered.
        times = sorted(max(s, floor) for s in seconds)
        axes.plot(range(1, len(times) + 1), times, drawstyle="steps-pre", marker=markers[number % len(markers)],
                  markersize=3, linewidth=1.2, label=" ".join([f"{label}: {len(seconds)}"] + after))
    axes.axhline(budget, color="grey", linestyle="--", linewidth=0.8)
    axes.text(max(total, 1), budget, f"budget {budget:g} s ", va="bottom", ha="right", color="grey", fontsize=8)
    axes.set_yscale("log")
    axes.set_ylim(floor / 1.5, budget * 1.6)
    axes.set_xlim(0, max(total, 1))
    axes.set_xlabel(f"instances answered correctly (of {total})")
    axes.set_ylabel("wall seconds per instance")
    axes.grid(True, which="major", linewidth=0.4, alpha=0.5)
    axes.set_title(title, fontsize=10)
    axes.xaxis.get_major_locator().set_params(integer=True)
    axes.legend(loc="best", fontsize=7, title="option set: correct answers", title_fontsize=7)
    if note:
        figure.text(0.01, 0.01, note, fontsize=7, color="dimgrey", ha="left", va="bottom", wrap=True)
    figure.tight_layout(rect=(0, 0.05 if note else 0, 1, 1))
    figure.savefig(path, format="svg", metadata={"Date": None})


def write(path, lines, budget, total, title="", note=""):
    """Writes the plot of `lines`, (label, [seconds of each rightly answered instance]) and optionally a note
    that follows their number in the legend, to `path`. Returns None once written, else why not: the
    benchmark's tables stand without it."""
    data = {"path": path, "lines": lines, "budget": budget, "total": total, "title": title, "note": note}
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        if os.path.realpath(sys.executable) == os.path.realpath(SYSTEM_PYTHON) or not os.path.exists(SYSTEM_PYTHON):
            return MISSING
        done = subprocess.run([SYSTEM_PYTHON, os.path.abspath(__file__)], input=json.dumps(data), text=True,
                              capture_output=True)
        if done.returncode == NO_MATPLOTLIB:
            return MISSING
        if done.returncode != 0:
            lines = done.stderr.strip().splitlines() or [f"status {done.returncode}"]
            return f"{SYSTEM_PYTHON} could not draw it: {lines[-1]}"
        return None
    try:
        draw(**data)
    except Exception as error:  # a plot that fails must not cost the tables or the exit status
        return f"{type(error).__name__}: {error}"
    return None


if __name__ == "__main__":
    # Drawing for an interpreter without matplotlib.
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        sys.exit(NO_MATPLOTLIB)
    draw(**json.loads(sys.stdin.read()))
