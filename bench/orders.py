#!/usr/bin/env python3
"""Compares two elimination orders on the UAI 2014 probability-of-evidence instances: greedy min-fill
against an order read off a tree decomposition from flow_cutter_pace17.

    python3 bench/orders.py --instances ../shared/networks/uai2014-pr \
        --decomposer build/counter/flow_cutter_pace17 [--seconds 20] [--only REGEX]

For each NAME.uai.gz (with NAME.uai.evid, if present) the primal graph is built over the variables the
evidence leaves unobserved: two variables are joined when they share a table's scope. Each order is
simulated on that graph with fill edges and measured by domain sizes, in log2:
  largest  the largest table an elimination creates (the product of the eliminated variable's
           neighbours' domains at that time);
  work     the sum over eliminations of the bucket's entries (the variable's domain times the above).
Min-fill breaks ties by the smallest variable index. The decomposer reads the graph in PACE 2017 .gr form,
runs --seconds, is sent SIGTERM and prints its best decomposition; the order eliminates, bags taken
leaves first, each bag's variables that its parent bag lacks (the root's: all that remain). The row also
shows the decomposition's width and log2 of its largest bag's entries. One process runs at a time.
"""
import argparse
import gzip
import heapq
import math
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

MIN_FILL_LIMIT = 60.0  # seconds of simulation before an instance's order is given up
GRACE = 5.0  # seconds the decomposer has to print once sent SIGTERM


class TooSlow(Exception):
    pass


def tokens(lines):
    for line in lines:
        yield from line.split()


def read_network(path):
    """Domain sizes and table scopes (variable indices) of a UAI network; the tables' entries are not read."""
    with gzip.open(path, "rt") if path.endswith(".gz") else open(path) as f:
        words = tokens(f)
        kind = next(words).upper()
        if kind not in ("MARKOV", "BAYES"):
            raise ValueError(f"{path}: header {kind!r} is neither MARKOV nor BAYES")
        n = int(next(words))
        domains = [int(next(words)) for _ in range(n)]
        scopes = []
        for _ in range(int(next(words))):
            k = int(next(words))
            scopes.append([int(next(words)) for _ in range(k)])
    return domains, scopes


def read_evidence(path):
    """The observed variables of a UAI evidence file: `n v1 x1 ...`, possibly after a sample count."""
    if not os.path.exists(path):
        return set()
    with open(path) as f:
        words = f.read().split()
    if not words:
        return set()
    if (len(words) - 1) % 2 == 1:  # a leading sample count
        words = words[1:]
    n = int(words[0])
    pairs = words[1:]
    if len(pairs) != 2 * n:
        raise ValueError(f"{path}: {n} observations announced, {len(pairs) // 2} given")
    return {int(pairs[2 * i]) for i in range(n)}


def primal_graph(domains, scopes, observed):
    """Adjacency sets over the unobserved variables, renumbered 0..N-1, with their domains and old indices."""
    keep = [v for v in range(len(domains)) if v not in observed]
    index = {v: i for i, v in enumerate(keep)}
    adj = [set() for _ in keep]
    for scope in scopes:
        vs = sorted({index[v] for v in scope if v in index})
        for i, u in enumerate(vs):
            adj[u].update(vs[i + 1:])
            for w in vs[i + 1:]:
                adj[w].add(u)
    return adj, [domains[v] for v in keep]


class Cost:
    """The largest created table and the total bucket entries of an elimination order, as exact integers."""

    def __init__(self):
        self.largest = 1
        self.work = 0

    def eliminate(self, domain, neighbour_domains):
        created = math.prod(neighbour_domains)
        self.largest = max(self.largest, created)
        self.work += created * domain

    def log2s(self):
        return math.log2(self.largest), (math.log2(self.work) if self.work else None)


def check_time(start):
    if time.monotonic() - start > MIN_FILL_LIMIT:
        raise TooSlow()


def min_fill(adj, domains):
    """Greedy min-fill, ties to the smaller vertex; returns the cost and the order. Fill counts are kept
    up to date edge by edge: adding the edge ab adds to a's count the neighbours of a that b lacks (and the
    same for b) and removes one from each common neighbour; removing the eliminated v from a neighbour u
    (v's neighbours now a clique) removes u's neighbours outside that clique."""
    start = time.monotonic()
    adj = [set(s) for s in adj]
    fill = []
    for u, nu in enumerate(adj):
        if u % 256 == 0:
            check_time(start)
        d = len(nu)
        linked = sum(len(nu & adj[w]) for w in nu) // 2  # edges among u's neighbours
        fill.append(d * (d - 1) // 2 - linked)
    heap = [(f, u) for u, f in enumerate(fill)]
    heapq.heapify(heap)
    done = [False] * len(adj)
    cost, order = Cost(), []
    while heap:
        f, v = heapq.heappop(heap)
        if done[v] or f != fill[v]:
            continue
        check_time(start)
        done[v] = True
        order.append(v)
        nv = adj[v]
        cost.eliminate(domains[v], [domains[u] for u in nv])
        changed = set(nv)
        for a in list(nv):
            for b in nv - adj[a]:
                if b == a:
                    continue
                common = adj[a] & adj[b]
                fill[a] += len(adj[a]) - len(common)
                fill[b] += len(adj[b]) - len(common)
                common.discard(v)
                for w in common:
                    fill[w] -= 1
                changed |= common
                adj[a].add(b)
                adj[b].add(a)
        clique = len(nv)
        for u in nv:
            adj[u].discard(v)
            fill[u] -= len(adj[u]) - (clique - 1)
        adj[v] = set()
        for u in changed:
            if not done[u]:
                heapq.heappush(heap, (fill[u], u))
    return cost, order


def eliminate_in_order(adj, domains, order, bag_of=None):
    """Simulates an order with fill edges. With bag_of (vertex -> the bag it leaves the tree at), also
    counts the eliminations whose neighbourhood is not within that bag: a decomposition that is not one."""
    start = time.monotonic()
    adj = [set(s) for s in adj]
    cost = Cost()
    outside = 0
    for step, v in enumerate(order):
        if step % 64 == 0:
            check_time(start)
        nv = adj[v]
        cost.eliminate(domains[v], [domains[u] for u in nv])
        if bag_of is not None and not nv <= bag_of[v]:
            outside += 1
        for u in nv:
            au = adj[u]
            au |= nv
            au.discard(u)
            au.discard(v)
        adj[v] = set()
    return cost, outside


def decompose(decomposer, adj, seconds):
    """Runs the decomposer on the graph for `seconds`, then SIGTERM; returns its bags (0-based vertex
    sets) and tree edges, or None, and what is worth saying about the run."""
    n = len(adj)
    edges = [(u, w) for u in range(n) for w in adj[u] if u < w]
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        start = time.monotonic()
        proc = subprocess.Popen([decomposer], stdin=subprocess.PIPE, stdout=out, stderr=err, text=True)
        try:
            proc.stdin.write(f"p tw {n} {len(edges)}\n")
            proc.stdin.write("".join(f"{u + 1} {w + 1}\n" for u, w in edges))
            proc.stdin.close()
        except BrokenPipeError:
            pass
        ended_alone = True
        try:
            proc.wait(timeout=max(0.0, seconds - (time.monotonic() - start)))
        except subprocess.TimeoutExpired:
            ended_alone = False
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=GRACE)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                return None, "killed after SIGTERM"
        elapsed = time.monotonic() - start
        out.seek(0)
        text = out.read()
    bags, tree = {}, []
    for line in text.splitlines():
        words = line.split()
        if not words or words[0] in ("c", "s"):
            continue
        if words[0] == "b":
            bags[int(words[1])] = {int(x) - 1 for x in words[2:]}
        else:
            tree.append((int(words[0]), int(words[1])))
    if not bags:
        return None, f"no decomposition (exit {proc.returncode})"
    why = f"decomposer ended by itself after {elapsed:.1f} s (exit {proc.returncode})" if ended_alone else None
    return (bags, tree), why


def order_from_tree(bags, tree, n):
    """Post-order over the tree (each component rooted at its smallest bag): a bag eliminates its vertices
    that its parent lacks, the root all it has left. Returns the order and the bag each vertex leaves at."""
    near = {b: [] for b in bags}
    for i, j in tree:
        near[i].append(j)
        near[j].append(i)
    done = [False] * n
    order, bag_of = [], [None] * n
    seen = set()
    for root in sorted(bags):
        if root in seen:
            continue
        seen.add(root)
        stack = [(root, None, False)]
        while stack:
            b, parent, expanded = stack.pop()
            if not expanded:
                stack.append((b, parent, True))
                for c in near[b]:
                    if c not in seen:
                        seen.add(c)
                        stack.append((c, b, False))
                continue
            keep = bags[parent] if parent is not None else ()
            for v in sorted(bags[b]):
                if not done[v] and v not in keep:
                    done[v] = True
                    order.append(v)
                    bag_of[v] = bags[b]
    missing = [v for v in range(n) if not done[v]]
    for v in missing:  # in no bag: not a decomposition of this graph, flagged by the caller
        order.append(v)
        bag_of[v] = set()
    return order, bag_of, len(missing)


def fmt(x):
    return "-" if x is None else f"{x:.2f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--instances", required=True, help="folder of NAME.uai.gz and NAME.uai.evid")
    parser.add_argument("--decomposer", required=True, help="path to flow_cutter_pace17")
    parser.add_argument("--seconds", type=float, default=20.0, help="decomposer's run before SIGTERM")
    parser.add_argument("--only", default="", help="regular expression the instance name must contain")
    args = parser.parse_args()
    decomposer = os.path.abspath(args.decomposer)
    names = sorted((e[:-len(".uai.gz")] for e in os.listdir(args.instances) if e.endswith(".uai.gz")),
                   key=str.lower)
    names = [n for n in names if re.search(args.only, n)]

    columns = "{:<22} {:>6} {:>8} | {:>8} {:>8} {:>6} | {:>8} {:>8} {:>6} {:>8} | {}"
    print(columns.format("instance", "verts", "edges", "mf lgmax", "mf lgwk", "mf s",
                         "td lgmax", "td lgwk", "width", "lg bag", "note"))
    print("-" * 118)
    tally = {"td largest": 0, "td work": 0, "mf largest": 0, "mf work": 0, "tie largest": 0, "tie work": 0,
             "compared": 0}
    for name in names:
        domains, scopes = read_network(os.path.join(args.instances, name + ".uai.gz"))
        observed = read_evidence(os.path.join(args.instances, name + ".uai.evid"))
        adj, doms = primal_graph(domains, scopes, observed)
        n = len(adj)
        m = sum(len(s) for s in adj) // 2
        notes = []
        mf = td = None
        mf_seconds = None
        t = time.monotonic()
        try:
            mf, _ = min_fill(adj, doms)
            mf_seconds = time.monotonic() - t
        except TooSlow:
            notes.append(f"min-fill over {MIN_FILL_LIMIT:.0f} s, skipped")
        width = lg_bag = None
        if n == 0:
            notes.append("no unobserved variable: no decomposition")
        else:
            result, why = decompose(decomposer, adj, args.seconds)
            if why:
                notes.append(f"decomposer: {why}")
            if result is not None:
                bags, tree = result
                width = max(len(b) for b in bags.values()) - 1
                lg_bag = max(sum(math.log2(doms[v]) for v in b) for b in bags.values())
                order, bag_of, missing = order_from_tree(bags, tree, n)
                try:
                    td, outside = eliminate_in_order(adj, doms, order, bag_of)
                    if missing or outside:
                        notes.append(f"NOT A DECOMPOSITION: {missing} vertices in no bag, "
                                     f"{outside} neighbourhoods outside their bag")
                except TooSlow:
                    notes.append(f"TD order's simulation over {MIN_FILL_LIMIT:.0f} s, skipped")
        mf_l, mf_w = mf.log2s() if mf else (None, None)
        td_l, td_w = td.log2s() if td else (None, None)
        print(columns.format(name, n, m, fmt(mf_l), fmt(mf_w), fmt(mf_seconds), fmt(td_l), fmt(td_w),
                             "-" if width is None else width, fmt(lg_bag), "; ".join(notes)), flush=True)
        if mf and td:
            tally["compared"] += 1
            for what, a, b in (("largest", td.largest, mf.largest), ("work", td.work, mf.work)):
                tally[("td " if a < b else "mf " if b < a else "tie ") + what] += 1
    print()
    print(f"instances compared: {tally['compared']}")
    print(f"smaller largest table: TD order {tally['td largest']}, min-fill {tally['mf largest']}, "
          f"equal {tally['tie largest']}")
    print(f"smaller total work:    TD order {tally['td work']}, min-fill {tally['mf work']}, "
          f"equal {tally['tie work']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
