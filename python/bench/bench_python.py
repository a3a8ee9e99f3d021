#!/usr/bin/env python3
"""Timings of the Python module beside their yardsticks.

1. lambert_w over 10^6 numpy elements, against scipy.special.lambertw on the
   same array (both branches).
2. Sequence.ratio over 10^6 targets, against the same loop in C++
   (BM_RatioLoop of the Google Benchmark program, when --cxx-bench names it).

Each figure is the best of --repeat runs, in nanoseconds per element of CPU
time (process time here, Google Benchmark's cpu_time in C++): on a shared
machine the wall clock counts the other processes too. Every timed loop runs
on one thread.

    PYTHONPATH=build/release/python /usr/bin/python3 python/bench/bench_python.py \\
        --cxx-bench build/release/bench/ratiolab_bench
"""

import argparse
import json
import subprocess
import time

import numpy as np
import scipy.special

import ratiolab

N = 1_000_000


def best_of(repeat, f):
    times = []
    for _ in range(repeat):
        start = time.process_time()
        f()
        times.append(time.process_time() - start)
    return min(times)


def per_element(seconds):
    return seconds / N * 1e9


def lambert_w_rows(repeat):
    rng = np.random.default_rng(1)
    arrays = {
        0: ("principal, x in [-1/e, 20]", rng.uniform(-0.36787944117144233, 20.0, N)),
        -1: ("lower, x in [-1/e, 0)", rng.uniform(-0.36787944117144233, -1e-300, N)),
    }
    rows = []
    for branch, (label, x) in arrays.items():
        ours = best_of(repeat, lambda: ratiolab.lambert_w(x, branch))
        theirs = best_of(repeat, lambda: scipy.special.lambertw(x, branch).real)
        close = np.allclose(ratiolab.lambert_w(x, branch), scipy.special.lambertw(x, branch).real,
                            rtol=1e-13, atol=0)
        rows.append((f"lambert_w {label}", per_element(ours), per_element(theirs),
                     "scipy.special.lambertw", close))
    return rows


def ratio_rows(repeat, cxx_bench):
    s = ratiolab.Sequence([(k, k + 0.5) for k in range(10)])
    x = np.linspace(0.0, 9.0, N)
    ours = best_of(repeat, lambda: s.ratio(x))
    cxx = float("nan")
    if cxx_bench:
        out = subprocess.run([cxx_bench, "--benchmark_filter=^BM_RatioLoop$",
                              f"--benchmark_repetitions={repeat}", "--benchmark_format=json"],
                             capture_output=True, text=True, check=True).stdout
        runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
        cxx = min(b["cpu_time"] for b in runs) * 1e6 / N  # ms per loop -> ns per element
    return [("Sequence.ratio, 10 intervals", per_element(ours), cxx, "C++ loop (BM_RatioLoop)",
             True)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--cxx-bench", help="path of ratiolab_bench, for the C++ loop")
    args = parser.parse_args()
    rows = lambert_w_rows(args.repeat) + ratio_rows(args.repeat, args.cxx_bench)
    print("| what | module ns/element | yardstick ns/element | yardstick | ratio |")
    print("|---|---:|---:|---|---:|")
    for what, ours, theirs, yardstick, close in rows:
        note = "" if close else " (values differ!)"
        print(f"| {what} | {ours:.2f} | {theirs:.2f} | {yardstick} | {ours / theirs:.2f}x{note} |")


if __name__ == "__main__":
    main()
