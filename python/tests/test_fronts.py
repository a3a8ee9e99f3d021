"""The fronts: the library's points, threads, progress, errors, cancel and Ctrl-C."""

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
SMALL = dict(start=1.05, stop=1.6, step=0.2, k=1, sweeps=2)


@pytest.mark.parametrize("name, family, arguments", [
    ("deterministic_front", "deterministic", (10.0, 0.01)),
    ("lower_bound_front", "lower-bound", (10.0, 0.01)),
    ("contiguous_front", "contiguous", (6.0, 0.05)),
    ("uniform_separated_front", "uniform-separated", (0.05,)),
])
def test_closed_form_fronts_are_the_library_points(reference, name, family, arguments):
    [expected] = reference(["front", family, *arguments])
    front = getattr(ratiolab, name)(*arguments)
    assert isinstance(front, ratiolab.Front) and len(front.robustness) > 10
    assert same_bits(front.robustness, expected[0::2])
    assert same_bits(front.consistency, expected[1::2])


def test_separated_front_is_the_library_search_per_value(reference):
    front = ratiolab.separated_front(**SMALL)
    [expected] = reference(["separated", SMALL["start"], SMALL["stop"], SMALL["step"], 1, 2,
                            1e-4, 1e-6, 1e-5])
    rows = np.array(expected).reshape(-1, 5)  # R, c, a, b, u1 per value
    assert front.parameters.shape == (3, 3)
    assert same_bits(front.robustness, rows[:, 0])
    assert same_bits(front.consistency, rows[:, 1])
    assert same_bits(front.parameters, rows[:, 2:])


def test_two_threads_give_the_arrays_of_one():
    one = ratiolab.separated_front(**SMALL, jobs=1)
    two = ratiolab.separated_front(**SMALL, jobs=2)
    for a, b in zip(one, two):
        assert same_bits(a, b)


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
        ratiolab.separated_front(1.05, 2.3, 0.1, k=1, sweeps=2, jobs=jobs, progress=progress)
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
        ratiolab.separated_front(1.05, 2.3, 0.1, k=1, sweeps=2, progress=progress,
                                 cancel=make_cancel(event))
    assert calls == [1]


def test_ctrl_c_stops_a_front_with_keyboard_interrupt():
    script = textwrap.dedent("""
        import sys, time, ratiolab
        def progress(done, total):
            if done == 1:
                print("running", flush=True)
        start = time.monotonic()
        try:
            ratiolab.separated_front(1.05, 2.3, 0.02, k=2, sweeps=3, progress=progress)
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
    (dict(k=0), r"^k must be at least 1: without a separated interval there is no consistency"),
    (dict(k=5000), r"^k: the number of separated intervals"),
    (dict(sweeps=-1), r"^sweeps: must be at least 0"),
    (dict(precision=0.0), r"^precision: must lie in \(0, 5\), the search box, got 0"),
    (dict(precision=5.0), r"^precision: must lie in \(0, 5\)"),
    (dict(value_eps=0.0), r"^value_eps: must be positive, got 0"),
    (dict(width_eps=math.nan), r"^width_eps: must be positive, got nan"),
    (dict(jobs=0), r"^jobs must lie in \[1, 1024\], got 0"),
    (dict(jobs=100000), r"^jobs must lie in \[1, 1024\], got 100000"),
    (dict(start=0.5), r"^start must make e\^start a robustness bound"),
    (dict(start=math.nan), r"^start must be a finite number"),
    (dict(stop=1.0), r"^stop must be above start"),
    (dict(stop=800.0), r"^stop must keep e\^stop finite"),
    (dict(step=0.0), r"^separated_grid: the step must be positive"),
    (dict(step=1e-9), r"^separated_grid: the step gives more than 10000000 values"),
    (dict(start=1.0, stop=1.0000000000000002, step=1e-16), r"^separated_grid: the step must be"),
])
def test_refused_separated_settings_name_the_argument(arguments, message):
    with pytest.raises(ValueError, match=message):
        ratiolab.separated_front(**arguments)


@pytest.mark.parametrize("call, message", [
    (lambda: ratiolab.contiguous_front(limit=2.0), r"^limit must be at least e"),
    (lambda: ratiolab.lower_bound_front(limit=math.inf), r"^limit must be a finite number"),
    (lambda: ratiolab.deterministic_front(step=1e-12), r"^step makes more than"),
    (lambda: ratiolab.uniform_separated_front(step=0.0), r"step must be positive"),
    (lambda: ratiolab.contiguous_front(step=-1.0), r"step must be positive"),
])
def test_refused_closed_form_front_arguments(call, message):
    with pytest.raises(ValueError, match=message):
        call()
