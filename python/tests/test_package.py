"""The package as a whole: stubs matching the module, the GIL released."""

import ast
import pathlib
import threading
import time

import numpy as np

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
