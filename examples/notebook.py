#!/usr/bin/env python3
"""The five Pareto fronts and one strategy's ratio curve, drawn into a PNG.

What a notebook session does, as a script: compute, plot, save. Runs headless
(matplotlib's Agg backend).

    PYTHONPATH=build/release/python /usr/bin/python3 examples/notebook.py --output fronts.png
"""

import argparse
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import ratiolab  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default="notebook.png", help="PNG file to write")
    parser.add_argument("--quick", action="store_true",
                        help="a coarse separated front (a few seconds), for tests")
    args = parser.parse_args()

    limit = 10.0
    fronts = {
        "deterministic": ratiolab.deterministic_front(limit),
        "uniform-separated": ratiolab.uniform_separated_front(),
        "lower bound": ratiolab.lower_bound_front(limit),
        "contiguous": ratiolab.contiguous_front(limit),
    }

    def progress(done: int, total: int) -> None:
        print(f"\rseparated front: {done}/{total}", end="" if done < total else "\n",
              file=sys.stderr)

    k = 1 if args.quick else 2
    separated = ratiolab.separated_front(
        step=0.25 if args.quick else 0.1, k=k, sweeps=2 if args.quick else 10, progress=progress)
    fronts[f"separated (k = {k})"] = separated[:2]

    R = 3.5
    strategy = ratiolab.best_smooth_sequence(R)
    x, ratio = strategy.curve()

    figure, (left, right) = plt.subplots(1, 2, figsize=(11, 4.2))
    for name, (robustness, consistency) in fronts.items():
        marker = "o" if name.startswith("separated") else None
        left.plot(robustness, consistency, marker=marker, markersize=3, label=name)
    left.set_xlim(2.5, limit)
    left.set_ylim(1, 3)
    left.set_xlabel("robustness")
    left.set_ylabel("consistency")
    left.set_title("Pareto fronts")
    left.legend()

    right.plot(x, ratio)
    right.axhline(strategy.robustness, linestyle="--", color="grey",
                  label=f"robustness {strategy.robustness:g}")
    right.axhline(strategy.consistency, linestyle=":", color="grey",
                  label=f"consistency {strategy.consistency:.4f}")
    right.set_xlabel("target t (a bid at t costs e^t)")
    right.set_ylabel("performance ratio")
    right.set_title(f"best smooth strategy, R = {R:g}")
    right.legend(loc="center right")

    figure.tight_layout()
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    figure.savefig(args.output, dpi=100)
    print(f"wrote {args.output}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
