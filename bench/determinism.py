"""What the benchmarks of the 2014 instances tell of determinism, shared by pr.py and mar.py: the share of
zero entries in a network's tables as read, the values that zorbin's report says the tables' zeros
ruled out before elimination, and the engine's path."""
import gzip
import re


def zero_share(path):
    """The share of the entries of the tables of the UAI network at `path` (plain or gzip) that are 0."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt") as f:
        words = f.read().split()
    variables = int(words[1])
    tables = int(words[2 + variables])
    at = 3 + variables
    for _ in range(tables):  # the scopes: their sizes, then their variables
        at += 1 + int(words[at])
    entries = zeros = 0
    for _ in range(tables):
        count = int(words[at])
        entries += count
        zeros += sum(float(word) == 0.0 for word in words[at + 1:at + 1 + count])
        at += 1 + count
    return zeros / entries if entries else 0.0


def ruled_out(output):
    """(values ruled out, values, variables left with one value and conditioned on) from zorbin's report,
    or None where the report says nothing of them."""
    values = re.search(r"^c Values ruled out: (\d+) of (\d+)", output, re.M)
    if not values:
        return None
    single = re.search(r"^c Variables left with one value, conditioned on: (\d+)", output, re.M)
    return int(values.group(1)), int(values.group(2)), int(single.group(1)) if single else 0


def ruled_out_text(found):
    return "" if found is None else f"ruled out {found[0]} of {found[1]} values, {found[2]} single"


def engine_path(output):
    """The engine zorbin's report names, "conditioning" where elimination summed the branches of a cutset,
    "sparse" where it summed tables of their non-zero entries; "" where it names none."""
    match = re.search(r"^c Answered by: (\S+)", output, re.M)
    engine = match.group(1) if match else ""
    if engine == "elimination" and re.search(r"^c Conditioned: yes", output, re.M):
        return "conditioning"
    if engine == "elimination" and re.search(r"^c Sparse: yes", output, re.M):
        return "sparse"
    return engine
