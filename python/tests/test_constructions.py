"""The constructions and the tight objective: the library's values, refused bounds."""

import math

import numpy as np
import pytest

import ratiolab
from conftest import same_bits


@pytest.mark.parametrize("R", [math.e, 2.9, 3.5, 8.0])
def test_best_smooth_sequence_is_the_library_one(reference, R):
    [expected] = reference(["best_smooth", R, 1e-6])
    s = ratiolab.best_smooth_sequence(R, 1e-6)
    assert same_bits(s.consistency, expected[0])
    assert same_bits(s.intervals.ravel(), expected[1:])
    assert s.robustness == R


@pytest.mark.parametrize("R, P", [
    (3.5, [1.0, 0.5]),
    (4.0, [1.2, 0.3, 0.8]),
    (6.0, [1.5, 0.2, 0.6, 0.9]),
    (6.0, [1.5, -0.2, 0.6]),
    (6.0, [1.5]),
])
def test_tight_objective_is_the_library_one(reference, R, P):
    [expected] = reference(["tight", R, 1e-4, len(P), *P])
    assert same_bits(ratiolab.tight_objective(R, 1e-4)(P), expected[0])
    assert same_bits(ratiolab.TightObjective(R)(np.array(P)), expected[0])


def test_tight_sequence_has_the_objective_as_consistency():
    P = [1.2, 0.3, 0.8]
    s = ratiolab.tight_separated_sequence(4.0, P)
    assert s.consistency_on() == ratiolab.tight_objective(4.0)(P)
    assert len(s.robustness_ranges) == 3 and len(s.consistency_ranges) == 1


def test_separated_sequence_lays_out_prefix_and_gaps():
    s = ratiolab.separated_sequence(4.0, [1.0, 0.5, 0.7], [0.25])
    lower = s.intervals[:, 0]
    assert len(s) == 6 and np.all(np.diff(lower) > 0)
    assert s.intervals[3].tolist() == [0.25, 0.95]


@pytest.mark.parametrize("build", [
    lambda r: ratiolab.smooth_sequence(r, 0.1, 0.2),
    lambda r: ratiolab.best_smooth_sequence(r),
    lambda r: ratiolab.separated_sequence(r, [1.0, 0.5], []),
    lambda r: ratiolab.tight_separated_sequence(r, [1.0, 0.5]),
    lambda r: ratiolab.tight_objective(r),
])
@pytest.mark.parametrize("r", [2.7, 1.0, -3.0, 0.0, math.inf, math.nan])
def test_a_bound_below_e_raises_value_error(build, r):
    with pytest.raises(ValueError, match=r"^r must be a finite robustness bound, at least e"):
        build(r)


@pytest.mark.parametrize("call, error", [
    (lambda: ratiolab.separated_sequence(4.0, [1.0, 0.5, 0.7, 0.7], [0.25]), IndexError),
    (lambda: ratiolab.separated_sequence(4.0, [1.0], []), ValueError),
    (lambda: ratiolab.tight_separated_sequence(4.0, [1.0, 0.5], eps=0), ValueError),
    (lambda: ratiolab.best_smooth_sequence(3.0, eps=-1), ValueError),
    (lambda: ratiolab.separated_sequence(4.0, [[1.0, 0.5]], []), ValueError),
])
def test_refused_construction_arguments(call, error):
    with pytest.raises(error):
        call()
