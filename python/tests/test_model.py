"""Interval and Sequence: building, the ratio over arrays, curves, searches on ranges."""

import math

import numpy as np
import pytest

import ratiolab
from conftest import flat_intervals, same_bits

POINT_BIDS = [(0.0, 0.0), (1.0, 1.0), (2.0, 2.0)]
# Many bids, points and widths mixed, so that the search for a target's bid
# has to go far (and to every kind of piece).
MANY = [(0.07 * k, 0.07 * k + (0.03 if k % 3 else 0.0)) for k in range(400)]
SMOOTH = [(-0.7, 0.0), (0.0, 0.3), (0.3, 1.1), (1.1, 1.6), (1.6, 2.1)]
SEPARATED = [(-2.5, -1.0), (-0.5, 0.0), (0.7, 1.2), (2.0, 2.4), (3.1, 3.3)]
SAWTOOTH = [(x, x) for x in (0.0, 0.1727, 2.093, 2.5, 4.4, 5.0, 6.9)]
TOUCHING = [(0.0, 1.0), (1.0, 2.0)]


@pytest.mark.parametrize("rows", [POINT_BIDS, SMOOTH, SEPARATED])
def test_every_way_of_building_gives_the_same_sequence(rows):
    from_list = ratiolab.Sequence(rows)
    from_array = ratiolab.Sequence(np.array(rows))
    from_intervals = ratiolab.Sequence([ratiolab.Interval(a, b) for a, b in rows])
    appended = ratiolab.Sequence()
    for a, b in rows:
        appended.add_interval(ratiolab.Interval(a, b))
    for s in (from_list, from_array, from_intervals, appended):
        assert len(s) == len(rows)
        assert s.intervals.tolist() == [list(r) for r in rows]
        assert (s.lower_bound, s.upper_bound) == (rows[0][0], rows[-1][0])


@pytest.mark.parametrize("rows", [POINT_BIDS, SMOOTH, SEPARATED, MANY])
def test_ratio_over_an_array_is_the_library_value(reference, rows):
    s = ratiolab.Sequence(rows)
    # Evenly spread, and every bid end with its neighbouring doubles, where
    # the search for the bid decides between two pieces.
    ends = np.array(rows).ravel()
    ends = np.concatenate([ends, np.nextafter(ends, -np.inf), np.nextafter(ends, np.inf)])
    ends = ends[(ends >= s.lower_bound) & (ends <= s.upper_bound)]
    targets = np.concatenate([np.linspace(s.lower_bound, s.upper_bound, 41), ends])[:1000]
    [expected] = reference(["ratio", *flat_intervals(rows), len(targets), *targets])
    assert same_bits(s.ratio(targets), expected)
    assert same_bits(s.ratio(targets.reshape(-1, 1)).ravel(), expected)
    assert same_bits(s.ratio(float(targets[7])), expected[7])


@pytest.mark.parametrize("rows, a, b, eps, flag", [
    (POINT_BIDS, 0.0, 1.0, 1e-6, False),
    (POINT_BIDS, 0.5, 1.0, 1e-6, True),
    (SMOOTH, -0.7, 1.6, 1e-6, True),
    (SEPARATED, 0.0, 3.1, 1e-9, False),
])
def test_searches_on_a_range_are_the_library_values(reference, rows, a, b, eps, flag):
    s = ratiolab.Sequence(rows)
    flat = flat_intervals(rows)
    [maximum], [minimum] = reference(["maximum", *flat, a, b, eps],
                                     ["minimum", *flat, a, b, eps, int(flag)])
    assert same_bits(s.robustness_on((a, b), eps=eps, method="search"), maximum)
    assert same_bits(s.consistency_on((a, b), eps=eps, try_upper_end=flag, method="search"),
                     minimum)


def test_several_ranges_give_the_extreme_over_all_of_them():
    s = ratiolab.Sequence(SEPARATED)
    ranges = np.array([(0.0, 1.0), (1.0, 2.0), (2.5, 3.1)])
    for method in ("exact", "search"):
        each_max = [s.robustness_on(r, method=method) for r in ranges]
        each_min = [s.consistency_on(r, method=method) for r in ranges]
        assert s.robustness_on(ranges, method=method) == max(each_max)
        assert s.consistency_on(ranges, method=method) == min(each_min)


def test_the_defaults_are_the_exact_extremes_over_the_whole_strategy():
    s = ratiolab.best_smooth_sequence(3.5)
    whole = (s.lower_bound, s.upper_bound)
    # The search stops at a local minimum of the sawtooth, 2.79; the infimum is 1.529.
    assert s.consistency_on((0, s.upper_bound)) == s.inf(0, s.upper_bound).value
    assert s.inf(0, s.upper_bound).value == pytest.approx(1.5294934715203379, rel=1e-12)
    assert s.consistency_on((0, s.upper_bound), method="search") > 2.7
    assert s.sup() == s.sup(*whole) and s.inf() == s.inf(whole)
    plain = ratiolab.Sequence(SAWTOOTH)  # no ranges of its own: sup() still answers
    assert plain.sup() == plain.sup(plain.lower_bound, plain.upper_bound)


@pytest.mark.parametrize("rows, step, start, stop", [
    (SMOOTH, 0.01, None, None), (SEPARATED, 0.37, -1.0, 2.9), (POINT_BIDS, 0.1, 0.5, 0.5)])
def test_a_curve_by_step_is_the_models_samples(reference, rows, step, start, stop):
    s = ratiolab.Sequence(rows)
    start = s.lower_bound if start is None else start
    stop = s.upper_bound if stop is None else stop
    [expected] = reference(["curve", *flat_intervals(rows), step, start, stop])
    x, y = s.curve(step, start, stop)
    assert same_bits(np.column_stack([x, y]).ravel(), expected)


@pytest.mark.parametrize("rows", [SMOOTH, POINT_BIDS, SAWTOOTH, MANY])
def test_a_curve_holds_the_bid_ends_and_breaks_at_every_jump(rows):
    s = ratiolab.Sequence(rows)
    x, y = s.curve(num=101)
    assert np.all(np.diff(x) >= 0)
    breaks = np.isnan(y)
    # numpy.linspace's targets and every bid end, to the bit.
    assert set(np.linspace(s.lower_bound, s.upper_bound, 101)) <= set(x)
    assert {e for row in rows for e in row if e <= s.upper_bound} <= set(x[~breaks])
    assert same_bits(y[~breaks], s.ratio(x[~breaks]))
    # One break just above each point bid below the last target, between the
    # ratio at the bid and the ratio at the next double, which jumps up.
    points = sorted({a for a, b in rows if a == b and a < s.upper_bound})
    assert x[breaks].tolist() == points
    for i in np.flatnonzero(breaks):
        assert x[i - 1] == x[i] and x[i + 1] == np.nextafter(x[i], np.inf)
        assert y[i + 1] > y[i - 1]
    x, y = s.curve()
    assert len(x[~np.isnan(y)]) >= 1001 and x[0] == s.lower_bound and x[-1] == s.upper_bound


def test_a_construction_search_leaves_recorded_values_alone():
    s = ratiolab.best_smooth_sequence(3.5)
    before = (s.robustness, s.consistency)
    s.robustness_on((0.0, 0.5))
    assert (s.robustness, s.consistency) == before


E = math.e

# Where the searches' local extreme is not the true one: the ratio jumps up
# just above every point bid, so a supremum there is approached, not attained.
EXACT_CASES = [
    # rows, a, b, sup (value, target, attained), inf (value, target or None, attained)
    (SAWTOOTH, 0.0, 6.9, (13.125, 0.1727, False), (None, None, True)),
    (POINT_BIDS, 0.0, 2.0, (E * E / (E - 1), None, False), (E / (E - 1), None, True)),
    (TOUCHING, 0.0, 1.0, (E, None, True), (E, None, True)),
    (SMOOTH, -0.7, 1.6, (None, None, None), (None, None, True)),
    (SEPARATED, -2.5, 3.1, (None, None, None), (None, None, True)),
]


@pytest.mark.parametrize("rows, a, b, high, low", EXACT_CASES)
def test_exact_extremes_bound_every_sample_and_the_searches(rows, a, b, high, low):
    s = ratiolab.Sequence(rows)
    top, bottom = s.sup(a, b), s.inf(a, b)
    for found, (value, target, attained) in ((top, high), (bottom, low)):
        assert found.enclosure is None
        assert found.error >= 0 and a <= found.target <= b
        if value is not None:
            assert found.value == pytest.approx(value, rel=1e-3 if value == 13.125 else 1e-12)
        if target is not None:
            assert found.target == target
        if attained is not None:
            assert found.attained is attained
        if found.attained:
            # The ratio there, as the model's evaluation rounds it.
            assert found.value == pytest.approx(s.ratio(found.target), rel=1e-13, abs=found.error)
        else:  # the limit from the right: approached just above the target
            above = np.nextafter(found.target, math.inf) + np.array([0.0, 1e-12, 1e-9])
            assert np.all(np.abs(s.ratio(above) - found.value) <= 1e-6 * found.value)
    # The samples and the searches are compute_ratio's doubles, each rounded
    # on its own: they may land an ulp or two beyond the extremes' bounds
    # (e, correctly rounded below the truth, against a sample an ulp above it).
    above = top.value + top.error + 2 * np.spacing(top.value)
    below = bottom.value - bottom.error - 2 * np.spacing(bottom.value)
    x, y = s.curve(start=a, stop=b, step=(b - a) / 20000)
    assert y.max() <= above
    assert y.min() >= below
    assert s.robustness_on((a, b), method="search") <= above
    assert s.consistency_on((a, b), method="search") >= below


def test_the_search_misses_the_highest_tooth_of_the_sawtooth():
    s = ratiolab.Sequence(SAWTOOTH)
    assert s.robustness_on((0.0, 6.9), method="search") < 0.75 * s.sup(0.0, 6.9).value


@pytest.mark.parametrize("rows, a, b", [
    (SAWTOOTH, 0.0, 6.9), (SAWTOOTH, 0.1727, 2.5), (POINT_BIDS, 0.5, 1.5), (TOUCHING, 0.0, 1.0),
    (SMOOTH, -0.7, 1.6), (SMOOTH, 0.05, 0.05), (SEPARATED, -1.0, 3.1), (SEPARATED, 0.3, 2.2),
])
def test_exact_extremes_are_the_library_values(reference, rows, a, b):
    s = ratiolab.Sequence(rows)
    flat = flat_intervals(rows)
    high, low = reference(["sup", *flat, a, b], ["inf", *flat, a, b])
    for found, expected in ((s.sup(a, b), high), (s.inf(a, b), low)):
        assert same_bits([found.value, found.target, float(found.attained), found.error], expected)
        assert found == (found.value, found.target, found.attained, found.error, None)
        assert found[0] == found.value and found[-1] is found.enclosure


def test_exact_method_and_ranges_give_the_extreme_over_all_ranges():
    s = ratiolab.Sequence(SEPARATED)
    ranges = np.array([(0.0, 1.0), (1.0, 2.0), (2.5, 3.1)])
    tops = [s.sup(a, b) for a, b in ranges]
    bottoms = [s.inf(a, b) for a, b in ranges]
    assert s.sup(ranges).value == max(t.value for t in tops)
    assert s.inf(ranges).value == min(t.value for t in bottoms)
    assert s.robustness_on(ranges, method="exact") == s.sup(ranges).value
    assert s.consistency_on(ranges, method="exact", try_upper_end=True) == s.inf(ranges).value
    assert s.sup((0.0, 1.0)).value == tops[0].value
    built = ratiolab.tight_separated_sequence(4.0, [1.2, 0.3, 0.8])
    assert built.robustness_on() == built.sup(built.robustness_ranges).value
    assert built.consistency_on() == built.inf(built.consistency_ranges).value


@pytest.mark.skipif(not ratiolab.HAS_CERTIFIED, reason="built without Arb")
@pytest.mark.parametrize("rows, a, b", [(SAWTOOTH, 0.0, 6.9), (POINT_BIDS, 0.0, 2.0),
                                        (SMOOTH, -0.7, 1.6), (SEPARATED, 0.3, 2.2)])
def test_certified_enclosures_hold_the_exact_values(rows, a, b):
    s = ratiolab.Sequence(rows)
    for found in (s.sup(a, b, certified=True), s.inf((a, b), certified=True)):
        lo, hi = found.enclosure
        assert lo <= hi
        assert lo - found.error <= found.value <= hi + found.error
    assert s.sup(a, b).enclosure is None


REFUSALS = [
    # Bids and the sequence they make.
    (lambda: ratiolab.Interval(1.0, 0.0), ValueError, r"^b: must be at least a \(1\), got 0"),
    (lambda: ratiolab.Interval(math.nan, 1.0), ValueError, r"^a: must be a finite number, got nan"),
    (lambda: ratiolab.Interval(math.inf), ValueError, r"^a: must be a finite number, got inf"),
    (lambda: ratiolab.Interval(0, 1).integral(math.nan, 1), ValueError, r"^a: must be a finite"),
    (lambda: ratiolab.Interval(0, 1).stochastic_limit(math.inf), ValueError, r"^x: must be a finite"),
    (lambda: ratiolab.Interval(0, 800).total_cost(), ValueError,
     r"^the cost of the bid \(0, 800\) is inf: it exceeds the range of doubles"),
    (lambda: ratiolab.Sequence([(0, 1), (0.5, 2)]), ValueError,
     r"^intervals\[1\]: must start at or after the end of intervals\[0\] \(1\), got \(0.5, 2\)"),
    (lambda: ratiolab.Sequence(np.zeros((3, 3))), ValueError,
     r"^intervals: must be an \(n, 2\) array of \(lower, upper\) rows, got shape \(3, 3\)"),
    (lambda: ratiolab.Sequence([1.0, 2.0, 3.0]), ValueError, r"got shape \(3,\)"),
    (lambda: ratiolab.Sequence([(0, math.nan)]), ValueError, r"^intervals\[0\]: must be a finite"),
    (lambda: ratiolab.Sequence(SMOOTH).add_interval(ratiolab.Interval(0.0, 1.0)), ValueError,
     r"^interval: must start at or after the end of the last interval \(2.1\), got \(0, 1\)"),
    (lambda: ratiolab.Sequence().extend_left(), IndexError,
     r"^extend_left needs an interval to copy: the sequence is empty"),
    (lambda: ratiolab.Sequence().extend_right(), IndexError, r"^extend_right needs an interval"),
    (lambda: ratiolab.Sequence(SMOOTH)[5], IndexError,
     r"^index: 5 is out of range for a sequence of 5 intervals"),
    # Sequences with no ratio, or one double arithmetic cannot evaluate.
    (lambda: ratiolab.Sequence().ratio(0.0), ValueError,
     r"^sequence: a strategy needs at least two intervals, found 0"),
    (lambda: ratiolab.Sequence([(0, 1)]).ratio(0.0), ValueError,
     r"^sequence: a strategy needs at least two intervals, found 1"),
    (lambda: ratiolab.Sequence([(0.0, 0.0)]).sup(0, 0), ValueError, r"found 1$"),
    (lambda: ratiolab.Sequence().inf(), ValueError, r"found 0$"),
    (lambda: ratiolab.Sequence([(0, 800), (800, 900)]).ratio(0.0), ValueError,
     r"^sequence: the bid at 800 lies above 709.78.*: the ratio cannot be evaluated in double"),
    (lambda: ratiolab.Sequence([(-700, -700), (700, 701)]).sup(), ValueError,
     r"^sequence: the ratios after the bid at -700 exceed the largest double"),
    (lambda: ratiolab.Sequence([(0, 0), (0, 0), (1, 1)]).curve(), ValueError,
     r"^sequence: the cost of the implicit bids before the first one is not finite"),
    # A construction that lays out an interval upside down: refused where it
    # is made, or at the latest where it is evaluated.
    (lambda: ratiolab.smooth_sequence(4, -1, 2).ratio(0.5), ValueError, r""),
    # Targets and ranges.
    (lambda: ratiolab.Sequence(SMOOTH).ratio([0.0, 5.0]), ValueError,
     r"^x\[1\]: 5 lies outside the strategy's targets \[-0.7, 1.6\]"),
    (lambda: ratiolab.Sequence(SMOOTH).ratio([0.0, math.nan]), ValueError, r"^x\[1\]: nan lies outside the strategy's targets"),
    (lambda: ratiolab.Sequence(SMOOTH).ratio(math.nan), ValueError, r"^x: nan lies outside"),
    (lambda: ratiolab.Sequence(SMOOTH).robustness_on((0, 9)), ValueError,
     r"^ranges\[0\]: 9 lies outside the strategy's targets"),
    (lambda: ratiolab.Sequence(SMOOTH).robustness_on((0, 1), method="search", eps=0), ValueError,
     r"^eps: must be positive, got 0"),
    (lambda: ratiolab.Sequence(SMOOTH).consistency_on((0, 1), eps=math.nan), ValueError,
     r"^eps: must be positive, got nan"),
    (lambda: ratiolab.Sequence(SMOOTH).consistency_on(), ValueError,
     r"^consistency_ranges: must hold at least one range, got none"),
    (lambda: ratiolab.Sequence(SMOOTH).robustness_on((0, 1), method="newton"), ValueError,
     r'^method: "newton" is not one of exact, search'),
    (lambda: ratiolab.Sequence(SMOOTH).sup(0, 9), ValueError,
     r"^\(a, b\): 9 lies outside the strategy's targets \[-0.7, 1.6\]"),
    (lambda: ratiolab.Sequence(SMOOTH).inf(-1.0, 0.0), ValueError,
     r"^\(a, b\): -1 lies outside the strategy's targets"),
    (lambda: ratiolab.Sequence(SMOOTH).inf(1.0, 0.5), ValueError,
     r"^\(a, b\): the range 1:0.5 ends before it starts"),
    (lambda: ratiolab.Sequence(SMOOTH).sup(math.nan, 1.0), ValueError,
     r"^\(a, b\): nan lies outside"),
    (lambda: ratiolab.Sequence(SMOOTH).sup((0, math.nan)), ValueError,
     r"^ranges\[0\]: nan lies outside"),
    (lambda: ratiolab.Sequence(SMOOTH).robustness_on([(0, 1), (1, 1.7)], method="search"),
     ValueError, r"^ranges\[1\]: 1.7 lies outside the strategy's targets"),
    (lambda: ratiolab.Sequence(SMOOTH).inf(np.empty((0, 2))), ValueError,
     r"^ranges: must hold at least one range, got none$"),
    # Curves: eval's rules for start, stop and step (its refusals' texts).
    (lambda: ratiolab.Sequence(SMOOTH).curve(step=0.0), ValueError,
     r"^step: the step must be positive, got 0"),
    (lambda: ratiolab.Sequence(SMOOTH).curve(step=math.nan), ValueError,
     r"^step: the step must be positive, got nan"),
    (lambda: ratiolab.Sequence(SMOOTH).curve(step=1e-12), ValueError,
     r"^step: the step 1e-12 gives more than 10000000 values"),
    (lambda: ratiolab.Sequence(SMOOTH).curve(start=-5.0), ValueError,
     r"^start: -5 lies outside the strategy's targets \[-0.7, 1.6\]"),
    (lambda: ratiolab.Sequence(SMOOTH).curve(start=-5.0, num=3), ValueError, r"^start: -5 lies"),
    (lambda: ratiolab.Sequence(SMOOTH).curve(stop=math.nan), ValueError, r"^stop: nan lies outside"),
    (lambda: ratiolab.Sequence(SMOOTH).curve(start=1.0, stop=0.5), ValueError,
     r"^stop: must not lie below the curve's start \(1\), got 0.5"),
    (lambda: ratiolab.Sequence(SMOOTH).curve(0.1, num=5), ValueError,
     r"^num: cannot be given with step"),
    (lambda: ratiolab.Sequence(SMOOTH).curve(num=1), ValueError,
     r"^num: must lie in \[2, 10000000\], got 1"),
    # Strategy texts, through the core's reader.
    (lambda: ratiolab.Sequence.loads("0 1\n2 x\n"), ratiolab.StrategyFileError,
     r'^text:2: "x" is not a number'),
    (lambda: ratiolab.Sequence.loads("# nothing\n0 1\n"), ratiolab.StrategyFileError,
     r"^text: a strategy needs at least two intervals, found 1"),
    (lambda: ratiolab.Sequence.loads("0 1\n0.5 2\n"), ValueError,
     r"^text:2: the interval starts at 0.5, before the previous one ends \(1\)"),
]


@pytest.mark.parametrize("call, error, message", REFUSALS)
def test_refused_arguments_raise_the_error_of_their_kind(call, error, message):
    with pytest.raises(error, match=message):
        call()
