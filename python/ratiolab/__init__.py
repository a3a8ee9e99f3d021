"""Performance ratio, robustness and consistency of bidding strategies.

The closed forms take numbers or numpy arrays and work element by element;
Sequence holds a strategy and evaluates its ratio on arrays of targets; the
constructions build the model's strategies; Sequence.sup and Sequence.inf
give the exact extremes of the ratio on a range (with proven enclosures when
HAS_CERTIFIED); evaluate evaluates a strategy as `ratiolab eval` does; the
fronts return NamedTuples of arrays, increasing in robustness. Long runs
report progress, stop on Ctrl-C with KeyboardInterrupt and release the GIL
while they compute.

Every default and rule is the command line's: the module and `ratiolab`
hand the same requests to the same core, and give the same bits. The
robustness bound is R everywhere.

Errors: an argument outside a function's domain raises ValueError naming it;
a refused argument raises ValueError or IndexError; nothing ends the
interpreter or writes to standard output.
"""

from typing import Any, NamedTuple, Optional, Tuple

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
    contiguous_front,
    deterministic_front,
    evaluate,
    lower_bound_front,
    separated_front,
    separated_point,
    separated_sequence,
    smooth_sequence,
    tight_objective,
    tight_separated_sequence,
    uniform_separated_front,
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
    "Evaluation",
    "Extreme",
    "Front",
    "Interval",
    "RangeExtremes",
    "SeparatedFront",
    "SeparatedPoint",
    "Sequence",
    "TightObjective",
    "best_smooth_sequence",
    "contiguous_front",
    "deterministic_front",
    "evaluate",
    "lower_bound_front",
    "separated_front",
    "separated_point",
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


def _parameter_names(count: int) -> list:
    return ["a", "b"] + ["u%d" % i for i in range(1, count - 1)]


class SeparatedFront(NamedTuple):
    """The separated front: per point, the best parameters (a, b, u1..uk) as rows,
    and with verify=True the exact robustness and consistency of each point's
    strategy (with certify=True their proven enclosure, robustness_lo and
    robustness_hi); None when not asked for."""

    robustness: np.ndarray
    consistency: np.ndarray
    parameters: np.ndarray
    exact_robustness: Optional[np.ndarray] = None
    exact_consistency: Optional[np.ndarray] = None
    robustness_lo: Optional[np.ndarray] = None
    robustness_hi: Optional[np.ndarray] = None

    def to_frame(self) -> Any:
        """A pandas DataFrame: robustness, consistency, a, b, u1..uk, and the
        checks asked for, one row per point (pandas must be installed)."""
        try:
            import pandas
        except ImportError as error:
            raise ImportError("SeparatedFront.to_frame needs pandas (Debian: python3-pandas)") from error
        columns = {"robustness": self.robustness, "consistency": self.consistency}
        for j, name in enumerate(_parameter_names(self.parameters.shape[1])):
            columns[name] = self.parameters[:, j]
        for name in ("exact_robustness", "exact_consistency", "robustness_lo", "robustness_hi"):
            if getattr(self, name) is not None:
                columns[name] = getattr(self, name)
        return pandas.DataFrame(columns)


class SeparatedPoint(NamedTuple):
    """One point of the separated front (separated_point): its robustness bound,
    consistency and parameters (a, b, u1..uk), and the checks asked for."""

    robustness: float
    consistency: float
    parameters: np.ndarray
    exact_robustness: Optional[float] = None
    exact_consistency: Optional[float] = None
    robustness_lo: Optional[float] = None
    robustness_hi: Optional[float] = None


class RangeExtremes(NamedTuple):
    """The exact extremes of the ratio on ranges [start, stop] of targets, one entry
    per range: value, where it is reached (target), whether it is attained there
    (else approached from the right, above a point bid), and the search's value
    and the proven enclosure [lo, hi] when asked for (else None)."""

    start: np.ndarray
    stop: np.ndarray
    value: np.ndarray
    target: np.ndarray
    attained: np.ndarray
    search: Optional[np.ndarray] = None
    lo: Optional[np.ndarray] = None
    hi: Optional[np.ndarray] = None


class Evaluation(NamedTuple):
    """What evaluate finds: the strategy's target bounds, the ratio at each target
    of at, the extremes on the robustness and consistency ranges, and the ratio
    curve as (x, ratio) arrays (None unless asked for)."""

    lower_bound: float
    upper_bound: float
    at: np.ndarray
    ratio: np.ndarray
    robustness: RangeExtremes
    consistency: RangeExtremes
    curve: Optional[Tuple[np.ndarray, np.ndarray]] = None
