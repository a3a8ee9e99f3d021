"""Interval and Sequence: building, the ratio over arrays, curves, searches on ranges."""

import math

import numpy as np
import pytest

import ratiolab
from conftest import flat_intervals, same_bits

POINT_BIDS = [(0.0, 0.0), (1.0, 1.0), (2.0, 2.0)]
SMOOTH = [(-0.7, 0.0), (0.0, 0.3), (0.3, 1.1), (1.1, 1.6), (1.6, 2.1)]
SEPARATED = [(-2.5, -1.0), (-0.5, 0.0), (0.7, 1.2), (2.0, 2.4), (3.1, 3.3)]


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


@pytest.mark.parametrize("rows", [POINT_BIDS, SMOOTH, SEPARATED])
def test_ratio_over_an_array_is_the_library_value(reference, rows):
    s = ratiolab.Sequence(rows)
    targets = np.linspace(s.lower_bound, s.upper_bound, 41)
    [expected] = reference(["ratio", *flat_intervals(rows), len(targets), *targets])
    assert same_bits(s.ratio(targets), expected)
    assert same_bits(s.ratio(targets.reshape(41, 1)).ravel(), expected)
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
    assert same_bits(s.robustness_on((a, b), eps=eps), maximum)
    assert same_bits(s.consistency_on((a, b), eps=eps, try_upper_end=flag), minimum)


def test_several_ranges_give_the_extreme_over_all_of_them():
    s = ratiolab.Sequence(SEPARATED)
    ranges = np.array([(0.0, 1.0), (1.0, 2.0), (2.5, 3.1)])
    each_max = [s.robustness_on(r) for r in ranges]
    each_min = [s.consistency_on(r) for r in ranges]
    assert s.robustness_on(ranges) == max(each_max)
    assert s.consistency_on(ranges) == min(each_min)


def test_the_curve_samples_the_ratio():
    s = ratiolab.Sequence(SMOOTH)
    x, y = s.curve(step=0.01)
    assert x[0] == s.lower_bound and x[-1] == s.upper_bound
    assert np.all(np.diff(x) > 0)
    assert same_bits(y, s.ratio(x))
    x, y = s.curve()
    assert x[-1] == s.upper_bound and len(x) in (1001, 1002)  # the last step may stop short


def test_a_construction_search_leaves_recorded_values_alone():
    s = ratiolab.best_smooth_sequence(3.5)
    before = (s.robustness, s.consistency)
    s.robustness_on((0.0, 0.5))
    assert (s.robustness, s.consistency) == before


SAWTOOTH = [(x, x) for x in (0.0, 0.1727, 2.093, 2.5, 4.4, 5.0, 6.9)]
TOUCHING = [(0.0, 1.0), (1.0, 2.0)]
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
        assert found.error >= 0 and a <= found.target <= b
        if value is not None:
            assert found.value == pytest.approx(value, rel=1e-3 if value == 13.125 else 1e-12)
        if target is not None:
            assert found.target == target
        if attained is not None:
            assert found.attained is attained
        if found.attained:
            assert found.value == s.ratio(found.target)
        else:  # the limit from the right: approached just above the target
            above = np.nextafter(found.target, math.inf) + np.array([0.0, 1e-12, 1e-9])
            assert np.all(np.abs(s.ratio(above) - found.value) <= 1e-6 * found.value)
    x, y = s.curve(start=a, stop=b, step=(b - a) / 20000)
    assert y.max() <= top.value + top.error
    assert y.min() >= bottom.value - bottom.error
    # The searches sample the same ratio: they may land an ulp beyond, never more.
    assert top.value + top.error >= s.robustness_on((a, b), method="search")
    assert bottom.value - bottom.error <= s.consistency_on((a, b), method="search")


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
        assert tuple(found) == (found.value, found.target, found.attained, found.error)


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
    assert built.sup().value == built.sup(built.robustness_ranges).value
    assert built.robustness_on(method="exact") == built.sup().value
    assert built.consistency_on(method="exact") == built.inf(built.consistency_ranges).value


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


@pytest.mark.parametrize("call, error, message", [
    (lambda: ratiolab.Interval(1.0, 0.0), ValueError, r"^b must be at least a \(1\), got 0"),
    (lambda: ratiolab.Interval(math.nan, 1.0), ValueError, r"^a must be a finite number, got nan"),
    (lambda: ratiolab.Interval(math.inf), ValueError, r"^a must be a finite number, got inf"),
    (lambda: ratiolab.Sequence([(0, 1), (0.5, 2)]), ValueError,
     r"^intervals\[1\] must start at or after the end of intervals\[0\] \(1\), got \(0.5, 2\)"),
    (lambda: ratiolab.Sequence(np.zeros((3, 3))), ValueError,
     r"^intervals must be an \(n, 2\) array of \(lower, upper\) rows, got shape \(3, 3\)"),
    (lambda: ratiolab.Sequence([1.0, 2.0, 3.0]), ValueError, r"got shape \(3,\)"),
    (lambda: ratiolab.Sequence(SMOOTH).ratio([0.0, 5.0]), ValueError,
     r"^x\[1\] = 5 lies outside the sequence's targets \[-0.7, 1.6\]"),
    (lambda: ratiolab.Sequence().ratio(0.0), ValueError, r"Interval list is empty"),
    (lambda: ratiolab.Sequence().extend_left(), IndexError, ""),
    (lambda: ratiolab.Sequence(SMOOTH).robustness_on((0, 9)), ValueError,
     r"^ranges\[0\] = \(0, 9\) reaches outside the sequence's targets"),
    (lambda: ratiolab.Sequence(SMOOTH).robustness_on((0, 1), eps=0), ValueError, r"eps"),
    (lambda: ratiolab.Sequence(SMOOTH).consistency_on(), ValueError,
     r"^ranges must hold at least one range, got none on the sequence"),
    (lambda: ratiolab.Sequence(SMOOTH).robustness_on((0, 1), method="newton"), ValueError,
     r'^method must be "exact" or "search", got "newton"'),
    (lambda: ratiolab.Sequence(SMOOTH).sup(0, 9), ValueError,
     r"^range \(0, 9\) reaches outside the sequence's targets \[-0.7, 1.6\]"),
    (lambda: ratiolab.Sequence(SMOOTH).inf(-1.0, 0.0), ValueError,
     r"^range \(-1, 0\) reaches outside the sequence's targets"),
    (lambda: ratiolab.Sequence(SMOOTH).inf(1.0, 0.5), ValueError,
     r"^range \(1, 0.5\) must have its lower end first"),
    (lambda: ratiolab.Sequence(SMOOTH).sup(math.nan, 1.0), ValueError, r"^range \(nan, 1\)"),
    (lambda: ratiolab.Sequence(SMOOTH).robustness_on([(0, 1), (1, 1.7)], method="exact"),
     ValueError, r"^ranges\[1\] = \(1, 1.7\) reaches outside the sequence's targets"),
    (lambda: ratiolab.Sequence(SMOOTH).sup(), ValueError,
     r"^ranges must hold at least one range, got none on the sequence"),
    (lambda: ratiolab.Sequence(SMOOTH).inf(np.empty((0, 2))), ValueError,
     r"^ranges must hold at least one range, got none"),
    (lambda: ratiolab.Sequence([(0.0, 0.0)]).sup(0, 0), IndexError, ""),
    (lambda: ratiolab.Sequence().sup(0, 0), ValueError, r"Interval list is empty"),
    (lambda: ratiolab.Sequence(SMOOTH).curve(step=0.0), ValueError, r"step"),
    (lambda: ratiolab.Sequence(SMOOTH).curve(step=1e-12), ValueError,
     r"^step: the step 1e-12 gives more than 10000000 values"),
    (lambda: ratiolab.Sequence(SMOOTH).curve(start=-5.0), ValueError,
     r"^start: -5 lies outside the strategy's targets"),
    (lambda: ratiolab.Sequence(SMOOTH).add_interval(ratiolab.Interval(0.0, 1.0)), ValueError,
     r"^interval \(0, 1\) starts before the last interval ends \(2.1\)"),
])
def test_refused_arguments_raise_the_error_of_their_kind(call, error, message):
    with pytest.raises(error, match=message):
        call()
