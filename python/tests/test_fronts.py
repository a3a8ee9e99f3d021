"""The fronts: the library's points, given bounds, threads, progress, checks, errors, cancel."""

import math
import os
import signal
import subprocess
import sys
import threading
import textwrap

import numpy as np
import pytest

import ratiolab
from conftest import same_bits

# A separated front small enough for a test: three values, one interval.
SMALL = dict(log_R_from=1.05, log_R_to=1.6, step=0.2, k=1, sweeps=2)
# Thirteen values, for the runs that are stopped midway.
LONGER = dict(log_R_from=1.05, log_R_to=2.3, step=0.1, k=1, sweeps=2)


@pytest.mark.parametrize("name, family, arguments", [
    ("deterministic_front", "deterministic", (10.0, 0.01)),
    ("lower_bound_front", "lower-bound", (10.0, 0.01)),
    ("contiguous_front", "contiguous", (6.0, 0.05)),
])
def test_closed_form_fronts_are_the_library_points(reference, name, family, arguments):
    [expected] = reference(["front", family, *arguments])
    front = getattr(ratiolab, name)(*arguments)
    assert isinstance(front, ratiolab.Front) and len(front.robustness) > 10
    assert same_bits(front.robustness, expected[0::2])
    assert same_bits(front.consistency, expected[1::2])


def test_the_uniform_separated_front_comes_in_increasing_robustness(reference):
    [expected] = reference(["front", "uniform-separated", 0.05])
    front = ratiolab.uniform_separated_front(0.05)
    # The library's loop runs up in consistency, down in robustness.
    assert same_bits(front.robustness, expected[0::2][::-1])
    assert same_bits(front.consistency, expected[1::2][::-1])
    assert np.all(np.diff(front.robustness) > 0)
    # So np.interp reads it right (it gave 2.691 at R = 5 on the descending arrays).
    assert np.interp(5.0, *ratiolab.uniform_separated_front()) == pytest.approx(1.3821, abs=1e-4)


@pytest.mark.parametrize("name, form", [
    ("deterministic_front", ratiolab.deterministic_ratio),
    ("lower_bound_front", ratiolab.lower_bound),
    ("contiguous_front", ratiolab.contiguous_ratio),
])
def test_closed_form_fronts_over_given_bounds_are_the_closed_forms(name, form):
    R = np.array([4.0, 4.5, 4.5, 7.0, 1e6])
    front = getattr(ratiolab, name)(R=R)
    assert same_bits(front.robustness, R)
    assert same_bits(front.consistency, form(R))
    assert len(getattr(ratiolab, name)(R=[]).robustness) == 0


def test_separated_front_is_the_library_search_per_value(reference):
    front = ratiolab.separated_front(**SMALL)
    [expected] = reference(["separated", SMALL["log_R_from"], SMALL["log_R_to"], SMALL["step"], 1,
                            2, 1e-4, 1e-6, 1e-5])
    rows = np.array(expected).reshape(-1, 5)  # R, c, a, b, u1 per value
    assert front.parameters.shape == (3, 3)
    assert same_bits(front.robustness, rows[:, 0])
    assert same_bits(front.consistency, rows[:, 1])
    assert same_bits(front.parameters, rows[:, 2:])
    assert front.exact_robustness is None and front.robustness_lo is None
    # The same values at the same bounds given as R, and one at a time.
    given = ratiolab.separated_front(R=front.robustness, k=1, sweeps=2)
    assert same_bits(given.consistency, front.consistency)
    point = ratiolab.separated_point(front.robustness[1], k=1, sweeps=2)
    assert same_bits(point.consistency, front.consistency[1])
    assert same_bits(point.parameters, front.parameters[1])


def test_verify_checks_each_point_and_certify_proves_it():
    front = ratiolab.separated_front(**SMALL, verify=True, certify=ratiolab.HAS_CERTIFIED)
    assert front.exact_robustness.shape == (3,)
    # The gaps are searched to the construction's tolerance: the exact
    # robustness is the bound's within it, the exact consistency no more than
    # the one the search found.
    assert np.allclose(front.exact_robustness, front.robustness, rtol=1e-4)
    assert np.all(front.exact_consistency <= front.consistency * (1 + 1e-12))
    if ratiolab.HAS_CERTIFIED:
        # The proof holds the mathematical value; the double lies within its few ulps.
        slack = 1e-12 * front.exact_robustness
        assert np.all(front.robustness_lo - slack <= front.exact_robustness)
        assert np.all(front.exact_robustness <= front.robustness_hi + slack)
        assert np.all(front.robustness_hi - front.robustness_lo <= slack)
    point = ratiolab.separated_point(front.robustness[0], k=1, sweeps=2, verify=True)
    assert same_bits(point.exact_robustness, front.exact_robustness[0])


def test_the_front_as_a_data_frame_names_its_columns():
    pandas = pytest.importorskip("pandas")
    front = ratiolab.separated_front(**dict(SMALL, k=2), verify=True)
    frame = front.to_frame()
    assert isinstance(frame, pandas.DataFrame)
    # tightened: how far each point's gaps were narrowed to hold it to R (Arb).
    held = ["tightened"] if ratiolab.HAS_CERTIFIED else []
    assert list(frame.columns) == ["robustness", "consistency", "a", "b", "u1", "u2", *held,
                                   "exact_robustness", "exact_consistency", "failed"]
    assert same_bits(frame["u2"].to_numpy(), front.parameters[:, 3])


def test_two_threads_give_the_arrays_of_one():
    one = ratiolab.separated_front(**SMALL, jobs=1, verify=True)
    two = ratiolab.separated_front(**SMALL, jobs=2, verify=True)
    for a, b in zip(one, two):
        assert (a is None and b is None) or same_bits(a, b)


def test_progress_is_called_once_per_value_in_order():
    calls = []
    ratiolab.separated_front(**SMALL, jobs=2, progress=lambda done, total: calls.append((done, total)))
    assert calls == [(1, 3), (2, 3), (3, 3)]


class Stop(Exception):
    pass


@pytest.mark.parametrize("jobs", [1, 2])
def test_a_progress_callback_that_raises_stops_the_run_with_its_error(jobs):
    calls = []

    def progress(done, total):
        calls.append(done)
        raise Stop("from the callback")

    with pytest.raises(Stop, match="from the callback"):
        ratiolab.separated_front(**LONGER, jobs=jobs, progress=progress)
    assert calls == [1]


@pytest.mark.parametrize("make_cancel", [
    lambda event: event,
    lambda event: event.is_set,
])
def test_cancel_mid_front_stops_it(make_cancel):
    event = threading.Event()
    calls = []

    def progress(done, total):
        calls.append(done)
        event.set()

    with pytest.raises(ratiolab.Cancelled, match=r"cancelled after 1 of 13 points"):
        ratiolab.separated_front(**LONGER, jobs=1, progress=progress, cancel=make_cancel(event))
    assert calls == [1]


def test_ctrl_c_stops_a_front_with_keyboard_interrupt():
    script = textwrap.dedent("""
        import sys, time, ratiolab
        def progress(done, total):
            if done == 1:
                print("running", flush=True)
        start = time.monotonic()
        try:
            ratiolab.separated_front(log_R_from=1.05, log_R_to=2.3, step=0.02, k=2, sweeps=3,
                                     jobs=1, progress=progress)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
        print("alive")
    """)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True,
                             env=os.environ)
    assert child.stdout.readline() == "running\n"
    child.send_signal(signal.SIGINT)
    out, _ = child.communicate(timeout=120)
    assert child.returncode == 0
    assert out == "interrupted\nalive\n"


@pytest.mark.parametrize("arguments, message", [
    (dict(k=-1), r"^k: the number of separated intervals must be at least 0"),
    (dict(k=0), r"^k: 0 separated intervals leave no consistency range"),
    (dict(k=5000), r"^k: the number of separated intervals"),
    (dict(sweeps=-1), r"^sweeps: must be at least 0"),
    (dict(precision=0.0), r"^precision: must lie in \(0, 5\), the search box, got 0"),
    (dict(precision=5.0), r"^precision: must lie in \(0, 5\)"),
    (dict(value_eps=0.0), r"^value_eps: must be positive, got 0"),
    (dict(width_eps=math.nan), r"^width_eps: must be positive, got nan"),
    (dict(jobs=0), r"^jobs: must be at least 1, got 0"),
    (dict(log_R_from=0.5), r"^log_R_from: must be at least 1, so that the first robustness"),
    (dict(log_R_from=math.nan), r"^log_R_from: must be at least 1"),
    (dict(log_R_to=1.0), r"^log_R_to: must be above the grid's start \(1.005\), got 1"),
    (dict(log_R_to=800.0), r"^log_R_to: the robustness bound e\^r overflows"),
    (dict(step=0.0), r"^step: the step must be positive"),
    (dict(step=1e-9), r"^step: the step 1e-09 gives more than 100000 values"),
    (dict(log_R_from=1.0, log_R_to=1.0000000000000002, step=1e-16), r"^step: the step 1e-16 is too small"),
    (dict(R=[3.0, 2.5]), r"^R\[1\]: must not lie below the bound before it \(3\)"),
    (dict(R=[2.0]), r"^R\[0\]: 2 lies outside the robustness bounds R >= e"),
    (dict(R=[[3.0]]), r"^R: must be one bound or a one-dimensional array"),
    (dict(certify=True), r"^certify: proves the robustness of verify's checks"),
])
def test_refused_separated_settings_name_the_argument(arguments, message):
    with pytest.raises(ValueError, match=message):
        ratiolab.separated_front(**arguments)


def test_a_bound_no_strategy_keeps_is_failed_with_nan_values_and_a_warning():
    # R = e: every parameter tried breaks the bound. Verified or not, the
    # point is failed, every value of it NaN but R, and nothing is raised.
    for verify in (False, True):
        with pytest.warns(RuntimeWarning, match=r"^separated_point: no parameters tried gave a "
                                                r"strategy within the bound at 1 of 1 values "
                                                r"\(R = 2.718281828459045\)"):
            point = ratiolab.separated_point(math.e, k=1, sweeps=1, verify=verify)
        assert point.failed and point.robustness == math.e
        assert math.isnan(point.consistency) and np.isnan(point.parameters).all()
        assert point.parameters.shape == (3,)
        checks = (point.exact_robustness, point.exact_consistency)
        assert all(math.isnan(c) for c in checks) if verify else checks == (None, None)
        # Held to R (with Arb), the narrowing of no strategy is NaN too.
        if ratiolab.HAS_CERTIFIED:
            assert math.isnan(point.tightened)
        else:
            assert point.tightened is None
    with pytest.warns(RuntimeWarning, match=r"at 2 of 3 values \(R = 2.718281828459045, "
                                            r"2.718281828459045\)"):
        front = ratiolab.separated_front(R=[math.e, math.e, 3.0], k=1, sweeps=1, verify=True)
    assert front.failed.dtype == bool and list(front.failed) == [True, True, False]
    assert np.isnan(front.consistency[:2]).all() and np.isnan(front.parameters[:2]).all()
    assert np.isnan(front.exact_robustness[:2]).all() and front.consistency[2] > 1
    assert not np.isnan(front.parameters[2]).any()
    pytest.importorskip("pandas")
    frame = front.to_frame()
    assert list(frame["failed"]) == [True, True, False]


@pytest.mark.parametrize("call, message", [
    (lambda: ratiolab.contiguous_front(limit=2.0), r"^limit: the largest robustness must be at least e"),
    (lambda: ratiolab.deterministic_front(limit=3.0), r"^limit: the deterministic front starts at robustness 4"),
    (lambda: ratiolab.lower_bound_front(limit=math.inf), r"^limit: must be finite, got inf"),
    (lambda: ratiolab.deterministic_front(step=1e-12), r"^step: the step 1e-12 gives more than"),
    (lambda: ratiolab.uniform_separated_front(step=0.0), r"^step: the step must be positive"),
    (lambda: ratiolab.contiguous_front(step=-1.0), r"^step: the step must be positive"),
    (lambda: ratiolab.deterministic_front(R=[3.5]), r"^R\[0\]: 3.5 lies outside the robustness bounds R >= 4"),
    (lambda: ratiolab.contiguous_front(R=[3.0, math.nan]), r"^R\[1\]: must be finite, got nan"),
])
def test_refused_closed_form_front_arguments(call, message):
    with pytest.raises(ValueError, match=message):
        call()
