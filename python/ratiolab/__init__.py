"""Performance ratio, robustness and consistency of bidding strategies.

The closed forms take numbers or numpy arrays and work element by element;
Sequence holds a strategy and evaluates its ratio on arrays of targets; the
constructions build the model's strategies; Sequence.sup and Sequence.inf
give the exact extremes of the ratio on a range (with proven enclosures when
HAS_CERTIFIED); the fronts return (robustness,
consistency) arrays. Long runs report progress, stop on Ctrl-C with
KeyboardInterrupt and release the GIL while they compute.

Errors: an argument outside a function's domain raises ValueError naming it;
a refused argument raises ValueError or IndexError; nothing ends the
interpreter or writes to standard output.
"""

from typing import Any, Callable, NamedTuple, Optional

import numpy as np

from ._ratiolab import (
    HAS_CERTIFIED,
    Cancelled,
    Extreme,
    Interval,
    Sequence,
    TightObjective,
    __version__,
    best_smooth_sequence,
    separated_sequence,
    smooth_sequence,
    tight_objective,
    tight_separated_sequence,
)
from . import _ratiolab

# The closed forms of the core's registry, one function each (lambert_w, ybot,
# ytop, contiguous_ratio, deterministic_ratio, lower_bound, r0, r0_accurate,
# expansion_residual, revert_exp_integral).
CLOSED_FORMS = _ratiolab.CLOSED_FORMS
globals().update({_name: getattr(_ratiolab, _name) for _name in CLOSED_FORMS})

# Shown as ratiolab.Sequence (not ratiolab._ratiolab.Sequence) by help() and reprs.
for _type in (Extreme, Interval, Sequence, TightObjective):
    _type.__module__ = __name__
del _type

__all__ = [
    "CLOSED_FORMS",
    "__version__",
    "HAS_CERTIFIED",
    "Cancelled",
    "Extreme",
    "Front",
    "Interval",
    "SeparatedFront",
    "Sequence",
    "TightObjective",
    "best_smooth_sequence",
    "contiguous_front",
    "deterministic_front",
    "lower_bound_front",
    "separated_front",
    "separated_sequence",
    "smooth_sequence",
    "tight_objective",
    "tight_separated_sequence",
    "uniform_separated_front",
] + list(CLOSED_FORMS)


class Front(NamedTuple):
    """A family's Pareto front: robustness and consistency, one entry per point."""

    robustness: np.ndarray
    consistency: np.ndarray


class SeparatedFront(NamedTuple):
    """The separated front, with the best parameters (a, b, U...) of each point as rows."""

    robustness: np.ndarray
    consistency: np.ndarray
    parameters: np.ndarray


def deterministic_front(limit: float = 10.0, step: float = 0.01) -> Front:
    """The best deterministic strategies: R = 4 e^s for s = 0, step, ... <= ln(limit / 4)."""
    return Front(*_ratiolab._deterministic_front(limit, step))


def uniform_separated_front(step: float = 0.01) -> Front:
    """The uniform-separated strategies for consistency c = e^a, a = step, 2 step, ... <= 1."""
    return Front(*_ratiolab._uniform_separated_front(step))


def lower_bound_front(limit: float = 10.0, step: float = 0.01) -> Front:
    """The closed-form lower bound for R = e, e + step, ... <= limit."""
    return Front(*_ratiolab._lower_bound_front(limit, step))


def contiguous_front(limit: float = 10.0, step: float = 0.01) -> Front:
    """The contiguous strategies for R = e, e + step, ... <= limit."""
    return Front(*_ratiolab._contiguous_front(limit, step))


def separated_front(
    start: float = 1.005,
    stop: float = 2.31,
    step: float = 0.05,
    *,
    k: int = 3,
    sweeps: int = 10,
    precision: float = 1e-4,
    value_eps: float = 1e-6,
    width_eps: float = 1e-5,
    jobs: int = 1,
    progress: Optional[Callable[[int, int], Any]] = None,
    cancel: Any = None,
) -> SeparatedFront:
    """The best tight separated strategies for R = e^r, r = start, start + step, ... < stop.

    k >= 1 separated intervals; the coordinate search runs at most `sweeps` sweeps
    over a box whose lower ends are `precision` (also the construction's
    tolerance), stopping when a sweep gains less than `value_eps`, each
    one-coordinate search to width `width_eps`.

    jobs: threads computing the values; the arrays are the same for any number.
    progress: called as progress(done, total) after each value, on the calling
        thread; an error it raises stops the run and is raised.
    cancel: a threading.Event, or a callable returning True, checked while the
        run goes on; once set the run stops and raises ratiolab.Cancelled.
    Ctrl-C stops the run with KeyboardInterrupt. Values already being computed
    are finished first.
    """
    return SeparatedFront(
        *_ratiolab._separated_front(
            start,
            stop,
            step,
            k=k,
            sweeps=sweeps,
            precision=precision,
            value_eps=value_eps,
            width_eps=width_eps,
            jobs=jobs,
            progress=progress,
            cancel=cancel,
        )
    )
