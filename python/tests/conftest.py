"""Shared fixtures: the library's own results, printed by the reference program."""

import math
import os
import subprocess

import numpy as np
import pytest


def _text(x):
    return float(x).hex()


@pytest.fixture(scope="session")
def reference():
    """reference(*requests) -> one list of floats per request (None for "domain").

    Each request is a list of words; numbers are passed as exact hexadecimal
    floats, so the program computes on the very arguments the module saw.
    """
    program = os.environ.get("RATIOLAB_REFERENCE")
    if not program:
        pytest.skip("RATIOLAB_REFERENCE is not set (run through ctest)")

    def run(*requests):
        lines = [" ".join(w if isinstance(w, str) else _text(w) for w in r) for r in requests]
        out = subprocess.run([program], input="\n".join(lines) + "\n", capture_output=True,
                             text=True, check=True, timeout=600).stdout.splitlines()
        assert len(out) == len(lines), out
        answers = []
        for line in out:
            words = line.split()[1:]
            answers.append(None if words == ["domain"] else [float.fromhex(w) for w in words])
        return answers

    return run


# Coarse settings of the proven bounds (the C++ tests' coarse_bound_options):
# a value in milliseconds.
COARSE_BOUNDS = dict(cell=0.2, fine_below=3.0, fine_above=1.0, growth=1.2, widest=0.8,
                     below=15.0, above=5.0)


def bound_options(settings):
    """The settings as options of bound and front lp-bound."""
    words = []
    for key, value in settings.items():
        words += ["--" + key.replace("_", "-"), value]
    return words


def same_bits(a, b):
    """Equality to the last bit, NaN equal to NaN."""
    a = np.asarray(a, dtype=float)
    b = np.asarray(b, dtype=float)
    return a.shape == b.shape and np.array_equal(a.view(np.int64), b.view(np.int64))


def flat_intervals(rows):
    words = [len(rows)]
    for lower, upper in rows:
        words += [lower, upper]
    return words
