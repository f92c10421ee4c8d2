"""Rows of evidence sets between Python and the native batch: a DataFrame or
a list of dicts turned into a matrix of state codes (a column per observed
variable; a code is a state, -1 nothing observed, -2 - k the k-th
likelihood), and the answers' arrays turned back into a DataFrame or dicts
with the command line's columns. Each distinct value of a column is looked
up once, so a large frame costs little more than its codes."""

import math
import numbers

import numpy

UNOBSERVED = -1


def _unobserved(value):
    return value is None or (isinstance(value, float) and math.isnan(value))


class _ColumnCoder:
    """Codes of one column's values, each distinct value looked up once."""

    def __init__(self, network, variable, likelihoods):
        self.network = network
        self.variable = variable
        self.states = len(network.states(variable))
        self.likelihoods = likelihoods
        self.known = {}

    def code(self, value):
        if _unobserved(value):
            return UNOBSERVED
        try:
            return self.known[value]
        except TypeError:  # a list of weights: not hashable, never cached
            return self._look_up(value)
        except KeyError:
            code = self.known[value] = self._look_up(value)
            return code

    def _look_up(self, value):
        native = self.network._native
        if isinstance(value, str):
            return native.state(self.variable, value)
        if isinstance(value, numbers.Integral) and not isinstance(value, bool):
            return self._index(int(value))
        if isinstance(value, numbers.Real) and float(value).is_integer():
            return self._index(int(value))
        if isinstance(value, dict):
            weights = [0.0] * self.states
            for state, weight in value.items():
                index = native.state(self.variable, state) if isinstance(state, str) else self._index(int(state))
                weights[index] = float(weight)
            return self._likelihood(weights)
        if isinstance(value, (list, tuple, numpy.ndarray)):
            return self._likelihood([float(weight) for weight in value])
        raise TypeError(f"is {type(value).__name__}: a state (str or int) or weights per state (a list or a dict)")

    def _index(self, index):
        if not 0 <= index < self.states:
            raise _refusal(f"variable '{self.network._names[self.variable]}' has no state {index} "
                           f"(its states are 0..{self.states - 1})")
        return index

    def _likelihood(self, weights):
        self.likelihoods.append(weights)
        return -2 - (len(self.likelihoods) - 1)


def _refusal(message):
    error = ValueError("zorbin: " + message)
    error.status = 3
    return error


def _columns_of(rows):
    """The columns' names, their values, and the index (None for a list of dicts)."""
    if hasattr(rows, "columns") and hasattr(rows, "index"):
        return list(rows.columns), [rows[column] for column in rows.columns], rows.index
    rows = list(rows)
    names = {}
    for row in rows:
        for name in row:
            names.setdefault(name, None)
    return list(names), [[row.get(name) for row in rows] for name in names], None


def _codes_of(coder, values):
    if hasattr(values, "factorize"):  # a pandas column: its distinct values looked up once each
        try:
            codes, distinct = values.factorize()
        except TypeError:  # lists of weights
            pass
        else:
            table = numpy.array([coder.code(value) for value in distinct] + [UNOBSERVED], dtype=numpy.int32)
            return table[codes]
    return numpy.array([coder.code(value) for value in values], dtype=numpy.int32)


def encode_rows(network, rows):
    """The observed variables' indexes, the codes (a row per evidence set),
    the likelihoods the codes point at, and the index of the rows."""
    names, columns, index = _columns_of(rows)
    variables, likelihoods, codes = [], [], []
    for name, values in zip(names, columns):
        variable = network._native.index(name)
        coder = _ColumnCoder(network, variable, likelihoods)
        try:
            codes.append(_codes_of(coder, values))
        except (ValueError, TypeError) as fault:
            raise _cell_fault(fault, name, values, coder) from None
        variables.append(variable)
    count = len(index) if index is not None else len(columns[0]) if columns else len(rows)
    matrix = numpy.column_stack(codes) if codes else numpy.empty((count, 0), dtype=numpy.int32)
    return variables, numpy.ascontiguousarray(matrix, dtype=numpy.int32), likelihoods, index


def _cell_fault(fault, name, values, coder):
    """The fault of a column's value, naming the first row that holds it."""
    message = str(fault)
    for position, value in enumerate(values):
        try:
            coder.code(value)
        except (ValueError, TypeError):
            break
    else:
        position = 0
    detail = message[len("zorbin: "):] if message.startswith("zorbin: ") else message
    kind = TypeError if isinstance(fault, TypeError) else ValueError
    error = kind(f"zorbin: row {position + 1}, column '{name}': {detail}")
    error.status = getattr(fault, "status", 3)
    return error


def answer_frame(columns, index, probability, log10_probability, marginals):
    import pandas
    data = {"row": numpy.arange(1, len(probability) + 1), "pr": probability, "log10_pr": log10_probability}
    data.update(zip(columns[3:], marginals.T))
    return pandas.DataFrame(data, index=index, columns=columns)


def answer_dicts(columns, probability, log10_probability, marginals):
    answers = []
    for row, (pr, log10_pr, marginal) in enumerate(zip(probability.tolist(), log10_probability.tolist(),
                                                       marginals.tolist())):
        answer = {"row": row + 1, "pr": pr, "log10_pr": log10_pr}
        answer.update(zip(columns[3:], marginal))
        answers.append(answer)
    return answers
