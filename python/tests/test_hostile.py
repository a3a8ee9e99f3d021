"""Hostile arguments: each call runs in its own interpreter, which must survive
it (an error raised or a value returned), print nothing of its own and end."""

import os
import subprocess
import sys
import textwrap

import pytest

RAISES = "raises"
RETURNS = "returns"

CASES = [
    # closed forms
    ("ratiolab.lambert_w(nan)", "DomainError"),
    ("ratiolab.lambert_w(-inf)", "DomainError"),
    ("ratiolab.lambert_w(inf, branch=-1)", "DomainError"),
    ("ratiolab.lambert_w(0.0, branch=-1)", "DomainError"),
    ("ratiolab.lambert_w([])", RETURNS),
    ("ratiolab.lambert_w([[1, 2], [3]])", (ValueError, TypeError)),
    ("ratiolab.lambert_w(None)", "DomainError"),  # numpy reads None as NaN,
    ("ratiolab.lambert_w(1.0, branch=2**40)", TypeError),
    ("ratiolab.ybot(nan)", "DomainError"),
    ("ratiolab.ybot(inf)", "DomainError"),
    ("ratiolab.ybot(2.0)", "DomainError"),
    ("ratiolab.ytop(np.array([inf]))", RETURNS),
    ("ratiolab.contiguous_ratio(-inf)", "DomainError"),
    ("ratiolab.contiguous_ratio(nan)", "DomainError"),
    ("ratiolab.contiguous_ratio(np.nextafter(e, 0))", "DomainError"),
    ("ratiolab.deterministic_ratio(nan)", "DomainError"),
    # strategies
    ("ratiolab.Sequence([])", RETURNS),
    ("ratiolab.Sequence(np.empty((0, 2)))", RETURNS),
    ("ratiolab.Sequence([(0, nan)])", ValueError),
    ("ratiolab.Sequence(np.zeros((2, 2, 2)))", ValueError),
    ("ratiolab.Sequence([(0, 0)]).ratio(0.0)", ValueError),
    ("ratiolab.Sequence([(0, 1), (2, 3)]).ratio(nan)", ValueError),
    ("ratiolab.Sequence([(0, 1), (2, 3)]).ratio([inf])", ValueError),
    ("ratiolab.Sequence([(0, 1), (2, 3)]).ratio(np.zeros((0, 3)))", RETURNS),
    ("ratiolab.Sequence([(0, 1), (2, 3)]).curve(step=nan)", ValueError),
    ("ratiolab.Sequence([(0, 1), (2, 3)]).curve(step=inf)", RETURNS),  # the two ends
    ("ratiolab.Sequence([(0, 1), (2, 3)]).curve(num=2**40)", ValueError),
    ("ratiolab.Sequence([(0, 1), (2, 3)]).curve(num=-1)", ValueError),
    ("ratiolab.Sequence([(0, 1), (2, 3)]).curve(start=nan)", ValueError),
    ("ratiolab.Sequence([(0, 1)]).curve()", ValueError),
    ("ratiolab.Sequence().curve()", ValueError),
    ("ratiolab.Sequence([(0, 1), (2, 3)]).robustness_on((nan, nan))", ValueError),
    ("ratiolab.Sequence([(0, 1), (2, 3)]).robustness_on((0, 2), eps=nan)", ValueError),
    ("ratiolab.Sequence([(0, 1), (2, 3)]).consistency_on((0, 2), eps=1e-300)", RETURNS),
    ("ratiolab.Sequence([(0, 1), (2, 3)]).consistency_on(np.empty((0, 2)))", ValueError),
    ("ratiolab.Sequence([(0, 1), (2, 3)]).robustness_on([1, 2, 3])", ValueError),
    ("ratiolab.Sequence().extend_right()", IndexError),
    ("ratiolab.Sequence([(0, 1), (2, 3)]).sup(nan, nan)", ValueError),
    ("ratiolab.Sequence([(0, 1), (2, 3)]).inf(-inf, inf)", ValueError),
    ("ratiolab.Sequence([(0, 1), (2, 3)]).sup(np.zeros((2, 3)))", ValueError),
    ("ratiolab.Sequence([(0, 1), (2, 3)]).robustness_on((0, 2), eps=nan, method='exact')",
     ValueError),
    ("ratiolab.Sequence([(0, 0)]).sup(0, 0)", ValueError),
    ("ratiolab.Sequence([(-1e308, 1e308), (1e308, 1e308)]).ratio(0.0)", ValueError),
    ("ratiolab.Sequence.loads('0 1\\n' * 3 + '\\0')", "StrategyFileError"),
    ("ratiolab.Sequence.loads('x' * 100000)", "StrategyFileError"),
    ("ratiolab.Sequence.__new__(ratiolab.Sequence).__setstate__((1, [[0, 1]], [], [], 0, 0))",
     (RETURNS, TypeError)),
    ("ratiolab.Sequence.__new__(ratiolab.Sequence).__setstate__((7,))", ValueError),
    ("ratiolab.Sequence.__new__(ratiolab.Sequence).__setstate__((1, [[0, nan]], [], [], 0, 0))",
     ValueError),
    ("ratiolab.Sequence.__new__(ratiolab.Sequence).__setstate__((1, [[0, 1]], [(0, 9, 1)], [], 0, 0))",
     (RETURNS, ValueError)),
    ("ratiolab.Sequence([(0, 1)]).__setstate__((7,))", (RETURNS, ValueError, TypeError)),
    ("ratiolab.Interval.__new__(ratiolab.Interval).__setstate__((nan, 1))", ValueError),
    ("ratiolab.Sequence().inf(0, 0)", ValueError),
    ("ratiolab.Sequence([(0, 0), (0, 0), (1, 1)]).sup(0, 1, certified=True)",
     (ValueError, NotImplementedError)),
    ("ratiolab.Sequence([(0, 0), (800, 800)]).inf(0, 800, certified=True)",
     (ValueError, NotImplementedError)),
    # constructions
    ("ratiolab.best_smooth_sequence(e - 1e-9)", ValueError),
    ("ratiolab.best_smooth_sequence(nan)", ValueError),
    ("ratiolab.best_smooth_sequence(3.0, eps=nan)", ValueError),
    ("ratiolab.best_smooth_sequence(3.0, eps=1e-300)", RETURNS),
    ("ratiolab.smooth_sequence(3.0, nan, 1.0)", ValueError),
    ("ratiolab.separated_sequence(3.0, [], [])", ValueError),
    ("ratiolab.separated_sequence(3.0, [nan, nan, nan], [nan])", (ValueError, RETURNS)),
    ("ratiolab.tight_separated_sequence(3.0, [1.0, 0.5], eps=inf)", (ValueError, RETURNS)),
    ("ratiolab.tight_separated_sequence(3.0, [1.0, nan])", (ValueError, IndexError, RETURNS)),
    ("ratiolab.tight_objective(2.0)", ValueError),
    ("ratiolab.tight_objective(3.0)([])", ValueError),
    ("ratiolab.tight_objective(3.0)([nan, nan, nan])", RETURNS),
    ("ratiolab.tight_objective(3.0)([inf, 1.0])", ValueError),
    ("ratiolab.tight_objective(3.0)([inf, 1.0, 1.0])", RETURNS),
    ("ratiolab.tight_objective(3.0)(np.zeros((2, 2)))", ValueError),
    ("ratiolab.tight_objective(3.0, eps=-1)", ValueError),
    # fronts
    ("ratiolab.contiguous_front(nan)", ValueError),
    ("ratiolab.contiguous_front(10.0, nan)", ValueError),
    ("ratiolab.contiguous_front(10.0, inf)", RETURNS),
    ("ratiolab.deterministic_front(1e308, 1.0)", RETURNS),
    ("ratiolab.uniform_separated_front(1e-300)", ValueError),
    ("ratiolab.uniform_separated_front(nan)", ValueError),
    ("ratiolab.lower_bound_front(e, 1.0)", RETURNS),
    ("ratiolab.separated_front(log_R_from=1.05, log_R_to=1.0501, step=1.0, k=0, sweeps=1)",
     ValueError),
    ("ratiolab.separated_front(log_R_from=1.05, log_R_to=1.0501, step=1.0, k=1, sweeps=1)",
     RETURNS),
    ("ratiolab.separated_front(R=[e], k=1, sweeps=1)", RETURNS),
    ("ratiolab.separated_front(R=[e], k=1, sweeps=1, verify=True)", RETURNS),
    ("ratiolab.separated_front(R=[nan], k=1)", ValueError),
    ("ratiolab.separated_front(R='abc', k=1)", (ValueError, TypeError)),
    ("ratiolab.separated_point(inf, k=1)", ValueError),
    ("ratiolab.contiguous_front(R=[[3.0, 4.0]])", ValueError),
    ("ratiolab.uniform_separated_front(R=[3.0])", TypeError),
    ("ratiolab.smooth_sequence(inf, 0.1, 0.1)", ValueError),
    ("ratiolab.separated_front(1.05, 1.5, 0.1)", TypeError),  # the old form, in ln R
    ("ratiolab.separated_front(log_R_from=0.99, log_R_to=1.5)", ValueError),
    ("ratiolab.separated_front(log_R_to=inf)", ValueError),
    ("ratiolab.separated_front(k=2**40)", TypeError),
    ("ratiolab.separated_front(progress=42, log_R_from=1.05, log_R_to=1.1, k=1, sweeps=1)",
     TypeError),
    # evaluation
    ("ratiolab.evaluate(ratiolab.Sequence([(0, 1)]), at=[0])", ValueError),
    ("ratiolab.evaluate(ratiolab.Sequence([(0, 1), (2, 3)]), robustness=[[1, 2, 3]])", ValueError),
    ("ratiolab.evaluate(ratiolab.Sequence([(0, 1), (2, 3)]), at=[nan])", ValueError),
    ("ratiolab.evaluate(ratiolab.Sequence([(0, 1), (2, 3)]), consistency=(nan, 1))", ValueError),
    ("ratiolab.evaluate(ratiolab.Sequence([(0, 1), (2, 3)]), step=1e-300)", ValueError),
    ("ratiolab.evaluate(ratiolab.Sequence([(0, 1), (2, 3)]), method='exact', eps=-1)", ValueError),
]

SCRIPT = textwrap.dedent("""
    import sys
    from math import e, inf, nan
    import numpy as np
    import ratiolab
    try:
        eval(sys.argv[1])
    except BaseException as error:
        outcome = type(error).__name__
    else:
        outcome = "returns"
    print(outcome)
""")


def _names(expected):
    expected = expected if isinstance(expected, tuple) else (expected,)
    return {e if isinstance(e, str) else e.__name__ for e in expected}


@pytest.mark.parametrize("call, expected", CASES, ids=[c for c, _ in CASES])
def test_the_interpreter_survives(call, expected):
    child = subprocess.run([sys.executable, "-c", SCRIPT, call], capture_output=True, text=True,
                           timeout=120, env=os.environ)
    assert child.returncode == 0, child.stderr
    assert child.stdout.count("\n") == 1, child.stdout
    assert child.stdout.strip() in _names(expected), child.stderr
