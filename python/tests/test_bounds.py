"""consistency_lower_bound: proof widths, shapes, threads, progress, errors, cancel."""

import math
import threading

import numpy as np
import pytest

import ratiolab
from conftest import COARSE_BOUNDS, same_bits

pytestmark = pytest.mark.skipif(not ratiolab.HAS_BOUNDS, reason="built without CLP")


def test_the_bounds_hold_their_proof_width_and_lie_below_the_families():
    R = np.array([3.0, 4.0, 6.0])
    result = ratiolab.consistency_lower_bound(R, **COARSE_BOUNDS, jobs=2)
    assert isinstance(result, ratiolab.ConsistencyLowerBound)
    assert same_bits(result.robustness, R)
    assert same_bits(result.proof_width, result.solver_value - result.bound)
    # What the proof gives away is the solver's tolerance, no more.
    assert np.all(np.abs(result.proof_width) < 1e-8)
    # The same whatever the number of threads.
    alone = ratiolab.consistency_lower_bound(R, **COARSE_BOUNDS, jobs=1)
    assert same_bits(alone.bound, result.bound)
    # Below the contiguous strategies, which every robustness bound admits.
    assert np.all(result.bound < ratiolab.contiguous_ratio(R))


def test_the_result_has_the_shape_of_R():
    scalar = ratiolab.consistency_lower_bound(4.0, **COARSE_BOUNDS)
    assert all(isinstance(field, float) for field in scalar)
    grid = ratiolab.consistency_lower_bound([[3.0, 4.0], [5.0, 6.0]], **COARSE_BOUNDS, jobs=3)
    assert grid.bound.shape == (2, 2)
    assert same_bits(grid.bound[0, 1], scalar.bound)


def test_progress_is_called_once_per_value():
    calls = []
    ratiolab.consistency_lower_bound([3.0, 4.0, 5.0], **COARSE_BOUNDS, jobs=2,
                                     progress=lambda done, total: calls.append((done, total)))
    assert calls == [(1, 3), (2, 3), (3, 3)]


def test_cancel_stops_the_run():
    event = threading.Event()

    def progress(done, total):
        event.set()

    with pytest.raises(ratiolab.Cancelled, match=r"cancelled after 1 of 6 points"):
        ratiolab.consistency_lower_bound([3.0, 3.5, 4.0, 5.0, 6.0, 8.0], progress=progress,
                                         cancel=event)


@pytest.mark.parametrize("arguments, message", [
    (dict(R=2.0), r"^R\[0\]: R = 2 lies below e \(2.718281828459045\)"),
    (dict(R=math.nan), r"^R\[0\]: R = nan is not finite"),
    (dict(R=[4.0, 1e7]), r"^R\[1\]: R = 1e\+07 lies above 1e\+06"),
    (dict(R=4.0, gap=30.0), r"^gap: the LP's first steps for R = 4, ln R \+ gap = 31.38"),
    (dict(R=[4.0, math.inf]), r"^R\[1\]: R = inf is not finite"),
    (dict(R=[]), r"^R: give at least one robustness bound"),
    (dict(R=4.0, cell=0.0), r"^cell: must be positive and finite, got 0"),
    (dict(R=4.0, cell=1e-4), r"^cell: the LP for R = 4 would have more than 4000 cells"),
    (dict(R=4.0, growth=0.5), r"^growth: must lie in \[1, 4\], got 0.5"),
    (dict(R=4.0, below=-1.0), r"^below: must lie in \(0, 300\]"),
    (dict(R=4.0, rounds=0), r"^rounds: must lie in \[1, 1000\], got 0"),
    (dict(R=4.0, jobs=0), r"^jobs: must be at least 1, got 0"),
])
def test_refused_arguments_raise_value_error_naming_them(arguments, message):
    with pytest.raises(ValueError, match=message):
        ratiolab.consistency_lower_bound(**arguments)
