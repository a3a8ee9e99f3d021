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

Errors: every refused argument raises an exception naming it, "argument:
reason" as the command line's refusals read, ValueError for a value
(DomainError, a ValueError, outside a closed form's domain;
StrategyFileError, a ValueError, for a strategy text), TypeError for a type;
a sequence whose ratio double arithmetic cannot evaluate is refused with
ValueError, as the command line refuses it. Nothing ends the interpreter or
writes to standard output.

NaN: never taken as a number. A NaN argument (a target, a range end, a bid
end, a step, a tolerance, a closed form's argument) is refused with ValueError
naming it; the tight objective, a function for optimizers, prices parameters
it cannot build a strategy from (NaN among them) as inf. In results NaN
appears only in Sequence.curve, as the break row of each jump of the ratio; a
value a sequence did not record is None.
"""

from typing import Any as _Any, NamedTuple as _NamedTuple, Optional as _Optional
from typing import Callable as _Callable, Tuple as _Tuple

import numpy as _np

from ._ratiolab import (
    HAS_BOUNDS,
    HAS_CERTIFIED,
    Cancelled,
    DomainError,
    Extreme,
    Interval,
    Sequence,
    StrategyFileError,
    TightObjective,
    __version__,
    best_smooth_sequence,
    consistency_lower_bound,
    contiguous_front,
    deterministic_front,
    evaluate,
    lower_bound_front,
    optimized_front,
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
for _type in (Cancelled, DomainError, Extreme, Interval, Sequence, StrategyFileError,
              TightObjective):
    _type.__module__ = __name__
del _type

__all__ = [
    "CLOSED_FORMS",
    "__version__",
    "HAS_BOUNDS",
    "HAS_CERTIFIED",
    "Cancelled",
    "ConsistencyLowerBound",
    "DomainError",
    "Evaluation",
    "Extreme",
    "Front",
    "Interval",
    "RangeExtremes",
    "SeparatedFront",
    "SeparatedPoint",
    "Sequence",
    "StrategyFileError",
    "TightObjective",
    "best_smooth_sequence",
    "consistency_lower_bound",
    "contiguous_front",
    "deterministic_front",
    "evaluate",
    "lower_bound_front",
    "OptimizedFront",
    "OptimizedStrategy",
    "optimize",
    "optimized_front",
    "separated_front",
    "separated_point",
    "separated_sequence",
    "smooth_sequence",
    "tight_objective",
    "tight_separated_sequence",
    "uniform_separated_front",
] + list(CLOSED_FORMS)


class Front(_NamedTuple):
    """A family's Pareto front: robustness and consistency, one entry per point."""

    robustness: _np.ndarray
    consistency: _np.ndarray


def _parameter_names(count: int) -> list:
    return ["a", "b"] + ["u%d" % i for i in range(1, count - 1)]


class SeparatedFront(_NamedTuple):
    """The separated front: per point, the best parameters (a, b, u1..uk) as rows,
    with verify=True the exact robustness and consistency of each point's
    strategy (with certify=True their proven enclosure, robustness_lo and
    robustness_hi), and how far each point's gaps and widths were narrowed to
    hold its strategy to R (tightened); None when not asked for. failed: True
    where the search found no strategy within R, or where that strategy
    could not be held to R, whose values are all NaN but R."""

    robustness: _np.ndarray
    consistency: _np.ndarray
    parameters: _np.ndarray
    exact_robustness: _Optional[_np.ndarray] = None
    exact_consistency: _Optional[_np.ndarray] = None
    robustness_lo: _Optional[_np.ndarray] = None
    robustness_hi: _Optional[_np.ndarray] = None
    tightened: _Optional[_np.ndarray] = None
    failed: _Optional[_np.ndarray] = None

    def to_frame(self) -> _Any:
        """A pandas DataFrame: robustness, consistency, a, b, u1..uk, the
        checks asked for and failed, one row per point (pandas must be
        installed)."""
        try:
            import pandas
        except ImportError as error:
            raise ImportError("SeparatedFront.to_frame needs pandas (Debian: python3-pandas)") from error
        columns = {"robustness": self.robustness, "consistency": self.consistency}
        for j, name in enumerate(_parameter_names(self.parameters.shape[1])):
            columns[name] = self.parameters[:, j]
        for name in ("tightened", "exact_robustness", "exact_consistency", "robustness_lo",
                     "robustness_hi", "failed"):
            if getattr(self, name) is not None:
                columns[name] = getattr(self, name)
        return pandas.DataFrame(columns)


class SeparatedPoint(_NamedTuple):
    """One point of the separated front (separated_point): its robustness bound,
    consistency and parameters (a, b, u1..uk), the checks asked for, and
    whether the search failed to find a strategy within R (its values NaN)."""

    robustness: float
    consistency: float
    parameters: _np.ndarray
    exact_robustness: _Optional[float] = None
    exact_consistency: _Optional[float] = None
    robustness_lo: _Optional[float] = None
    robustness_hi: _Optional[float] = None
    tightened: _Optional[float] = None
    failed: bool = False


class ConsistencyLowerBound(_NamedTuple):
    """Proven lower bounds on consistency (consistency_lower_bound), one entry per
    robustness bound R: bound, proven for every randomized strategy whose ratio
    is at most R at every target of the window; solver_value, the LP's own
    optimum; proof_width, solver_value - bound, what the proof gives away."""

    robustness: _Any
    bound: _Any
    solver_value: _Any
    proof_width: _Any


class RangeExtremes(_NamedTuple):
    """The exact extremes of the ratio on ranges [start, stop] of targets, one entry
    per range: value, where it is reached (target), whether it is attained there
    (else approached from the right, above a point bid), and the search's value
    and the proven enclosure [lo, hi] when asked for (else None)."""

    start: _np.ndarray
    stop: _np.ndarray
    value: _np.ndarray
    target: _np.ndarray
    attained: _np.ndarray
    search: _Optional[_np.ndarray] = None
    lo: _Optional[_np.ndarray] = None
    hi: _Optional[_np.ndarray] = None


class Evaluation(_NamedTuple):
    """What evaluate finds: the strategy's target bounds, the ratio at each target
    of at, the extremes on the robustness and consistency ranges, and the ratio
    curve as (x, ratio) arrays (None unless asked for)."""

    lower_bound: float
    upper_bound: float
    at: _np.ndarray
    ratio: _np.ndarray
    robustness: RangeExtremes
    consistency: RangeExtremes
    curve: _Optional[_Tuple[_np.ndarray, _np.ndarray]] = None


class OptimizedStrategy(_NamedTuple):
    """The best proven general strategy that ratiolab.optimize found for a bound.

    sequence is the whole strategy as a finite Sequence: the copy of the first
    bid that the left run repeats, the bids, and two bids of the contiguous
    tail (its ratio over every target is that of its range, with the tail's
    e^w / w). bids holds the (width, gap) of each bid, width 0 for a point
    bid. consistency and robustness are the exact values over every target;
    the enclosures (lo, hi) are proven with Arb, robustness_enclosure[1] <= bound.
    family_consistency is the tight separated point's consistency the search
    started from, or None.
    """

    bound: float
    sequence: Sequence
    bids: _np.ndarray
    consistency: float
    robustness: float
    consistency_enclosure: tuple
    robustness_enclosure: tuple
    tail_enclosure: tuple
    family_consistency: _Optional[float]
    starts: int


class OptimizedFront(_NamedTuple):
    """The optimized front (optimized_front): per bound, the consistency of the
    best proven general strategy found, the exact robustness and consistency
    of that strategy over every target and their enclosures proven with Arb
    (robustness_hi <= robustness, the bound); left_out, the bounds for which
    no strategy could be proven, absent from the other arrays."""

    robustness: _np.ndarray
    consistency: _np.ndarray
    exact_robustness: _np.ndarray
    exact_consistency: _np.ndarray
    robustness_lo: _np.ndarray
    robustness_hi: _np.ndarray
    consistency_lo: _np.ndarray
    consistency_hi: _np.ndarray
    left_out: _np.ndarray


_OPTIMIZE_DEFAULTS = _ratiolab._OPTIMIZE_DEFAULTS


def optimize(
    R: float,
    bids: int = _OPTIMIZE_DEFAULTS["bids"],
    *,
    starts: int = _OPTIMIZE_DEFAULTS["starts"],
    seed: int = _OPTIMIZE_DEFAULTS["seed"],
    family: bool = _OPTIMIZE_DEFAULTS["family"],
    progress: _Optional[_Callable[[int, int], _Any]] = None,
    cancel: _Any = None,
) -> OptimizedStrategy:
    """The general strategy of `bids` bids with the smallest consistency found for bound R.

    R lies above e and at most 100. The search starts from the tight separated
    point (unless family is False), from shapes and from `starts` seeded random
    variations at each number of bids on its way to `bids`; the result is
    proven with Arb to keep its ratio at most R over every target, else
    RuntimeError. progress(done, total) is called after each start; cancel and
    Ctrl-C stop the run as in separated_front.
    """
    result = _ratiolab._optimize(
        R, bids, starts=starts, seed=seed, family=family, progress=progress, cancel=cancel
    )
    return OptimizedStrategy(**result)
