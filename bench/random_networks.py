"""Writes small seeded random networks, some with evidence, for bench/identical.py.

The networks are meant to reach the corners of the translator, not to be realistic: Markov and
Bayesian, domains of 1 to 5 values, scopes of 0 to 4 variables, a few weights repeated within a
table, zeros, negatives in Markov tables, weights near the ends of the range of double, a
variable listed twice in a scope now and then, Bayesian rows that do not sum to 1, and evidence
in each of the three layouts. Now and then a table is one entry short or an observed value lies
outside its domain: such runs must fail alike. The same seed always writes the same bytes, so
two runs of the comparison see the same inputs, and a differing run can be replayed:
    python3 bench/random_networks.py FOLDER --seed SEED --count COUNT
"""
import argparse
import gzip
import os
import random

# Weights a table picks its few values from, so that equal weights group and tiny, huge, exact and
# long decimal values all come up.
MARKOV_WEIGHTS = [
    "0", "1", "2", "0.5", "0.25", "0.1", "0.123456789012345678", "3.75", "7", "123456.789",
    "1e-300", "4.9e-324", "1E-5", "2.5e-30", "1e300", "1.7976931348623157e308",
    "9007199254740993", "-0.5", "-2", "-1e-10", "0.000001", "0.9999999",
]


def markov_network(rng):
    domains = [rng.randint(1, 5) for _ in range(rng.randint(1, 6))]
    tables = []
    for _ in range(rng.randint(1, 6)):
        scope = rng.sample(range(len(domains)), min(rng.randint(0, 4), len(domains)))
        palette = rng.sample(MARKOV_WEIGHTS, rng.randint(1, 4))
        tables.append((scope, lambda size, palette=palette: [rng.choice(palette) for _ in range(size)]))
    return "MARKOV", domains, tables


def bayes_row(rng, size):
    """One conditional distribution: usually summing to 1, now and then not (kept by -prune)."""
    shape = rng.random()
    if shape < 0.2:
        row = ["0"] * size
        row[rng.randrange(size)] = "1"
        return row
    if shape < 0.3:
        return ["%.6f" % (1 / size)] * size
    if shape < 0.37:
        return [rng.choice(["0.3", "0.7", "0.45", "1e-12"]) for _ in range(size)]
    cuts = sorted(rng.randint(0, 1000) for _ in range(size - 1))
    return ["%g" % ((b - a) / 1000) for a, b in zip([0] + cuts, cuts + [1000])]


def bayes_network(rng):
    domains = [rng.randint(1, 5) for _ in range(rng.randint(1, 7))]
    tables = []
    for child in range(len(domains)):
        if rng.random() < 0.05:
            continue  # a variable without a table of its own is never pruned
        parents = rng.sample(range(child), min(rng.randint(0, 3), child))
        rows = lambda size, child=child: sum(
            (bayes_row(rng, domains[child]) for _ in range(size // domains[child])), [])
        tables.append((parents + [child], rows))
    rng.shuffle(tables)
    return "BAYES", domains, tables


def network_text(rng, kind, domains, tables):
    lines = [kind, str(len(domains)), " ".join(map(str, domains)), str(len(tables))]
    scopes = []
    for scope, _ in tables:
        scope = list(scope)
        if len(scope) >= 2 and rng.random() < 0.05:
            scope[0] = scope[-1]
        scopes.append(scope)
        lines.append(" ".join(map(str, [len(scope)] + scope)))
    for scope, (_, entries) in zip(scopes, tables):
        size = 1
        for variable in scope:
            size *= domains[variable]
        lines += ["", str(size), " ".join(entries(size))]
    return "\n".join(lines) + "\n"


def evidence_text(rng, domains):
    observed = rng.sample(range(len(domains)), rng.randint(1, min(3, len(domains))))
    pairs = [(v, rng.randrange(domains[v]) if rng.random() > 0.03 else domains[v]) for v in observed]
    layout = rng.randrange(3)
    if layout == 2:
        return "/* observed */ %d\n" % len(pairs) + "".join("%d %d // v x\n" % p for p in pairs)
    flat = " ".join("%d %d" % p for p in pairs)
    return ("1 " if layout == 1 else "") + "%d %s\n" % (len(pairs), flat)


def write_networks(folder, seed, count):
    """Writes `count` networks into folder; returns (network path, evidence path or None) pairs."""
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    written = []
    for index in range(count):
        kind, domains, tables = (markov_network if rng.random() < 0.6 else bayes_network)(rng)
        text = network_text(rng, kind, domains, tables)
        if rng.random() < 0.03:
            text = text.rsplit(None, 1)[0] + "\n"  # one entry short: must be refused alike
        text = text.encode()
        network = os.path.join(folder, "random%03d.uai" % index)
        if rng.random() < 0.1:
            network += ".gz"
            text = gzip.compress(text, mtime=0)
        with open(network, "wb") as file:
            file.write(text)
        evidence = None
        if rng.random() < 0.4:
            evidence = os.path.join(folder, "random%03d.evid" % index)
            with open(evidence, "w") as file:
                file.write(evidence_text(rng, domains))
        written.append((network, evidence))
    return written


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description="Writes the random networks of bench/identical.py.")
    parser.add_argument("folder")
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--count", type=int, required=True)
    args = parser.parse_args()
    write_networks(args.folder, args.seed, args.count)
