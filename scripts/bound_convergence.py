#!/usr/bin/env python3
"""How the proven lower bound on consistency moves with its settings.

Runs `ratiolab bound --no-families --format csv` over three sweeps, each
from the defaults (docs/bounds.md): the width of the cells around the target
0, the window's lower end, and the width of the widest cells in the tails.
Writes the bounds to OUT_DIR/bounds-convergence.csv and draws, per sweep,
how far each bound lies below the highest of its sweep (the most resolved
one) into OUT_DIR/bounds-convergence.svg; below about 1e-8 the differences
are the solver's tolerance (the dashed line).

Usage: bound_convergence.py RATIOLAB OUT_DIR [--jobs N]
(Debian's /usr/bin/python3, which has matplotlib.)
"""

import argparse
import csv
import io
import pathlib
import subprocess

BOUNDS = [2.8, 3.0, 4.0, 10.0]
# Below this the bounds differ by the solver's tolerance, not by the settings.
TOLERANCE = 1e-8
SWEEPS = [
    ("cell", "width of the cells around 0", [0.2, 0.1, 0.05, 0.025]),
    ("below", "window from -below", [10.0, 20.0, 40.0, 80.0]),
    ("widest", "widest cell of the tails", [1.0, 0.5, 0.25, 0.1]),
]


def bounds(program, setting, value, jobs):
    args = [program, "bound", "--no-families", "-q", "--format", "csv", "--jobs", str(jobs),
            "--" + setting, repr(value)]
    for R in BOUNDS:
        args += ["--r", repr(R)]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    return {float(row["R"]): row for row in csv.DictReader(io.StringIO(out))}


def draw(rows, path):
    """The figure of the sweeps' rows (as written to the csv file)."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import matplotlib.ticker

    figure, axes = plt.subplots(1, len(SWEEPS), figsize=(11, 3.6), sharey=True)
    for axis, (setting, label, values) in zip(axes, SWEEPS):
        for R in BOUNDS:
            points = [(float(r["value"]), float(r["bound"])) for r in rows
                      if r["setting"] == setting and float(r["R"]) == R]
            best = max(b for _, b in points)
            shown = [(v, best - b) for v, b in points if best - b > 0]
            if shown:
                axis.plot(*zip(*shown), "o-", label=f"R = {R:g}")
        axis.axhline(TOLERANCE, color="grey", linestyle="--", linewidth=1)
        axis.set_xscale("log")
        axis.set_yscale("log")
        axis.set_xticks(values)
        axis.xaxis.set_major_formatter(matplotlib.ticker.FormatStrFormatter("%g"))
        axis.xaxis.set_minor_locator(matplotlib.ticker.NullLocator())
        axis.set_xlabel(label)
        axis.grid(True, which="major", alpha=0.3)
    axes[0].set_ylabel("below the sweep's highest bound")
    axes[0].legend(fontsize="small")
    figure.tight_layout()
    figure.savefig(path, metadata={"Date": None})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("out_dir", type=pathlib.Path)
    parser.add_argument("--jobs", type=int, default=2)
    options = parser.parse_args()
    options.out_dir.mkdir(parents=True, exist_ok=True)

    rows = []
    for setting, _, values in SWEEPS:
        for value in values:
            for R, row in bounds(options.program, setting, value, options.jobs).items():
                rows.append({"setting": setting, "value": value, "R": R, "bound": row["bound"],
                             "cells": row["cells"], "columns": row["columns"]})
    with open(options.out_dir / "bounds-convergence.csv", "w", newline="") as out:
        writer = csv.DictWriter(out, fieldnames=list(rows[0]))
        writer.writeheader()
        writer.writerows(rows)

    draw(rows, options.out_dir / "bounds-convergence.svg")


if __name__ == "__main__":
    main()
