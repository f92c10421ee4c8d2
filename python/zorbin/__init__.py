"""zorbin from Python: exact answers from Bayesian and Markov networks.

    import zorbin
    net = zorbin.read("alarm.bif")      # UAI, BIF, NET, XMLBIF, DSL or XDSL, plain or gzip
    net.pr(evidence={"HR": "HIGH"})     # P(evidence); log10=True gives its log10
    net.marginals(evidence={"HR": "HIGH"}, variables=["BP"])   # {"BP": {"LOW": ..., ...}}
    model = net.prepare(query="mar", variables=["BP"], observed=["HR", "CO"])
    model.batch(frame)                  # a DataFrame of evidence sets -> a DataFrame of answers

Evidence is a dict from a variable (its name, or its index) to a state (its
name, or its index), or to a likelihood: weights per state, as a list in the
states' order or a dict from state to weight (a state left out weighs 0).
None or NaN leaves a variable unobserved.

Every answer is the command line's: the same library computes it. Errors
are exceptions carrying the command line's message (with the file, line and
column it concerns) and its exit status as `status`: ValueError for bad
input, OSError for a file that cannot be read, RuntimeError for an engine
that gives no answer.
"""

import os
import shutil

from . import _zorbin

__all__ = ["read", "read_string", "Network", "Model"]


def read(path, format=None):
    """The network in the file at `path`, in `format` ("uai", "bif", "net",
    "xmlbif", "dsl", "xdsl") or, by default, the one its content and name show."""
    path = os.fspath(path)
    return Network(_zorbin.Network.read(path, format or ""), ("path", path, format))


def read_string(text, format=None):
    """The network whose text is `text` (str, or bytes, plain or gzip)."""
    data = text.encode("utf-8") if isinstance(text, str) else bytes(text)
    return Network(_zorbin.Network.read_text(data, format or ""), ("bytes", data, format))


def _tool(given, variable, beside):
    """The counter or compiler to run: the one given, else the library's
    choice ($ZORBIN_COUNTER or $ZORBIN_COMPILER), else the one that
    scripts/count.sh --build put beside the zorbin binary of this build or of
    the path."""
    if given is not None:
        return os.fspath(given)
    if os.environ.get(variable):
        return ""
    binaries = [os.path.join(os.path.dirname(__file__), os.pardir, os.pardir)]
    found = shutil.which("zorbin")
    if found:
        binaries.append(os.path.dirname(os.path.realpath(found)))
    for folder in binaries:
        candidate = os.path.normpath(os.path.join(folder, beside))
        if os.access(candidate, os.X_OK):
            return candidate
    return ""


def _engine_options(engine, counter, compiler, table_limit):
    return (
        engine,
        _tool(counter, "ZORBIN_COUNTER", "counter/sharpSAT"),
        _tool(compiler, "ZORBIN_COMPILER", "counter/sharpSAT-ddnnf"),
        -1 if table_limit is None else int(table_limit),
    )


class Network:
    """A network read once; ask it questions, or prepare it for many."""

    def __init__(self, native, source):
        self._native = native
        # How it was read, so that Dask can ship it to workers as a path or bytes.
        self._source = source
        self._names = native.variables

    @property
    def variables(self):
        """The variables' names, in the network's order (their indexes as
        text for a network that names nothing)."""
        return list(self._names)

    def states(self, variable):
        """The names of `variable`'s states, in their order."""
        return self._native.states(variable)

    def pr(self, evidence=None, *, log10=False, engine="auto", counter=None, compiler=None, table_limit=None):
        """P(evidence), a Markov network's partition function under it, as a
        float; 0.0 where it is below the smallest double, so log10=True gives
        its log10 instead, exact at any magnitude (-inf for 0)."""
        probability, log10_probability, _, _ = self._native.answer(
            "pr", evidence, None, *_engine_options(engine, counter, compiler, table_limit))
        return log10_probability if log10 else probability

    def marginals(self, evidence=None, variables=None, *, engine="auto", counter=None, compiler=None,
                  table_limit=None):
        """{variable: {state: P(state | evidence)}} for `variables` (a name or
        a list; every variable by default), in the order named. Evidence of
        probability 0 leaves them undefined: a ValueError."""
        _, _, _, marginals = self._native.answer(
            "mar", evidence, variables, *_engine_options(engine, counter, compiler, table_limit))
        found = {self._names[index]: dict(zip(self.states(index), marginal))
                 for index, marginal in zip(self._asked(variables), marginals)}
        return {name: found[name] for name in self._named(variables)}

    def mpe(self, evidence=None, *, log10=False, engine="auto", solver=None, table_limit=None):
        """The most probable explanation: ({variable: state} of every
        variable, the observed ones at theirs, P(x, evidence)), by elimination
        or, where it cannot, toulbar2 (`solver`: its path; by default
        $ZORBIN_SOLVER, else toulbar2 on the PATH). log10=True gives the
        probability's log10. Evidence of probability 0 has none: a ValueError."""
        return self._explanation(evidence, None, log10, engine, solver, table_limit)

    def map(self, variables, evidence=None, *, log10=False, engine="auto", table_limit=None):
        """Marginal MAP: ({variable: state} of `variables`, in the order named,
        every other variable summed out, P(q, evidence)), by elimination."""
        return self._explanation(evidence, self._indexes(variables), log10, engine, None, table_limit)

    def _explanation(self, evidence, variables, log10, engine, solver, table_limit):
        indexes, states, probability, log10_probability = self._native.explain(
            evidence, variables, engine, "" if solver is None else os.fspath(solver),
            -1 if table_limit is None else int(table_limit))
        named = {self._names[index]: self.states(index)[state] for index, state in zip(indexes, states)}
        return named, (log10_probability if log10 else probability)

    def prepare(self, query="mar", variables=None, observed=None, *, engine="auto", counter=None, compiler=None,
                table_limit=None):
        """A model prepared once for `query` ("pr" or "mar", of `variables`,
        every one by default), whose evidence may fall on `observed` (every
        variable by default: fewer let more of the network be pruned)."""
        return Model(self, query, variables, observed, _engine_options(engine, counter, compiler, table_limit))

    def _indexes(self, variables):
        """The indexes of `variables` (a name or index, or a list of them), in
        the order given; every variable's, in the network's order, for None."""
        if variables is None:
            return list(range(len(self._names)))
        listed = [variables] if isinstance(variables, (str, int)) else variables
        return [self._native.index(variable) for variable in listed]

    def _asked(self, variables):
        """The indexes of `variables`, each once, in the network's order."""
        return sorted(set(self._indexes(variables)))

    def _marginal_columns(self, variables):
        """The batch's columns of marginals of `variables`: Var=state."""
        return [f"{self._names[index]}={state}" for index in self._asked(variables) for state in self.states(index)]

    def _named(self, variables):
        """The names of `variables`, in the order given (the network's for None)."""
        return [self._names[index] for index in self._indexes(variables)]

    def __repr__(self):
        return f"<zorbin.Network of {len(self._names)} variables>"


class Model:
    """A network prepared for one question, asked it under evidence set after
    evidence set: one at a time (pr, marginals) or as a batch."""

    def __init__(self, network, query, variables, observed, engine_options):
        self.network = network
        self.query = query
        self._native = _zorbin.Model(network._native, query, variables, observed, *engine_options)
        self.variables = [network._names[index] for index in self._native.variables]
        # The answer's columns, as the command line's batch writes them.
        self.columns = ["row", "pr", "log10_pr"] + network._marginal_columns(self._native.variables)

    @property
    def engine(self):
        """The engine that answers: "elimination", "circuit" or "counter"."""
        return self._native.engine

    def pr(self, evidence=None, *, log10=False):
        probability, log10_probability, _, _ = self._native.answer(evidence)
        return log10_probability if log10 else probability

    def marginals(self, evidence=None):
        """{variable: {state: probability}} of the variables prepared for;
        a ValueError where the evidence has probability 0."""
        probability, _, _, marginals = self._native.answer(evidence)
        if probability == 0.0 and not marginals:
            raise ValueError("zorbin: the evidence has probability 0: marginals given it are undefined")
        names = self.network._names
        return {names[index]: dict(zip(self.network.states(index), marginal))
                for index, marginal in zip(self._native.variables, marginals)}

    def batch(self, rows, threads=None):
        """The answers to `rows`, evidence sets as a pandas DataFrame (a
        column per observed variable, named by it; None or NaN unobserved) or
        a list of dicts, on `threads` threads (every core by default). Gives
        a DataFrame with the input's index (a list of dicts for a list): the
        row's number from 1, P(e), its log10, and for marginals a column per
        variable and state, "Var=state", NaN where P(e) is 0."""
        from ._rows import encode_rows, answer_frame, answer_dicts
        columns, codes, likelihoods, index = encode_rows(self.network, rows)
        probability, log10_probability, marginals = self._native.batch(
            codes, columns, likelihoods, 0 if threads is None else int(threads))
        if index is None:
            return answer_dicts(self.columns, probability, log10_probability, marginals)
        return answer_frame(self.columns, index, probability, log10_probability, marginals)

    def __repr__(self):
        return f"<zorbin.Model: {self.query} by {self.engine}>"
