"""The README's Python example, step by step as in a notebook: read alarm,
ask a marginal, answer a small DataFrame of patients in one batch, and draw
one posterior as a bar chart (examples/alarm-posterior.png). Run it with
Debian's interpreter after scripts/build.sh:

    /usr/bin/python3 examples/alarm_posterior.py

alarm comes from the folder `shared` beside the repository, or the one
ZORBIN_SHARED names.
"""

import os
import pathlib

import matplotlib
import pandas

import zorbin

matplotlib.use("Agg")  # a file, no window
import matplotlib.pyplot as pyplot  # noqa: E402

here = pathlib.Path(__file__).resolve().parent
shared = pathlib.Path(os.environ.get("ZORBIN_SHARED", here.parent.parent / "shared"))
net = zorbin.read(shared / "networks" / "formats" / "alarm.bif.gz")

# One question: how likely is each state of LVFAILURE, for a patient with low blood pressure?
posterior = net.marginals(evidence={"BP": "LOW"}, variables=["LVFAILURE"])
print(posterior)

# Many patients: a model prepared once, then one row each.
model = net.prepare(query="mar", variables=["LVFAILURE"], observed=["BP", "HR", "CVP"])
patients = pandas.DataFrame({"BP": ["LOW", "NORMAL", "HIGH", None], "HR": ["HIGH", None, "LOW", "NORMAL"],
                             "CVP": [None, "HIGH", "LOW", "LOW"]})
answers = model.batch(patients)
print(answers[["pr", "LVFAILURE=TRUE"]])

# The first answer drawn: P(LVFAILURE | BP = LOW), and per patient.
figure, (left, right) = pyplot.subplots(1, 2, figsize=(9, 3.2))
states = posterior["LVFAILURE"]
left.bar(list(states), list(states.values()), color=["#c44e52", "#4c72b0"])
left.set_title("P(LVFAILURE | BP = LOW)")
left.set_ylim(0, 1)
right.bar([f"patient {k + 1}" for k in range(len(answers))], answers["LVFAILURE=TRUE"], color="#c44e52")
right.set_title("P(LVFAILURE = TRUE | each patient's evidence)")
right.set_ylim(0, 1)
figure.tight_layout()
figure.savefig(here / "alarm-posterior.png", dpi=80)
