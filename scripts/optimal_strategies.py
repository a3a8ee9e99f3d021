#!/usr/bin/env python3
"""The table and the figure of docs/optimal-strategies.md.

For each robustness bound R: the tight separated points for k = 1 ... 12
(`ratiolab front separated`), each checked over every target of its strategy
(`ratiolab build tight` then `eval --certify`), and the optimized strategy of
m bids (`ratiolab optimize`). Prints the table in Markdown and draws the bids
of the optimized strategies, each moved so that its consistency target (the
bid position where the ratio is smallest) sits at 0.

    scripts/optimal_strategies.py build/release/ratiolab --bids 12 \\
        --figure docs/optimal-strategies.svg > table.md
"""
import argparse
import json
import math
import subprocess
import sys

# e itself admits no strategy the program can prove (the double nearest e
# lies below it): the first row is just above it.
BOUNDS = [2.7182819, 2.8, 3.0, 3.5, 4.0, 5.0, 6.0, 8.0, 10.0]
FAMILY_SIZES = range(1, 13)


def run(program, *args, stdin=None):
    return subprocess.run([program, *args], input=stdin, capture_output=True, text=True,
                          check=True).stdout


def extremes(program, strategy, lo, hi):
    """The exact supremum and infimum of a strategy file's ratio over [lo, hi] (eval)."""
    out = json.loads(run(program, "eval", "-", "--robustness", f"{lo}:{hi}", "--consistency",
                         f"{lo}:{hi}", "--format", "json", stdin=strategy))
    return out["robustness"][0], out["consistency"][0]


def exact_text(x):
    return repr(float(x))


def family_points(program, R):
    """Per k: (k, reported consistency, exact robustness over the strategy's whole range,
    exact consistency there with its narrow last bid made a point bid)."""
    r = math.log(R)
    points = []
    for k in FAMILY_SIZES:
        try:
            csv = run(program, "front", "separated", "--from", exact_text(r), "--to",
                      exact_text(r + 1e-9), "--step", "1", "--k", str(k), "--format", "csv", "-q",
                      "--jobs", "1")
        except subprocess.CalledProcessError:
            continue
        header, row = (line.split(",") for line in csv.splitlines()[:2])
        consistency = float(row[2])
        if not math.isfinite(consistency):
            continue
        # The parameters a, b, u1 ... uk, whatever columns follow them.
        params = ",".join(v for name, v in zip(header, row)
                          if name in ("a", "b") or (name[0] == "u" and name[1:].isdigit()))
        strategy = run(program, "build", "tight", "--r", row[1], "--params", params, "--eps", "0.0001")
        bids = [line for line in strategy.splitlines() if line.startswith("[")]
        lo = bids[0].split()[1]   # the first bid's lower end
        hi = bids[-1].split()[1]  # the last bid's
        sup, _ = extremes(program, strategy, lo, hi)
        # The same strategy with its bids narrower than the search box's lower
        # end (the width precision = 1e-4 the last one takes) as point bids.
        pointed = []
        for line in bids:
            a, b = float(line.split()[1]), float(line.split()[3])
            pointed.append(f"{a!r}" if 0 < b - a < 1e-3 else f"{a!r} {b!r}")
        _, inf = extremes(program, "\n".join(pointed) + "\n", lo, hi)
        points.append((k, consistency, sup["value"], inf["value"]))
    return points


def optimized(program, R, bids):
    return json.loads(run(program, "optimize", "--r", exact_text(R), "--bids", str(bids), "-q",
                          "--format", "json"))


def draw(results, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    # Just above e the strategy is one contiguous run, whose ratio is all but
    # flat: nothing to see.
    shown = [(R, o) for R, o in results if R >= 2.75]
    fig, ax = plt.subplots(figsize=(9, 0.5 * len(shown) + 1.3))
    for row, (R, o) in enumerate(shown):
        intervals = o["intervals"]
        target = o["consistency_target"]
        y = len(shown) - 1 - row
        for i, (lo, hi) in enumerate(intervals):
            color = "0.65" if i == 0 or i >= len(intervals) - 2 else "C0"
            if hi > lo:
                ax.plot([lo - target, hi - target], [y, y], color=color, lw=7,
                        solid_capstyle="butt")
            else:
                ax.plot([lo - target], [y], marker="|", color="C3", ms=16, mew=2.5)
    ax.set_yticks(range(len(shown)))
    ax.set_yticklabels([f"R = {R:g}" for R, _ in reversed(shown)])
    ax.set_xlim(-30, 4)
    ax.set_xlabel("bid position relative to the consistency target (the cost of a bid at t is e^t)")
    ax.set_title("Optimized strategies of %d bids: randomized bids (blue), point bids (red),\n"
                 "the copy of the first bid and the two tail bids (grey)" % (len(shown[0][1]["bids"])),
                 fontsize=10)
    fig.tight_layout()
    fig.savefig(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", help="the built ratiolab")
    parser.add_argument("--bids", type=int, default=12)
    parser.add_argument("--figure", help="draw the optimized strategies' bids into this file")
    args = parser.parse_args()

    results = []
    print("| R | best tight separated, reported (k) | its exact robustness over its range | "
          "the same, last bid a point | best within R over its range (k) | "
          "optimized, m = %d (proven) | improvement on the best | proven robustness (upper end) |"
          % args.bids)
    print("|---|---|---|---|---|---|---|---|")
    for R in BOUNDS:
        family = family_points(args.program, R)
        o = optimized(args.program, R, args.bids)
        # Where the consistency is reached, for the figure: eval's infimum target.
        lo, hi = o["targets"]
        strategy = "\n".join(f"{a!r} {b!r}" for a, b in o["intervals"]) + "\n"
        o["consistency_target"] = extremes(args.program, strategy, repr(lo), repr(hi))[1]["target"]
        results.append((R, o))
        cells = ["refused"] + [""] * 3 + [f"{o['consistency']:.9f}", "", repr(o["proven_robustness"][1])]
        if family:
            k, c, rob, pointed = min(family, key=lambda p: p[1])
            within = [p for p in family if p[2] <= R]
            cells[0] = f"{c:.9f} ({k})"
            cells[1] = f"{rob:.9g}" + (" > R" if rob > R else "")
            cells[2] = f"{pointed:.9f}"
            if within:
                kw, cw, _, _ = min(within, key=lambda p: p[1])
                cells[3] = f"{cw:.9f} ({kw})"
            cells[5] = f"{c - o['consistency']:.3g}"
        label = f"e (at {R!r})" if R < 2.72 else f"{R:g}"
        print(f"| {label} | " + " | ".join(cells) + " |")
        sys.stdout.flush()
    if args.figure:
        draw(results, args.figure)


if __name__ == "__main__":
    main()
