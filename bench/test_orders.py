#!/usr/bin/env python3
"""Checks bench/orders.py's incrementally kept min-fill against min-fill recomputed from scratch at every
step, on random graphs: the same order and the same costs. Run: python3 bench/test_orders.py"""
import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import orders  # noqa: E402


def fill_of(adj, u):
    nu = sorted(adj[u])
    return sum(1 for i, a in enumerate(nu) for b in nu[i + 1:] if b not in adj[a])


def min_fill_from_scratch(adj):
    adj = [set(s) for s in adj]
    alive, order = set(range(len(adj))), []
    while alive:
        v = min(alive, key=lambda u: (fill_of(adj, u), u))
        order.append(v)
        for u in adj[v]:
            adj[u] |= adj[v]
            adj[u].discard(u)
            adj[u].discard(v)
        adj[v] = set()
        alive.remove(v)
    return order


class MinFill(unittest.TestCase):
    def test_same_order_as_recomputed_from_scratch(self):
        for seed in range(200):
            rnd = random.Random(seed)
            n, p = rnd.randint(1, 25), rnd.random() * 0.5
            adj = [set() for _ in range(n)]
            for u in range(n):
                for w in range(u + 1, n):
                    if rnd.random() < p:
                        adj[u].add(w)
                        adj[w].add(u)
            domains = [rnd.randint(1, 4) for _ in range(n)]
            cost, order = orders.min_fill(adj, domains)
            expected = min_fill_from_scratch(adj)
            self.assertEqual(order, expected, f"seed {seed}")
            replay, _ = orders.eliminate_in_order(adj, domains, expected)
            self.assertEqual((cost.largest, cost.work), (replay.largest, replay.work), f"seed {seed}")


if __name__ == "__main__":
    unittest.main()
