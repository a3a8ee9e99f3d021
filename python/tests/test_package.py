"""The package as a whole: stubs matching the module, its public names, the GIL released."""

import ast
import importlib.util
import os
import pathlib
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import ratiolab


def _stub_names():
    tree = ast.parse((pathlib.Path(ratiolab.__file__).parent / "__init__.pyi").read_text())
    names, members = set(), {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        if isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        if isinstance(node, ast.ClassDef):
            members[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)} | {
                n.target.id for n in node.body if isinstance(n, ast.AnnAssign)}
    return names, members


def test_the_stubs_declare_every_public_name_and_member():
    names, members = _stub_names()
    assert set(ratiolab.__all__) <= names
    for cls in (ratiolab.Extreme, ratiolab.Interval, ratiolab.Sequence, ratiolab.TightObjective, ratiolab.Front,
                ratiolab.SeparatedFront):
        public = {n for n in vars(cls) if not n.startswith("_") and n not in ("count", "index")}
        assert public <= members[cls.__name__], cls.__name__


@pytest.mark.skipif(importlib.util.find_spec("mypy") is None, reason="mypy is not installed")
def test_the_stubs_pass_stubtest(tmp_path):
    package = pathlib.Path(os.path.abspath(ratiolab.__file__)).parent.parent
    done = subprocess.run([sys.executable, "-m", "mypy.stubtest", "ratiolab"], cwd=tmp_path,
                          env={**os.environ, "PYTHONPATH": str(package)}, capture_output=True,
                          text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr


def test_the_public_names_are_those_of_all():
    public = {n for n in dir(ratiolab) if not n.startswith("_")}
    assert public == set(ratiolab.__all__) - {"__version__"}
    assert all(getattr(ratiolab, n).__module__ == "ratiolab"
               for n in ratiolab.__all__ if isinstance(getattr(ratiolab, n), type))


def test_a_short_call_does_not_wait_for_a_long_one_on_the_same_sequence():
    s = ratiolab.Sequence([(0.01 * k, 0.01 * k + 0.005) for k in range(10_000)])
    s.ratio(50.0)  # the profile, built once, shared by both threads
    entering = threading.Event()
    ended = threading.Event()

    def long_call():
        entering.set()
        s.curve(step=s.upper_bound / 2_000_000)  # the model's samples: a second or more
        ended.set()

    thread = threading.Thread(target=long_call)
    thread.start()
    entering.wait()
    done_during = 0
    try:
        while not ended.is_set():
            s.ratio(50.0)
            done_during += not ended.is_set()
    finally:
        thread.join()
    # A lock held through the long call would let at most the calls made before
    # the long one took it finish while it runs; each short call is a few
    # microseconds, so thousands finish beside a call that runs free of it.
    assert done_during >= 100


def test_other_python_threads_run_while_an_array_is_computed():
    x = np.linspace(-0.3, 20.0, 5_000_000)
    counter = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1

    thread = threading.Thread(target=count)
    thread.start()
    try:
        start = counter[0]
        time.sleep(0.2)
        rate = (counter[0] - start) / 0.2  # increments per second with the GIL free
        before = counter[0]
        began = time.perf_counter()
        for _ in range(4):
            ratiolab.lambert_w(x)
        spent = time.perf_counter() - began
        during = counter[0] - before
    finally:
        stop.set()
        thread.join()
    # Holding the GIL through the loops would let the counter run only at the
    # switches between statements, a few 5 ms intervals in all.
    assert during > 0.25 * rate * spent
