#!/usr/bin/env python3
"""Timings of Sequence as its size grows, and of two threads on one Sequence.

1. ratio: CPU time per target over 10^5 targets spread over the whole
   strategy, for strategies of 10 to 10^5 bids (the bid is found by a binary
   search, so the cost should grow as log n).
2. sup over 10 pieces in the middle of the strategy: the first call on a fresh
   Sequence (which builds the ratio profile, linear in the bids) and the calls
   after it (which reuse it), in microseconds, with the first call per bid.
3. Two threads: the wall time of a one-target ratio started while another
   thread runs a long ratio over 4 * 10^6 targets on the same Sequence.

The strategies: n bids of width d/2 every d = 100/n, so that every size spans
the same targets [0, 100) and stays within double range. Figures are the best
of --repeat runs (the median for the latencies of part 3).

    PYTHONPATH=build/release/python /usr/bin/python3 python/bench/bench_sequence.py
"""

import argparse
import statistics
import threading
import time

import numpy as np

import ratiolab

SIZES = (10, 100, 1_000, 2_000, 3_000, 4_000, 5_000, 6_000, 8_000, 10_000, 30_000, 100_000)
TARGETS = 100_000


def strategy(n):
    d = 100.0 / n
    starts = np.arange(n) * d
    return ratiolab.Sequence(np.column_stack([starts, starts + d / 2]))


def best_of(repeat, f, clock=time.process_time):
    times = []
    for _ in range(repeat):
        start = clock()
        f()
        times.append(clock() - start)
    return min(times)


def ratio_rows(repeat):
    rng = np.random.default_rng(1)
    rows = []
    for n in SIZES:
        s = strategy(n)
        x = rng.uniform(s.lower_bound, s.upper_bound, TARGETS)
        s.ratio(x[:1])  # the profile, once
        rows.append((n, best_of(repeat, lambda: s.ratio(x)) / TARGETS * 1e9))
    return rows


def sup_rows(repeat):
    rows = []
    for n in SIZES:
        if n < 40:
            continue
        d = 100.0 / n
        a = 50.0
        b = a + 10 * d  # 10 pieces
        firsts = []
        for _ in range(repeat):
            s = strategy(n)
            start = time.process_time()
            s.sup(a, b)
            firsts.append(time.process_time() - start)
        s = strategy(n)
        s.sup(a, b)
        calls = 1000 if n <= 10_000 else 100
        later = best_of(repeat, lambda: [s.sup(a, b) for _ in range(calls)]) / calls
        rows.append((n, min(firsts) * 1e6, min(firsts) / n * 1e9, later * 1e6))
    return rows


def latency(repeat):
    s = strategy(10_000)
    s.ratio(50.0)
    long_targets = np.linspace(s.lower_bound, s.upper_bound, 4_000_000)
    alone = best_of(repeat, lambda: s.ratio(long_targets), time.perf_counter)
    short_alone = best_of(repeat, lambda: s.ratio(50.0), time.perf_counter)
    waits = []
    for _ in range(repeat):
        entered = threading.Event()

        class Targets:
            def __array__(self, dtype=None):
                entered.set()
                return long_targets

        thread = threading.Thread(target=s.ratio, args=(Targets(),))
        thread.start()
        entered.wait()
        start = time.perf_counter()
        s.ratio(50.0)
        waits.append(time.perf_counter() - start)
        thread.join()
    return alone, short_alone, statistics.median(waits)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()

    rows = ratio_rows(args.repeat)
    base = rows[0][1]
    print("| bids | ratio, ns/target | against 10 bids |")
    print("|---:|---:|---:|")
    for n, ns in rows:
        print(f"| {n} | {ns:.1f} | {ns / base:.2f}x |")
    print()
    print("| bids | sup, first call, us | first call, ns/bid | sup, later calls, us |")
    print("|---:|---:|---:|---:|")
    for n, first, per_bid, later in sup_rows(args.repeat):
        print(f"| {n} | {first:.1f} | {per_bid:.1f} | {later:.2f} |")
    print()
    alone, short_alone, wait = latency(args.repeat)
    print(f"long call alone: {alone * 1e3:.1f} ms; one-target call alone: {short_alone * 1e6:.1f} us; "
          f"one-target call during the long one: {wait * 1e3:.3f} ms (median)")


if __name__ == "__main__":
    main()
