"""A data set's rows answered over a Dask cluster.

    import dask.dataframe, zorbin.dask
    rows = dask.dataframe.read_csv("patients-*.csv")
    answers = zorbin.dask.batch(rows, "alarm.bif", query="mar", variables=["BP"]).compute()

Each partition is answered by a model prepared for the question; a worker
process prepares it once, on the first partition it is given, and keeps it
for the rest (and for later calls that ask the same question of the same
network). What travels to the workers is the network's path or its bytes and
the question, never a model: native objects do not pickle, and a model is
cheaper to prepare again than to ship.
"""

import functools
import hashlib
import os

import zorbin

__all__ = ["batch"]


def _network_source(network, format):
    """("path", path, format) or ("bytes", data, format) for a path, bytes or a zorbin.Network."""
    if isinstance(network, zorbin.Network):
        return network._source
    if isinstance(network, (bytes, bytearray, memoryview)):
        return ("bytes", bytes(network), format)
    if isinstance(network, (str, os.PathLike)):
        return ("path", os.path.abspath(os.fspath(network)), format)
    raise TypeError(f"zorbin.dask.batch: the network is a path, bytes or a zorbin.Network, "
                    f"not {type(network).__name__}")


class _Question:
    """What a worker needs to prepare the model: hashable, so that a worker
    finds the model it already has; the bytes enter the key by their digest."""

    def __init__(self, source, query, variables, observed, options):
        self.source = source
        self.query = query
        self.variables = variables
        self.observed = observed
        self.options = options
        kind, what, format = source
        identity = hashlib.sha256(what).hexdigest() if kind == "bytes" else what
        self.key = (kind, identity, format, query, variables, observed, options)

    def __hash__(self):
        return hash(self.key)

    def __eq__(self, other):
        return isinstance(other, _Question) and self.key == other.key


@functools.lru_cache(maxsize=8)
def _prepared(question):
    """The model for `question`, prepared once per process (a worker's)."""
    kind, what, format = question.source
    network = zorbin.read(what, format) if kind == "path" else zorbin.read_string(what, format)
    return network.prepare(question.query, _listed(question.variables), _listed(question.observed),
                           **dict(question.options))


def _listed(names):
    return None if names is None else list(names)


def _answer_partition(rows, question, threads):
    return _prepared(question).batch(rows, threads=threads).drop(columns="row")


def batch(frame, network, query="mar", variables=None, *, format=None, threads=None, engine="auto", counter=None,
          compiler=None, table_limit=None):
    """The answers to the evidence sets of the Dask DataFrame `frame`, as a
    Dask DataFrame: per input row (same index), P(e), its log10 and for
    marginals a column per variable and state, as Model.batch gives them
    but for the row number, which a partition does not know (the index
    tells the rows apart). `network` is a path (every worker must see it),
    bytes, or a zorbin.Network read from either; its variables observed are
    the frame's columns. Other arguments are Network.prepare's, and
    `threads` each worker's per partition (every core by default)."""
    source = _network_source(network, format)
    observed = tuple(frame.columns)
    question = _Question(source, query, None if variables is None else tuple(
        [variables] if isinstance(variables, (str, int)) else variables), observed,
        (("engine", engine), ("counter", counter), ("compiler", compiler), ("table_limit", table_limit)))
    return frame.map_partitions(_answer_partition, question, threads, meta=_answer_columns(question))


def _answer_columns(question):
    """An empty frame with the answers' columns, from the network read here
    (which also checks the names before any worker is asked)."""
    import pandas
    kind, what, format = question.source
    network = zorbin.read(what, format) if kind == "path" else zorbin.read_string(what, format)
    columns = ["pr", "log10_pr"]
    if question.query == "mar":
        columns += network._marginal_columns(_listed(question.variables))
    return pandas.DataFrame({column: pandas.Series(dtype="float64") for column in columns})
