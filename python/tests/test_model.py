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
    (lambda: ratiolab.Sequence(SMOOTH).robustness_on((0, 1), method="exact"), ValueError,
     r"^method must be"),
    (lambda: ratiolab.Sequence(SMOOTH).curve(step=0.0), ValueError, r"step"),
    (lambda: ratiolab.Sequence(SMOOTH).curve(step=1e-12), ValueError, r"^step makes more than 10000000 points"),
    (lambda: ratiolab.Sequence(SMOOTH).curve(start=-5.0), ValueError, r"out of sequence bounds"),
    (lambda: ratiolab.Sequence(SMOOTH).add_interval(ratiolab.Interval(0.0, 1.0)), ValueError,
     r"^interval \(0, 1\) starts before the last interval ends \(2.1\)"),
])
def test_refused_arguments_raise_the_error_of_their_kind(call, error, message):
    with pytest.raises(error, match=message):
        call()
