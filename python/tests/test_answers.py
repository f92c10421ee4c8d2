"""The module's answers against enumeration of the tables and against the
command line, in every format read; evidence hard and soft; the batch
against single questions; and every fault as the exception it should be."""

import itertools
import math
import os
import shutil
import subprocess

import numpy
import pandas
import pytest

import zorbin
from conftest import NETWORKS, SPRINKLER

# The network of networks/crw.*: C; R given C; W given C and R.
STATES = {"C": ["c0", "c1"], "R": ["r0", "r1", "r2"], "W": ["w0", "w1"]}
P_C = [0.4, 0.6]
P_R = [[0.1, 0.2, 0.7], [0.5, 0.3, 0.2]]
P_W = [[[0.9, 0.1], [0.8, 0.2], [0.7, 0.3]], [[0.6, 0.4], [0.5, 0.5], [0.4, 0.6]]]
FILES = ["crw.uai", "crw.bif", "crw.bif.gz", "crw.net", "crw.xmlbif", "crw.dsl", "crw.xdsl"]


def enumerate_answer(likelihood):
    """P(e) and the marginals by summing every joint state, `likelihood`
    giving each variable's weight per state."""
    total, joint = 0.0, {name: [0.0] * len(states) for name, states in STATES.items()}
    for c, r, w in itertools.product(range(2), range(3), range(2)):
        weight = P_C[c] * P_R[c][r] * P_W[c][r][w]
        for name, state in zip("CRW", (c, r, w)):
            weight *= likelihood.get(name, [1.0] * len(STATES[name]))[state]
        total += weight
        for name, state in zip("CRW", (c, r, w)):
            joint[name][state] += weight
    return total, {name: [value / total for value in values] for name, values in joint.items()}


# Evidence by names, and the likelihood it means.
EVIDENCE = [
    ({}, {}),
    ({"W": "w1"}, {"W": [0, 1]}),
    ({"R": "r2", "W": "w0"}, {"R": [0, 0, 1], "W": [1, 0]}),
    ({"C": 1, "W": None}, {"C": [0, 1]}),
    ({"R": [0.2, 0.5, 1.0]}, {"R": [0.2, 0.5, 1.0]}),
    ({"R": {"r1": 3.0}, "W": "w1"}, {"R": [0, 3.0, 0], "W": [0, 1]}),
]


def named(network, evidence):
    """`evidence` in the variables' and states' names of `network` (indexes for UAI)."""
    indexed = network.variables == ["0", "1", "2"]
    result = {}
    for name, value in evidence.items():
        key = str("CRW".index(name)) if indexed else name
        if isinstance(value, str) and indexed:
            value = STATES[name].index(value)
        elif isinstance(value, dict) and indexed:
            value = {STATES[name].index(state): weight for state, weight in value.items()}
        result[key] = value
    return result


@pytest.mark.parametrize("file", FILES)
@pytest.mark.parametrize("engine", ["auto", "elimination"])
def test_every_format_answers_as_enumeration(file, engine):
    network = zorbin.read(NETWORKS / file)
    indexed = file.endswith(".uai")
    assert network.variables == (["0", "1", "2"] if indexed else ["C", "R", "W"])
    for evidence, likelihood in EVIDENCE:
        given = named(network, evidence)
        total, marginals = enumerate_answer(likelihood)
        assert network.pr(given, engine=engine) == pytest.approx(total, rel=1e-12)
        assert network.pr(given, log10=True, engine=engine) == pytest.approx(math.log10(total), abs=1e-12)
        found = network.marginals(given, engine=engine)
        assert list(found) == network.variables
        for name, variable in zip("CRW", network.variables):
            assert list(found[variable].values()) == pytest.approx(marginals[name], abs=1e-12)


def joint(c, r, w):
    return P_C[c] * P_R[c][r] * P_W[c][r][w]


@pytest.mark.parametrize("engine", ["auto", "elimination", "solver"])
def test_explanations_are_the_most_probable_by_enumeration(engine):
    if engine == "solver" and shutil.which("toulbar2") is None:
        pytest.skip("no toulbar2 on the PATH: the solver's explanation is not checked")
    network = zorbin.read(NETWORKS / "crw.bif")
    for w in range(2):
        # The MPE of every variable given W = w, and its P(x, e).
        best = max(itertools.product(range(2), range(3)), key=lambda cr: joint(cr[0], cr[1], w))
        explanation, probability = network.mpe({"W": STATES["W"][w]}, engine=engine)
        assert explanation == {"C": STATES["C"][best[0]], "R": STATES["R"][best[1]], "W": STATES["W"][w]}
        assert probability == pytest.approx(joint(best[0], best[1], w), rel=1e-12)
    if engine == "solver":
        return
    # Marginal MAP of R, then C, given W = w1: C and R maximised together, nothing summed; of R alone, C summed out.
    by_r = [sum(joint(c, r, 1) for c in range(2)) for r in range(3)]
    explanation, probability = network.map("R", {"W": "w1"}, engine=engine)
    assert explanation == {"R": STATES["R"][by_r.index(max(by_r))]}
    assert probability == pytest.approx(max(by_r), rel=1e-12)
    explanation, _ = network.map(["R", "C"], {"W": "w1"}, engine=engine)
    assert list(explanation) == ["R", "C"]


def test_text_and_bytes_read_as_the_file():
    text = (NETWORKS / "crw.bif").read_text()
    for network in [zorbin.read_string(text), zorbin.read_string((NETWORKS / "crw.bif.gz").read_bytes(), "bif"),
                    zorbin.read_string((NETWORKS / "crw.net").read_text(), format="net")]:
        assert network.states("R") == STATES["R"]
        assert network.pr({"W": "w1"}) == pytest.approx(enumerate_answer({"W": [0, 1]})[0], rel=1e-12)


def result_file_values(path):
    """The numbers of a UAI result file (PR: log10 P(e); MAR: per variable its
    count of states, then their probabilities)."""
    lines = open(path).read().split()
    return lines[0], [float(token) for token in lines[1:]]


def test_answers_equal_the_command_lines_result_files(binary, tmp_path):
    network = zorbin.read(SPRINKLER)
    for evidence in [{"WetGrass": "yes"}, {"Rain": "no", "Sprinkler": "on"}, {}]:
        observe = ["-observe", ",".join(f"{name}={state}" for name, state in evidence.items())] if evidence else []
        for query in ["pr", "mar"]:
            out = tmp_path / f"answer.{query}"
            subprocess.run([binary, "-q", "-i", str(SPRINKLER), *observe, "-query", query, "-o", str(out)],
                           check=True, stdout=subprocess.DEVNULL)
            kind, values = result_file_values(out)
            if query == "pr":
                assert kind == "PR"
                assert network.pr(evidence, log10=True) == pytest.approx(values[0], abs=1e-14)
                continue
            assert kind == "MAR"
            expected, position = [], 1
            for variable in network.variables:
                count = int(values[position])
                expected += values[position + 1:position + 1 + count]
                position += count + 1
            found = network.marginals(evidence)
            assert [p for variable in found.values() for p in variable.values()] == pytest.approx(expected, abs=1e-15)


def random_rows(network, count, seed):
    """Evidence sets of `network`: each variable unobserved, observed or weighed."""
    generator = numpy.random.default_rng(seed)
    rows = []
    for _ in range(count):
        row = {}
        for variable in network.variables:
            states = network.states(variable)
            kind = generator.integers(4)
            if kind == 1:
                row[variable] = states[generator.integers(len(states))]
            elif kind == 2:
                row[variable] = list(generator.random(len(states)))
            else:
                row[variable] = None
        rows.append(row)
    return rows


@pytest.mark.parametrize("threads", [1, 3])
def test_a_batch_answers_each_row_as_a_single_question(threads):
    network = zorbin.read(NETWORKS / "crw.bif")
    rows = random_rows(network, 60, seed=threads)
    rows.append({"C": "c0", "R": "r0", "W": "w1"})
    rows.append({"C": [0.0, 0.0]})  # probability 0
    for query in ["pr", "mar"]:
        model = network.prepare(query, variables=["R", "W"] if query == "mar" else None)
        frame = model.batch(pandas.DataFrame(rows, index=[f"r{k}" for k in range(len(rows))]), threads=threads)
        dicts = model.batch(rows, threads=threads)
        assert list(frame.columns) == model.columns
        assert list(frame.index) == [f"r{k}" for k in range(len(rows))]
        assert list(frame["row"]) == list(range(1, len(rows) + 1))
        for position, row in enumerate(rows):
            probability = network.pr(row)
            assert frame["pr"].iloc[position] == pytest.approx(probability, rel=1e-12, abs=1e-300)
            assert dicts[position]["pr"] == frame["pr"].iloc[position]
            if query == "pr":
                continue
            if probability == 0:
                assert frame.iloc[position, 3:].isna().all()
                continue
            single = network.marginals(row, variables=["R", "W"])
            expected = [p for variable in single.values() for p in variable.values()]
            assert list(frame.iloc[position, 3:]) == pytest.approx(expected, abs=1e-12)


def test_the_batch_writes_the_command_lines_csv(binary, tmp_path):
    network = zorbin.read(SPRINKLER)
    rows = pandas.DataFrame({"WetGrass": ["yes", None, "no", "yes"], "Cloudy": [None, "yes", "no", "no"]})
    rows.to_csv(tmp_path / "rows.csv", index=False)
    out = tmp_path / "answers.csv"
    subprocess.run([binary, "-q", "-i", str(SPRINKLER), "-query", "mar:Rain,Sprinkler", "-evid-rows",
                    str(tmp_path / "rows.csv"), "-o", str(out)], check=True, stdout=subprocess.DEVNULL)
    expected = pandas.read_csv(out)
    found = network.prepare("mar", variables=["Rain", "Sprinkler"], observed=["WetGrass", "Cloudy"]).batch(rows)
    assert list(found.columns) == list(expected.columns)
    pandas.testing.assert_frame_equal(found, expected, check_exact=False, rtol=1e-15, check_dtype=False)


def raised(call):
    try:
        call()
    except Exception as error:  # the kind is what is checked
        return error
    return None


def test_every_fault_is_its_exception_with_the_message():
    network = zorbin.read(SPRINKLER)
    model = network.prepare("mar", observed=["Rain"])
    cases = [
        (lambda: zorbin.read("/nonexistent/net.bif"), OSError, 1, "cannot open '/nonexistent/net.bif'"),
        (lambda: zorbin.read_string("BAYES\n2\n2 x\n"), ValueError, 3, "<text>:3:"),
        (lambda: zorbin.read(SPRINKLER, format="dne"), ValueError, 2, "unknown network format"),
        (lambda: network.pr({"Rain": "maybe"}), ValueError, 3, "its states are 'no', 'yes'"),
        (lambda: network.pr({"Fog": "yes"}), ValueError, 3, "'Fog'"),
        (lambda: network.pr({"Rain": [1.0]}), ValueError, 3, "1 weights for 2 states"),
        (lambda: network.pr({"Rain": object()}), TypeError, None, "a state (str or int) or weights"),
        (lambda: network.marginals({"Sprinkler": "off", "Rain": "no", "WetGrass": "yes"}), ValueError, 3,
         "has probability 0"),
        (lambda: model.marginals({"Rain": [0.0, 0.0]}), ValueError, None, "has probability 0"),
        (lambda: network.pr(engine="fast"), ValueError, 3, "unknown engine 'fast'"),
        (lambda: network.prepare("mpe"), ValueError, 3, "unknown query 'mpe'"),
        (lambda: network.marginals(engine="circuit", compiler="/nonexistent/compiler"), RuntimeError, 5, "compiler"),
        (lambda: model.pr({"WetGrass": "yes"}), ValueError, 3, "not prepared to observe"),
        (lambda: model.batch(pandas.DataFrame({"Rain": ["no", "yes", "dry"]})), ValueError, 3,
         "row 3, column 'Rain': PARSE ERROR! Variable 'Rain' has no state 'dry'"),
        (lambda: model.batch([{"Rain": 5}]), ValueError, 3, "row 1, column 'Rain'"),
        (lambda: network.mpe({"Sprinkler": "off", "Rain": "no", "WetGrass": "yes"}), ValueError, 3,
         "has probability 0"),
        (lambda: network.mpe({"Rain": [0.5, 0.5]}), ValueError, 3, "observed states only"),
        (lambda: network.map("Rain", engine="solver"), ValueError, 2, "most probable explanation only"),
    ]
    for call, kind, status, message in cases:
        error = raised(call)
        assert isinstance(error, kind), (message, error)
        assert message in str(error)
        if status is not None:
            assert error.status == status


def slow_counter(tmp_path):
    """A counter that would count for a minute."""
    path = tmp_path / "slow-counter"
    path.write_text("#!/bin/sh\nsleep 60\n")
    path.chmod(0o755)
    return path


@pytest.mark.parametrize("call", ["batch", "counter"])
def test_ctrl_c_stops_a_long_call(call, tmp_path):
    import signal
    import threading
    import time
    network = zorbin.read(SPRINKLER)
    if call == "batch":
        model = network.prepare("mar", observed=["WetGrass"])
        rows = pandas.DataFrame({"WetGrass": ["yes", "no"] * 500_000})  # about ten seconds, whole
        work = lambda: model.batch(rows, threads=1)  # noqa: E731
    else:
        work = lambda: network.pr(engine="counter", counter=slow_counter(tmp_path))  # noqa: E731
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    start = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        work()
        time.sleep(5)  # a call that ended first: the signal still comes, and the check fails below
    timer.cancel()
    assert time.monotonic() - start < 2.0
