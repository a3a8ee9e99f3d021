#!/usr/bin/env python3
"""Writes lambert_w_reference.txt: W0 and W-1 at 50 significant digits.

Each argument is a double (printed in its shortest round-trip form); the
reference value is the exact W of that double, or of p - 1/e for a shifted
argument p, so the table measures the evaluator and not the rounding of its
input. Run from anywhere: python3 make_lambert_w_reference.py
Needs python3-mpmath. The tests only read the table.
"""

import math
import os

import mpmath

mpmath.mp.dps = 50

# Case boundaries of the evaluator, as doubles.
SMALL = 0.0012303916502879625  # 2^(-29/3) in double
BRANCH_END = -0.36766871970031223
LARGE = 20.0
LOWER_SMALL = -0.00012340980408667956  # -e^(-9)


def logspace(lo, hi, n):
    """n doubles spread evenly in log scale over [lo, hi] (both > 0)."""
    a, b = math.log10(lo), math.log10(hi)
    return [10 ** (a + (b - a) * i / (n - 1)) for i in range(n)]


def linspace(lo, hi, n):
    return [lo + (hi - lo) * i / (n - 1) for i in range(n)]


def near_branch_point(deltas):
    """Doubles x whose exact distance to -1/e is about each delta."""
    xs = []
    for d in deltas:
        x = float(-1 / mpmath.e + d)
        if x > -1 / mpmath.e:  # the double may fall outside the real domain
            xs.append(x)
    return xs


def label(branch, x):
    """The evaluator's case for a plain argument x."""
    if branch == 0:
        if abs(x) <= SMALL:
            return "w0_small"
        if x <= BRANCH_END:
            return "w0_branch_point"
        if x > LARGE:
            return "w0_large"
        return "w0_middle"
    if x <= BRANCH_END:
        return "wm1_branch_point"
    if x <= LOWER_SMALL:
        return "wm1_middle"
    return "wm1_small"


def plain_arguments():
    up, down = math.inf, -math.inf
    w0 = []
    # Near zero, both signs, down to the subnormals, and the boundary 2^(-29/3).
    small = logspace(1e-300, SMALL, 30) + [5e-324, 1e-310, 1e-20, SMALL, math.nextafter(SMALL, down)]
    w0 += small + [-s for s in small]
    w0 += [math.nextafter(SMALL, up), -math.nextafter(SMALL, up)]
    # Middle range from the branch-point fraction's end up to 20 inclusive.
    w0 += linspace(-0.3676, 20, 60)[1:]
    w0 += [-0.367, -0.36, -0.3, -0.2, -0.1, -0.01, 0.01, 0.1, 0.5, 1, 2, math.e, 5, 10, LARGE]
    w0 += [math.nextafter(BRANCH_END, up), math.nextafter(LARGE, down)]
    # Asymptotic range up to the largest double.
    w0 += logspace(math.nextafter(LARGE, up), 1e308, 40) + [1.7976931348623157e308]
    # Branch-point fraction, from its end down to a few ulps of -1/e.
    deltas = logspace(1e-16, 2.1e-4, 60) + [1e-4, 1.5e-4, 2e-4]
    w0 += near_branch_point(deltas) + [BRANCH_END]

    wm1 = []
    wm1 += near_branch_point(deltas) + [BRANCH_END, math.nextafter(BRANCH_END, up)]
    wm1 += linspace(-0.3676, LOWER_SMALL, 60)[1:]
    wm1 += logspace(-LOWER_SMALL, 0.3676, 30)
    wm1 = [x if x < 0 else -x for x in wm1]
    wm1 += [LOWER_SMALL, math.nextafter(LOWER_SMALL, up), -0.1, -0.2, -0.3]
    # Small |x| down to the smallest normal double (subnormals lose accuracy
    # in x / w and are left out).
    wm1 += [-s for s in logspace(1e-300, math.nextafter(-LOWER_SMALL, 0), 40)]
    wm1 += [-1e-100, -1e-308, -2.2250738585072014e-308]
    return [(0, x) for x in sorted(set(w0))] + [(-1, x) for x in sorted(set(wm1))]


def shifted_arguments():
    # Distances p from the branch point; W-1 needs p < 1/e.
    ps = logspace(1e-300, 1e-20, 6) + logspace(1e-18, 0.3, 30)
    rows = [(0, p) for p in ps + [0.3, 0.5, 1.0, 10.0]]
    rows += [(-1, p) for p in ps + [0.3, 0.36, 0.3678]]
    return rows


def main():
    lines = [
        "# Lambert W reference values, written by make_lambert_w_reference.py (mpmath, 50 digits).",
        "# range branch shifted argument w",
        "# range: the evaluator's case (w0_small, w0_branch_point, w0_middle, w0_large,",
        "#   wm1_branch_point, wm1_middle, wm1_small), or shifted_w0 / shifted_wm1.",
        "# branch: 0 for W0, 1 for W-1. shifted: 1 when the argument is p = x + 1/e.",
        "# w: the exact W of the double argument (of p - 1/e when shifted), 25 digits.",
    ]
    for branch, x in plain_arguments():
        w = mpmath.lambertw(mpmath.mpf(x), branch)
        assert abs(mpmath.im(w)) == 0, (branch, x)
        lines.append(f"{label(branch, x)} {-branch} 0 {x!r} {mpmath.nstr(mpmath.re(w), 25)}")
    for branch, p in shifted_arguments():
        # p - 1/e must keep every digit of p, however small p is.
        digits = mpmath.mp.dps + max(0, int(-math.log10(p)))
        with mpmath.workdps(digits):
            w = mpmath.lambertw(mpmath.mpf(p) - 1 / mpmath.e, branch)
        assert abs(mpmath.im(w)) == 0, (branch, p)
        name = "shifted_w0" if branch == 0 else "shifted_wm1"
        lines.append(f"{name} {-branch} 1 {p!r} {mpmath.nstr(mpmath.re(w), 25)}")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lambert_w_reference.txt")
    with open(path, "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
