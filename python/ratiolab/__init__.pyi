"""Type stubs of the ratiolab package."""

import threading
from typing import Any, Callable, NamedTuple, Optional, Sequence as _Seq, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

ArrayLike = npt.ArrayLike
FloatArray = npt.NDArray[np.float64]
_Cancel = Union[threading.Event, Callable[[], bool], None]

__version__: str
"""The project's version."""

HAS_CERTIFIED: bool
"""Whether Sequence.sup and Sequence.inf accept certified=True (built with Arb)."""

class Cancelled(RuntimeError):
    """A long run stopped at the caller's request."""

# ---- closed forms: a float for a scalar, an array of the argument's shape otherwise ----

@overload
def lambert_w(x: float, branch: int = 0) -> float: ...
@overload
def lambert_w(x: ArrayLike, branch: int = 0) -> FloatArray: ...
@overload
def ybot(R: float) -> float: ...
@overload
def ybot(R: ArrayLike) -> FloatArray: ...
@overload
def ytop(R: float) -> float: ...
@overload
def ytop(R: ArrayLike) -> FloatArray: ...
@overload
def contiguous_ratio(R: float) -> float: ...
@overload
def contiguous_ratio(R: ArrayLike) -> FloatArray: ...
@overload
def deterministic_ratio(R: float) -> float: ...
@overload
def deterministic_ratio(R: ArrayLike) -> FloatArray: ...
@overload
def lower_bound(R: float) -> float: ...
@overload
def lower_bound(R: ArrayLike) -> FloatArray: ...
def r0() -> float: ...
def r0_accurate() -> float: ...
@overload
def expansion_residual(x: float) -> float: ...
@overload
def expansion_residual(x: ArrayLike) -> FloatArray: ...
@overload
def revert_exp_integral(x: float) -> float: ...
@overload
def revert_exp_integral(x: ArrayLike) -> FloatArray: ...

# The names of the closed forms above, as the core's registry lists them.
CLOSED_FORMS: tuple[str, ...]

# ---- strategies ----

class Interval:
    """One bid on the logarithmic scale, uniform over [lower, upper]."""

    @overload
    def __init__(self, a: float, b: float) -> None: ...
    @overload
    def __init__(self, x: float) -> None: ...
    @property
    def lower(self) -> float: ...
    @property
    def upper(self) -> float: ...
    @property
    def deterministic(self) -> bool: ...
    def integral(self, a: float, b: float) -> float: ...
    def total_cost(self) -> float: ...
    def stochastic_limit(self, x: float) -> float: ...

class Extreme:
    """The exact supremum or infimum of the ratio on a range.

    attained is False when value is only approached by the targets just above
    target (the ratio jumps up just above a point bid). error bounds the
    rounding error of value. enclosure is (lo, hi), proven to hold the
    mathematical extreme, when asked for with certified=True, else None.
    Unpacks as (value, target, attained, error).
    """

    @property
    def value(self) -> float: ...
    @property
    def target(self) -> float: ...
    @property
    def attained(self) -> bool: ...
    @property
    def error(self) -> float: ...
    @property
    def enclosure(self) -> Optional[Tuple[float, float]]: ...
    def __iter__(self) -> Any: ...

class Sequence:
    """A bidding strategy: non-overlapping intervals in increasing order."""

    @overload
    def __init__(self) -> None: ...
    @overload
    def __init__(self, intervals: _Seq[Interval]) -> None: ...
    @overload
    def __init__(self, intervals: ArrayLike) -> None: ...
    def __len__(self) -> int: ...
    @property
    def intervals(self) -> FloatArray: ...
    @property
    def lower_bound(self) -> float: ...
    @property
    def upper_bound(self) -> float: ...
    @property
    def robustness(self) -> Optional[float]:
        """The robustness a construction recorded, or None."""
    @property
    def consistency(self) -> Optional[float]:
        """The consistency a construction recorded, or None."""
    @property
    def robustness_ranges(self) -> FloatArray: ...
    @property
    def consistency_ranges(self) -> FloatArray: ...
    def add_interval(self, interval: Interval) -> None: ...
    def extend_right(self) -> None: ...
    def extend_left(self) -> None: ...
    def copy(self) -> Sequence: ...
    @overload
    def ratio(self, x: float) -> float: ...
    @overload
    def ratio(self, x: ArrayLike) -> FloatArray: ...
    def curve(
        self, step: Optional[float] = None, start: Optional[float] = None, stop: Optional[float] = None
    ) -> Tuple[FloatArray, FloatArray]: ...
    @overload
    def sup(self, a: float, b: float, *, certified: bool = False) -> Extreme:
        """Exact supremum of the ratio over [a, b]; lower_bound <= a <= b <= upper_bound."""
    @overload
    def sup(self, ranges: Optional[ArrayLike] = None, *, certified: bool = False) -> Extreme:
        """Largest exact supremum over the ranges (default: the robustness ranges)."""
    @overload
    def inf(self, a: float, b: float, *, certified: bool = False) -> Extreme:
        """Exact infimum of the ratio over [a, b]; lower_bound <= a <= b <= upper_bound."""
    @overload
    def inf(self, ranges: Optional[ArrayLike] = None, *, certified: bool = False) -> Extreme:
        """Smallest exact infimum over the ranges (default: the consistency ranges)."""
    def robustness_on(
        self, ranges: Optional[ArrayLike] = None, *, eps: float = ..., method: str = "search"
    ) -> float:
        """Largest ratio on the ranges: method "exact" (recommended; sup(ranges).value) or
        "search" (the library's ternary search with tolerance eps, a local maximum)."""
    def consistency_on(
        self,
        ranges: Optional[ArrayLike] = None,
        *,
        eps: float = ...,
        try_upper_end: bool = False,
        method: str = "search",
    ) -> float:
        """Smallest ratio on the ranges: method "exact" (recommended; inf(ranges).value) or
        "search" (the library's halving search with tolerance eps, a local minimum)."""

# ---- constructions (the defaults are the command line's) ----

@overload
def smooth_sequence(R: float, b: float, c: float) -> Sequence: ...
@overload
def smooth_sequence(*, r: float, b: float, c: float) -> Sequence:
    """Deprecated: the keyword r is R."""
@overload
def best_smooth_sequence(R: float, eps: float = ...) -> Sequence: ...
@overload
def best_smooth_sequence(*, r: float, eps: float = ...) -> Sequence:
    """Deprecated: the keyword r is R."""
@overload
def separated_sequence(R: float, P: ArrayLike, V: ArrayLike) -> Sequence: ...
@overload
def separated_sequence(*, r: float, P: ArrayLike, V: ArrayLike) -> Sequence:
    """Deprecated: the keyword r is R."""
@overload
def tight_separated_sequence(R: float, P: ArrayLike, eps: float = ...) -> Sequence: ...
@overload
def tight_separated_sequence(*, r: float, P: ArrayLike, eps: float = ...) -> Sequence:
    """Deprecated: the keyword r is R."""

class TightObjective:
    """The tight construction's consistency as a function of P = (a, b, U...)."""

    @overload
    def __init__(self, R: float, eps: float = ...) -> None: ...
    @overload
    def __init__(self, *, r: float, eps: float = ...) -> None: ...
    def __call__(self, P: ArrayLike) -> float: ...
    @property
    def R(self) -> float: ...
    @property
    def r(self) -> float:
        """Deprecated: the robustness bound is R."""
    @property
    def eps(self) -> float: ...

@overload
def tight_objective(R: float, eps: float = ...) -> TightObjective: ...
@overload
def tight_objective(*, r: float, eps: float = ...) -> TightObjective:
    """Deprecated: the keyword r is R."""

# ---- evaluation, as `ratiolab eval` ----

class RangeExtremes(NamedTuple):
    start: FloatArray
    stop: FloatArray
    value: FloatArray
    target: FloatArray
    attained: npt.NDArray[np.bool_]
    search: Optional[FloatArray] = ...
    lo: Optional[FloatArray] = ...
    hi: Optional[FloatArray] = ...

class Evaluation(NamedTuple):
    lower_bound: float
    upper_bound: float
    at: FloatArray
    ratio: FloatArray
    robustness: RangeExtremes
    consistency: RangeExtremes
    curve: Optional[Tuple[FloatArray, FloatArray]] = ...

def evaluate(
    sequence: Sequence,
    *,
    at: Optional[ArrayLike] = None,
    robustness: Optional[ArrayLike] = None,
    consistency: Optional[ArrayLike] = None,
    curve: bool = False,
    step: Optional[float] = None,
    start: Optional[float] = None,
    stop: Optional[float] = None,
    method: str = ...,
    eps: float = ...,
    certify: bool = False,
) -> Evaluation: ...

# ---- fronts: NamedTuples of arrays, increasing in robustness ----

class Front(NamedTuple):
    robustness: FloatArray
    consistency: FloatArray

class SeparatedFront(NamedTuple):
    robustness: FloatArray
    consistency: FloatArray
    parameters: FloatArray
    exact_robustness: Optional[FloatArray] = ...
    exact_consistency: Optional[FloatArray] = ...
    robustness_lo: Optional[FloatArray] = ...
    robustness_hi: Optional[FloatArray] = ...
    def to_frame(self) -> Any:
        """A pandas DataFrame: robustness, consistency, a, b, u1..uk and the checks."""

class SeparatedPoint(NamedTuple):
    robustness: float
    consistency: float
    parameters: FloatArray
    exact_robustness: Optional[float] = ...
    exact_consistency: Optional[float] = ...
    robustness_lo: Optional[float] = ...
    robustness_hi: Optional[float] = ...

def deterministic_front(limit: float = ..., step: float = ..., *, R: Optional[ArrayLike] = None) -> Front: ...
def uniform_separated_front(step: float = ...) -> Front: ...
def lower_bound_front(limit: float = ..., step: float = ..., *, R: Optional[ArrayLike] = None) -> Front: ...
def contiguous_front(limit: float = ..., step: float = ..., *, R: Optional[ArrayLike] = None) -> Front: ...
def separated_front(
    *,
    R: Optional[ArrayLike] = None,
    log_R_from: float = ...,
    log_R_to: float = ...,
    step: float = ...,
    k: int = ...,
    sweeps: int = ...,
    precision: float = ...,
    value_eps: float = ...,
    width_eps: float = ...,
    jobs: Optional[int] = None,
    verify: bool = False,
    certify: bool = False,
    progress: Optional[Callable[[int, int], Any]] = None,
    cancel: _Cancel = None,
) -> SeparatedFront: ...
def separated_point(
    R: float,
    *,
    k: int = ...,
    sweeps: int = ...,
    precision: float = ...,
    value_eps: float = ...,
    width_eps: float = ...,
    verify: bool = False,
    certify: bool = False,
) -> SeparatedPoint: ...
