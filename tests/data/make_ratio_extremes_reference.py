#!/usr/bin/env python3
"""Writes ratio_extremes_reference.txt: the supremum and infimum of the ratio
of hostile strategies on ranges of targets, at 60 significant digits.

The ratio is evaluated from the model's definition, every bound read as the
exact double it is: the initial cost T_0 / (e^gap - 1), the total costs
T_j = e^l (e^w - 1) / w (e^l for a point bid), and on (l_k, l_(k+1)] the cost
paid up to bid k plus bid k + 1 played up to the level s at which bid k
misses the target, over e^x. The extremes are taken over the range's ends,
every bid position (the value, and the limit from the right), every end of a
randomized bid, and every root of the derivative on each smooth stretch,
found by bisection on its sign: no closed form of the stationary points is
used, so the table checks the program's formulas rather than repeating
them. Run from anywhere: python3 make_ratio_extremes_reference.py
Needs python3-mpmath. The tests only read the table.
"""

import math
import os

import mpmath

mpmath.mp.dps = 60

ULP_ABOVE_ONE = math.nextafter(1.0, 2.0)


def point(x):
    return (x, x)


def strategies():
    """(name, [(lower, upper), ...], [(a, b), ...]): the cases, each a double."""
    hundred_narrow = 100.0 * (1 + 1e-15)
    near_minus_707 = -707.5 + 1e-12
    many_points = [point(k * 0.001) for k in range(200)]
    # The tight strategy of the k = 1 front point at R = 4.504153630288486: a
    # periodic prefix of equal widths (the growth g is 1 to the last bits).
    front_point = [
        (-5.5554011438432918, -4.04805645072397),
        (-3.5313729184813063, -2.024028225361985),
        (-1.5073446931193211, 0.0),
        (1.11334228515625, 1.1134461481123603),
        (1.1134461481123603, 1.4130063823072068),
        (1.4130063823072068, 1.7125666165020532),
    ]
    return [
        ("width_5e-324", [(0.0, 5e-324), (1.0, 2.0), (3.0, 4.0)], [(0.0, 3.0), (0.0, 1.0)]),
        ("width_1e-15_relative", [(1.0, 1.000000000000001), (2.0, 3.0), (4.0, 5.0)],
         [(1.0, 4.0)]),
        ("width_1e-15_relative_at_100", [(100.0, hundred_narrow), (101.0, 102.0), point(103.0)],
         [(100.0, 103.0)]),
        ("width_1e-9_relative", [(10.0, 10.0000001), (11.0, 12.0), point(13.0)], [(10.0, 13.0)]),
        ("width_1e-17", [(0.0, 1e-17), (1.0, 2.0), (3.0, 4.0)], [(0.0, 3.0)]),
        ("ulp_above_a_bid_next_50_away", [(0.0, 1.0), (1.0, 1.5), (51.5, 52.5), point(53.0)],
         [(ULP_ABOVE_ONE, ULP_ABOVE_ONE), (1.0, 51.5), (1.25, 1.5)]),
        ("first_gap_1e-12", [point(0.0), point(1e-12), (1.0, 2.0), point(3.0)],
         [(0.0, 1.0), (1e-12, 3.0)]),
        ("width_1e-12_near_-707.5", [(-707.5, near_minus_707), (-706.5, -706.0), point(-705.0)],
         [(-707.5, -706.5), (-707.5, -705.0)]),
        ("stationary_near_697", [(696.0, 697.0), (697.5, 697.500000001), point(699.0)],
         [(696.0, 699.0), (696.0, 697.0)]),
        ("narrow_next_near_697", [(696.0, 697.0), (697.25, 697.2500001), (698.0, 698.5),
                                  point(699.0)], [(696.0, 699.0)]),
        ("points_708_708.5_709", [point(708.0), point(708.5), point(709.0)], [(708.0, 709.0)]),
        ("near_-708", [point(-708.3), (-707.9, -707.4), point(-707.0)], [(-708.3, -707.0)]),
        ("duplicates", [point(0.0), point(1.0), point(1.0), (1.5, 2.0), point(3.0)],
         [(0.0, 3.0), (0.5, 1.5), (1.0, 1.0)]),
        ("wide", [(0.0, 30.0), (31.0, 60.0), point(61.0)], [(0.0, 61.0)]),
        ("stationary_before_a_point", [(0.0, 2.0), point(2.5), (3.0, 3.5)], [(0.0, 3.0)]),
        ("stationary_before_a_narrower_bid", [(0.0, 2.0), (3.0, 4.0), (4.0, 5.0)],
         [(0.0, 3.0)]),
        ("two_hundred_points_1e-3_apart", many_points, [(0.0, 0.199), (0.1, 0.1005)]),
        ("tight_front_point", front_point,
         [(-3.5313729184813063, -2.024028225361985), (1.11334228515625, 1.1134461481123603),
          (1.1134461481123603, 1.4130063823072068), (-5.5554011438432918, 1.4130063823072068)]),
    ]


class Ratio:
    """The ratio of one strategy, from the model's definition."""

    def __init__(self, bids):
        self.lower = [mpmath.mpf(lo) for lo, _ in bids]
        self.upper = [mpmath.mpf(up) for _, up in bids]
        self.point = [lo == up for lo, up in bids]
        costs = [self.played(j, 1) for j in range(len(bids))]
        initial = costs[0] / mpmath.expm1(self.lower[1] - self.lower[0])
        self.paid = []
        running = mpmath.mpf(0)
        for cost in costs:
            running += cost
            self.paid.append(initial + running)

    def width(self, j):
        return self.upper[j] - self.lower[j]

    def played(self, j, s):
        """The cost of bid j up to level s."""
        if self.point[j]:
            return mpmath.exp(self.lower[j]) * s
        w = self.width(j)
        return mpmath.exp(self.lower[j]) * mpmath.expm1(s * w) / w

    def level(self, k, x):
        """The level below which bid k misses target x."""
        if self.point[k]:
            return mpmath.mpf(1 if self.lower[k] < x else 0)
        if self.upper[k] < x:
            return mpmath.mpf(1)
        return (x - self.lower[k]) / self.width(k)

    def bid_of(self, x):
        """The bid played at x: the one before the first from the second on at or above x."""
        i = 1
        while i + 1 < len(self.lower) and x > self.lower[i]:
            i += 1
        return i - 1

    def on_piece(self, k, x, s):
        return (self.paid[k] + self.played(k + 1, s)) * mpmath.exp(-x)

    def at(self, x):
        k = self.bid_of(x)
        return self.on_piece(k, x, self.level(k, x))

    def slope(self, k, x, during):
        """d/dx of the ratio on piece k at x; during: bid k is being played."""
        s = self.level(k, x) if during else mpmath.mpf(1)
        value = self.paid[k] + self.played(k + 1, s)
        rising = 0
        if during:
            w = self.width(k)
            if self.point[k + 1]:
                rising = mpmath.exp(self.lower[k + 1]) / w
            else:
                w_next = self.width(k + 1)
                rising = mpmath.exp(self.lower[k + 1] + s * w_next) / w
        return (rising - value) * mpmath.exp(-x)

    def stationary(self, k, p, q, during):
        """A root of the slope strictly inside (p, q), by bisection, or None."""
        if not p < q:
            return None
        lo, hi = p, q
        at_lo = self.slope(k, lo, during)
        at_hi = self.slope(k, hi, during)
        if at_lo == 0 or at_hi == 0 or (at_lo > 0) == (at_hi > 0):
            return None
        for _ in range(400):
            mid = (lo + hi) / 2
            if mid in (lo, hi):
                break
            if (self.slope(k, mid, during) > 0) == (at_lo > 0):
                lo = mid
            else:
                hi = mid
        return (lo + hi) / 2

    def candidates(self, a, b):
        """(x, value, attained) of every place an extreme on [a, b] may lie."""
        a, b = mpmath.mpf(a), mpmath.mpf(b)
        found = [(a, self.at(a), True), (b, self.at(b), True)]
        for k in range(len(self.lower) - 1):
            x0, x1 = self.lower[k], self.lower[k + 1]
            if not (x1 > x0 and x1 > a and x0 < b):
                continue
            p, q = max(a, x0), min(b, x1)
            if x0 >= a:
                start = 1 if self.point[k] else 0
                limit = self.on_piece(k, x0, mpmath.mpf(start))
                at_x0 = self.at(x0)
                reached = abs(limit - at_x0) <= mpmath.mpf(10) ** -50 * abs(limit)
                found.append((x0, limit, reached))
            if x1 <= b:
                found.append((x1, self.at(x1), True))
            end = q if self.point[k] else min(self.upper[k], q)
            if not self.point[k] and p < self.upper[k] < q:
                found.append((self.upper[k], self.at(self.upper[k]), True))
            for lo, hi, during in ((p, end, not self.point[k]), (max(p, end), q, False)):
                root = self.stationary(k, lo, hi, during)
                if root is not None:
                    found.append((root, self.on_piece(k, root, self.level(k, root) if during
                                                      else mpmath.mpf(1)), True))
        return found


def extreme(candidates, highest):
    """The extreme's value, target and flag; unique when no other place comes within 1e-12."""
    better = (lambda u, v: u > v) if highest else (lambda u, v: u < v)
    best = candidates[0]
    for c in candidates[1:]:
        if better(c[1], best[1]) or (c[1] == best[1] and c[2] and not best[2]):
            best = c
    close = [c for c in candidates
             if abs(c[1] - best[1]) <= mpmath.mpf(10) ** -12 * abs(best[1]) and c[0] != best[0]]
    return best, not close


def main():
    lines = [
        "# Extremes of the ratio of hostile strategies, written by make_ratio_extremes_reference.py",
        "# (mpmath, 60 digits; the bounds of every bid read as exact doubles).",
        "# strategy NAME L0 U0 L1 U1 ...: the bids, a point bid with L = U.",
        "# extreme NAME sup|inf A B VALUE TARGET attained|approached unique|tie:",
        "#   the extreme on [A, B], 30 digits, where it is reached (25 digits), and",
        "#   whether another place comes within 1e-12 of it (tie: the target is one of them).",
    ]
    for name, bids, ranges in strategies():
        lines.append("strategy " + name + " " + " ".join(f"{lo!r} {up!r}" for lo, up in bids))
        ratio = Ratio(bids)
        for a, b in ranges:
            candidates = ratio.candidates(a, b)
            for which, highest in (("sup", True), ("inf", False)):
                (x, value, reached), unique = extreme(candidates, highest)
                lines.append(f"extreme {name} {which} {a!r} {b!r} {mpmath.nstr(value, 30)} "
                             f"{mpmath.nstr(x, 25)} {'attained' if reached else 'approached'} "
                             f"{'unique' if unique else 'tie'}")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ratio_extremes_reference.txt")
    with open(path, "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
