#!/usr/bin/env python3
"""Median time per call of Google Benchmark cases, best of several processes.

Each process runs every selected case --repetitions times and reports their
median; the figure printed is the smallest of those medians over --processes
processes. On a shared machine a whole process can land on a busy core and run
up to twice as slow throughout, which the repetitions of one process cannot
show. Several binaries (before and after a change) are run in alternation.

    scripts/bench_medians.py --filter 'BM_RatioWarm' build/release/bench/ratiolab_bench
"""
import argparse
import json
import subprocess
import sys


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binaries", nargs="+", help="ratiolab_bench binaries")
    parser.add_argument("--filter", default=".", help="--benchmark_filter")
    parser.add_argument("--repetitions", type=int, default=10)
    parser.add_argument("--processes", type=int, default=5)
    parser.add_argument("--min-time", default="0.05", help="--benchmark_min_time, seconds")
    args = parser.parse_args()

    best = {}  # (binary, case) -> (median, time unit)
    cases = []
    for _ in range(args.processes):
        for binary in args.binaries:
            run = subprocess.run(
                [binary, f"--benchmark_filter={args.filter}",
                 f"--benchmark_repetitions={args.repetitions}",
                 f"--benchmark_min_time={args.min_time}",
                 "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
                capture_output=True, text=True, check=True)
            for case in json.loads(run.stdout)["benchmarks"]:
                if case.get("aggregate_name") != "median":
                    continue
                name = case["run_name"]
                if name not in cases:
                    cases.append(name)
                key = (binary, name)
                value = (case["real_time"], case["time_unit"])
                if key not in best or value[0] < best[key][0]:
                    best[key] = value

    width = max(len(c) for c in cases)
    print(f"{'case':{width}}  " + "  ".join(f"{b:>24}" for b in args.binaries))
    for name in cases:
        cells = []
        for binary in args.binaries:
            median, unit = best.get((binary, name), (float("nan"), ""))
            cells.append(f"{median:>21.2f} {unit:>2}")
        print(f"{name:{width}}  " + "  ".join(cells))
    return 0


if __name__ == "__main__":
    sys.exit(main())
