"""The separated front: bidding sequences, their performance ratio, the tight
separated construction and the coordinate search of its parameters.

A plain transcription of the model: every sequence is built afresh, every
ratio computed from its formula. The order of the floating-point operations
is the library's, so that each value is the library's to the last bit.
"""

import math

from closed_forms import ytop

INFINITY = math.inf

# Tolerance of the whole-sequence robustness and consistency evaluations.
SEQUENCE_EPS = 1e-6
# The consistency before any range is evaluated.
NO_CONSISTENCY = 1000000
# Each one-coordinate search may run this many iterations.
COORDINATE_ITERATIONS = 100000
# Start of coordinate 1 (the other coordinates start at 1).
SECOND_COORDINATE_START = 0.001
# The search box: [1, 5] for the prefix width a, [precision, 5] for the others.
PREFIX_LOWER = 1
SEARCH_UPPER = 5


class Interval:
    """A bid on the logarithmic scale, uniform over [lower, upper] (a point
    bid when lower == upper): at level u in [0, 1] it sits at
    lower + u (upper - lower) and costs e^position."""

    def __init__(self, lower, upper):
        self.lower = lower
        self.upper = upper
        self.deterministic = lower == upper

    def cost_to_level(self, level, exp_lower):
        """Expected cost of the bid over the levels [0, level], given e^lower."""
        if self.deterministic:
            return level * exp_lower
        d = self.upper - self.lower
        return exp_lower * (math.exp(level * d) - 1.0) / d

    def stochastic_limit(self, x):
        """The level below which the bid does not reach the target x."""
        if self.deterministic:
            return 1.0 if self.lower < x else 0.0
        if self.upper < x:
            return 1.0
        return (x - self.lower) / (self.upper - self.lower)


class Sequence:
    """Intervals in increasing order, preceded by an implicit geometric run of
    copies of the first one; with the ranges its robustness and consistency
    are evaluated over."""

    def __init__(self):
        self.intervals = []
        self.robustness_ranges = []
        self.consistency_ranges = []
        self.robustness = 0.0
        self.consistency = NO_CONSISTENCY
        self.lower_bound = math.nan
        self.upper_bound = math.nan
        self.costs = None  # (e^lower of each interval, running costs, initial cost)

    def add_interval(self, lower, upper):
        if self.intervals and not (lower >= self.intervals[-1].upper):
            raise ValueError("Could not add interval because of bounds")
        if not self.intervals:
            self.lower_bound = lower
        self.intervals.append(Interval(lower, upper))
        self.upper_bound = lower
        self.costs = None

    def extend_right(self):
        last = self.intervals[-1]
        w = last.upper - last.lower
        self.add_interval(last.upper, w + last.upper)

    def extend_left(self):
        first = self.intervals[0]
        l0 = first.lower
        u0 = first.upper
        w = u0 - l0
        if len(self.intervals) >= 2:
            g = self.intervals[1].lower - u0
            added = Interval((l0 - w) - g, l0 - g)
        else:
            added = Interval(l0 - w, l0)
        self.intervals.insert(0, added)
        self.lower_bound = added.lower
        self.costs = None

    def compute_costs(self):
        exp_lowers = []
        running = []
        total = 0.0
        for i, interval in enumerate(self.intervals):
            exp_lower = math.exp(interval.lower)
            exp_lowers.append(exp_lower)
            cost = interval.cost_to_level(1, exp_lower)
            total = cost if i == 0 else total + cost
            running.append(total)
        first = self.intervals[0]
        if len(self.intervals) <= 1:
            gap = first.upper - first.lower
        else:
            gap = self.intervals[1].lower - first.lower
        # The copies before the first interval: sum over k >= 1 of cost e^(-k gap).
        initial = (1 / (math.exp(gap) - 1)) * running[0]
        self.costs = (exp_lowers, running, initial)

    def ratio(self, x):
        """The performance ratio at the target x."""
        if self.costs is None:
            self.compute_costs()
        exp_lowers, running, initial = self.costs
        if self.lower_bound > x or x > self.upper_bound:
            raise ValueError("argument of Sequence.ratio not in the sequence bound")
        intervals = self.intervals
        i = 1
        while i < len(intervals) and x > intervals[i].lower:
            i += 1
        if i >= len(intervals):
            raise IndexError("Sequence evaluation index beyond the cost lists")
        paid = initial + running[i - 1]
        level = intervals[i - 1].stochastic_limit(x)
        return (paid + intervals[i].cost_to_level(level, exp_lowers[i])) / math.exp(x)

    def find_maximum(self, a, b, eps):
        """Largest ratio found on [a, b] by ternary shrinking."""
        if not (eps > 0):
            raise ValueError("find_maximum needs a strictly positive eps")
        while True:
            width = b - a
            if 2 * eps > width:
                return self.ratio((a + b) * 0.5)
            m1 = ((a + a) + b) / 3
            m2 = ((b + b) + a) / 3
            if self.ratio(m1) > self.ratio(m2):
                b = m2
            else:
                a = m1
            if not (b - a < width):
                return self.ratio((a + b) * 0.5)

    def find_minimum(self, a, b, eps, try_upper_end):
        """Smallest ratio found on [a, b] by halving."""
        if not (eps > 0):
            raise ValueError("find_minimum needs a strictly positive eps")
        while True:
            mid = (a + b) * 0.5
            width = b - a
            if 2 * eps > width:
                return self.ratio(mid)
            if try_upper_end:
                at_b = self.ratio(b)
                if at_b - self.ratio(b - eps) < 0:
                    return at_b
                try_upper_end = False
            at_mid = self.ratio(mid)
            if self.ratio(mid + eps) > at_mid:
                b = mid
            else:
                a = mid
            if not (b - a < width):
                return self.ratio((a + b) * 0.5)

    def get_robustness(self, eps):
        for a, b, _ in self.robustness_ranges:
            r = self.find_maximum(a, b, eps)
            if r > self.robustness:
                self.robustness = r
        return self.robustness

    def get_consistency(self, eps):
        for a, b, try_upper_end in self.consistency_ranges:
            c = self.find_minimum(a, b, eps, try_upper_end)
            if self.consistency > c:
                self.consistency = c
        self.consistency_ranges = []
        return self.consistency


def separated_sequence(final_width, a, b, widths, gaps):
    """The prefix [-a, 0] after a gap b, the separated intervals of the given
    widths after the given gaps, and two final intervals of final_width
    (1 / ytop(R)); with the robustness ranges and the consistency range."""
    s = Sequence()
    p = -a
    q = p - b
    l = a * (-2) - b
    s.add_interval(l, q)
    s.add_interval(p, 0)
    s.robustness_ranges.append((l, q, True))
    total = 0.0
    n = len(widths)
    for i in range(n):
        if i == n - 1:
            s.consistency_ranges.append((total, total + gaps[i], True))
        total = total + gaps[i]
        u = widths[i]
        s.add_interval(total, total + u)
        s.robustness_ranges.append((total, total + u, True))
        total = total + u
    s.extend_left()
    s.add_interval(total, total + final_width)
    s.extend_right()
    s.robustness_ranges.append((total, total + final_width, True))
    return s


def tight_separated_sequence(R, P, eps):
    """The separated sequence for P = (a, b, u1, ...) whose gaps are each
    widened as far as the bound R allows on the interval just before it."""
    if not (eps > 0):
        raise ValueError("tight_separated_sequence: eps must be strictly positive")
    a, b = P[0], P[1]
    widths = P[2:]
    n = len(widths)
    gaps = [0.0] * n
    final_width = 1 / ytop(R)
    s = separated_sequence(final_width, a, b, widths, gaps)
    if s.get_robustness(SEQUENCE_EPS) > R:
        raise ValueError("Initial sequence has out of bounds robustness")

    # The interval just before gap i: the prefix [-a, 0] for gap 0.
    start = -a
    end = 0
    for i in range(n):
        gap = gaps[i]
        # Widen by doubling while the test range stays within the bound.
        while s.find_maximum(start, end, eps) <= R:
            if gap == 0:
                gap = 1
            else:
                if math.isinf(2 * gap):
                    raise ValueError("tight_separated_sequence: the gap grows without bound")
                gap = 2 * gap
            gaps[i] = gap
            s = separated_sequence(final_width, a, b, widths, gaps)
        # Narrow [lo, hi] down to eps; a ratio reaching R counts as too wide.
        hi = gap
        lo = 0.0 if hi == 1 else 0.5 * hi
        while hi - lo > eps:
            mid = (hi + lo) * 0.5
            if mid == lo or mid == hi:
                break
            gaps[i] = mid
            s = separated_sequence(final_width, a, b, widths, gaps)
            if s.find_maximum(start, end, eps) >= R:
                hi = mid
            else:
                lo = mid
        # The final gap; the sequence keeps the last one tested until the
        # next gap changes.
        gaps[i] = lo
        if i + 1 < n:
            t = end
            start = t + lo
            end = (t + lo) + widths[i]
    return separated_sequence(final_width, a, b, widths, gaps)


def tight_separated_objective(R, eps):
    """The consistency of the tight separated sequence of P, +inf where the
    parameters are refused or the construction fails."""
    def objective(P):
        for p in P:
            if p < 0:
                return INFINITY
        if len(P) < 2:
            return INFINITY
        try:
            return tight_separated_sequence(R, P, eps).get_consistency(SEQUENCE_EPS)
        except (ValueError, IndexError):
            return INFINITY
    return objective


def ternary_search(objective, point, reference, index, a, b, max_iterations, epsilon):
    """Minimises the objective along one coordinate of point inside [a, b];
    ties are steered toward reference[index]. Returns the final middle."""
    lo = a
    hi = b
    if max_iterations <= 0:
        return (lo + hi) * 0.5
    d = hi - lo
    iteration = 1
    while True:
        t = d / 3
        m1 = lo + t
        m2 = hi - t
        point[index] = m1
        f1 = objective(point)
        point[index] = m2
        f2 = objective(point)
        if f2 > f1:
            hi = m2
        elif f1 > f2:
            lo = m1
        else:
            r = reference[index]
            if m1 > r:
                hi = m1
            elif r > m2:
                lo = m2
            else:
                lo = m1
                hi = m2
        d = hi - lo
        if epsilon > abs(d) or iteration == max_iterations:
            break
        iteration += 1
    return (lo + hi) * 0.5


def keeps_sweeping(value):
    return math.isnan(value) or value == INFINITY


def coordinate_search(objective, box, sweeps, value_epsilon, width_epsilon):
    """Cyclic coordinate descent over the box, each coordinate by ternary search."""
    n = len(box)
    x = [1.0] * n
    x[1] = SECOND_COORDINATE_START
    y = [1.0] * n  # tie reference
    y[1] = box[1][0]
    for _ in range(sweeps):
        v_start = objective(x)
        for j in range(n):
            v_before = objective(x)
            old = x[j]
            u = ternary_search(objective, x, y, j, box[j][0], box[j][1],
                               COORDINATE_ITERATIONS, width_epsilon)
            x[j] = u
            y[j] = u
            v_after = objective(x)
            if v_after > v_before:
                x[j] = old
                y[j] = old
        v_end = objective(x)
        if keeps_sweeping(v_end):
            continue
        if value_epsilon > abs(v_end - v_start):
            break
    return x


def separated_consistency(R, k, sweeps, precision, value_epsilon, width_epsilon):
    """The best tight separated parameters (a, b, u1 ... uk) for the bound R,
    and their consistency."""
    box = [(PREFIX_LOWER, SEARCH_UPPER), (precision, SEARCH_UPPER)]
    box += [(precision, SEARCH_UPPER)] * k
    objective = tight_separated_objective(R, precision)
    best = coordinate_search(objective, box, sweeps, value_epsilon, width_epsilon)
    return best, objective(best)


def separated_grid(start, stop, step):
    """r = start, start + step, ... < stop, by repeated addition."""
    values = []
    r = start
    while r < stop:
        values.append(r)
        if not r + step > r:
            raise ValueError("the step must be positive and large enough to move r")
        r = r + step
    return values
