#!/usr/bin/env python3
"""Wall time of `ratiolab front` with one worker and with several.

Runs the same front command with --jobs 1 and --jobs N in alternation (so
that a change in the machine's load falls on both), checks that every run
wrote the same bytes, and prints the median wall times and their ratio.

    scripts/time_front.py build/release/ratiolab --runs 9 --jobs 2 -- \
        separated --k 1 --from 1 --to 1.4 --step 0.05
"""
import argparse
import statistics
import subprocess
import sys
import time


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", help="the built ratiolab")
    parser.add_argument("--runs", type=int, default=9, help="runs of each (default 9)")
    parser.add_argument("--jobs", type=int, default=2, help="workers of the parallel runs")
    argv = sys.argv[1:]
    if "--" not in argv:
        parser.error("the front's arguments follow --")
    split = argv.index("--")
    args = parser.parse_args(argv[:split])
    front = argv[split + 1:]

    times = {1: [], args.jobs: []}
    outputs = set()
    for _ in range(args.runs):
        for jobs in (1, args.jobs):
            command = [args.program, "front", *front, "--jobs", str(jobs), "--quiet"]
            start = time.perf_counter()
            run = subprocess.run(command, capture_output=True, check=True)
            times[jobs].append(time.perf_counter() - start)
            outputs.add(run.stdout)
    if len(outputs) != 1:
        print("the runs wrote different outputs", file=sys.stderr)
        return 1

    one = statistics.median(times[1])
    many = statistics.median(times[args.jobs])
    print(f"--jobs 1: median {one * 1000:.1f} ms over {args.runs} runs "
          f"(min {min(times[1]) * 1000:.1f}, max {max(times[1]) * 1000:.1f})")
    print(f"--jobs {args.jobs}: median {many * 1000:.1f} ms over {args.runs} runs "
          f"(min {min(times[args.jobs]) * 1000:.1f}, max {max(times[args.jobs]) * 1000:.1f})")
    print(f"ratio --jobs {args.jobs} / --jobs 1: {many / one:.3f}; outputs byte-identical")
    return 0


if __name__ == "__main__":
    sys.exit(main())
