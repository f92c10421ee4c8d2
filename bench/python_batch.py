"""Times zorbin's Python module on a batch: the rows of a CSV as a pandas
DataFrame answered by Model.batch, for bench/batch.py to set against the
command line's -evid-rows on the same rows. Run by Debian's interpreter with
the module on PYTHONPATH; prints the seconds of reading the network,
preparing it and answering (the DataFrame is loaded before the clock
starts, and the answers stay in memory), then checks the answers against
the command line's CSV (P(e) and marginals within 1e-9) and exits with
status 1 if one differs."""

import argparse
import sys
import time

import numpy
import pandas

import zorbin

parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
parser.add_argument("--network", required=True)
parser.add_argument("--rows", required=True, help="the CSV of evidence sets")
parser.add_argument("--answers", required=True, help="the command line's answers to them, as CSV")
parser.add_argument("--query", required=True, choices=["pr", "mar"])
parser.add_argument("--threads", type=int, required=True)
args = parser.parse_args()

# Every cell a string, an empty one unobserved: as -evid-rows reads the quoted states the bench writes.
rows = pandas.read_csv(args.rows, dtype=str, keep_default_na=False, na_values=[""])
start = time.perf_counter()
model = zorbin.read(args.network).prepare(args.query, observed=list(rows.columns))
answers = model.batch(rows, threads=args.threads)
print(f"{time.perf_counter() - start:.3f}")

expected = pandas.read_csv(args.answers, keep_default_na=False, na_values=[""])
if list(expected.columns) != list(answers.columns):
    sys.exit(f"the columns differ from the command line's: {list(answers.columns)[:5]}...")
ratio = numpy.abs(10 ** (answers["log10_pr"].to_numpy() - expected["log10_pr"].to_numpy()) - 1)
difference = numpy.nanmax(numpy.abs(answers.iloc[:, 3:].to_numpy() - expected.iloc[:, 3:].to_numpy()),
                          initial=0.0)
if ratio.max() > 1e-9 or difference > 1e-9:
    sys.exit(f"answers differ from the command line's: P(e) by {ratio.max():.3g}, marginals by {difference:.3g}")
