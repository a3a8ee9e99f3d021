"""Type stubs of the ratiolab package."""

import os
import threading
from typing import Any, Callable, Iterator, NamedTuple, Optional, Sequence as _Seq, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

_ArrayLike = npt.ArrayLike
# What the closed forms take besides a float: an array, or (nested) lists of numbers.
_Array = Union[npt.NDArray[Any], _Seq[Any]]
_FloatArray = npt.NDArray[np.float64]
_BoolArray = npt.NDArray[np.bool_]
_Cancel = Union[threading.Event, Callable[[], bool], None]
_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

# The metaclass of the native classes (pybind11's).
class _NativeType(type): ...

__version__: str
"""The project's version."""

HAS_CERTIFIED: bool
"""Whether Sequence.sup and Sequence.inf accept certified=True (built with Arb)."""

HAS_BOUNDS: bool
"""Whether consistency_lower_bound is available (built with CLP and Arb)."""

class Cancelled(RuntimeError):
    """A long run stopped at the caller's request."""

class DomainError(ValueError):
    """An argument outside a closed form's domain: the message names the element and the domain."""

class StrategyFileError(ValueError):
    """A strategy text refused: the message names the file (or "text") and the line."""

# ---- closed forms: a float for a scalar, an array of the argument's shape otherwise ----

@overload
def lambert_w(x: float, branch: int = 0) -> float: ...
@overload
def lambert_w(x: _Array, branch: int = 0) -> _FloatArray: ...
@overload
def ybot(R: float) -> float: ...
@overload
def ybot(R: _Array) -> _FloatArray: ...
@overload
def ytop(R: float) -> float: ...
@overload
def ytop(R: _Array) -> _FloatArray: ...
@overload
def contiguous_ratio(R: float) -> float: ...
@overload
def contiguous_ratio(R: _Array) -> _FloatArray: ...
@overload
def deterministic_ratio(R: float) -> float: ...
@overload
def deterministic_ratio(R: _Array) -> _FloatArray: ...
@overload
def lower_bound(R: float) -> float: ...
@overload
def lower_bound(R: _Array) -> _FloatArray: ...
def r0() -> float: ...
def r0_accurate() -> float: ...
@overload
def expansion_residual(x: float) -> float: ...
@overload
def expansion_residual(x: _Array) -> _FloatArray: ...
@overload
def revert_exp_integral(x: float) -> float: ...
@overload
def revert_exp_integral(x: _Array) -> _FloatArray: ...

# The names of the closed forms above, as the core's registry lists them.
CLOSED_FORMS: tuple[str, ...]

# ---- strategies ----

class Interval(metaclass=_NativeType):
    """One bid on the logarithmic scale, uniform over [lower, upper]; a hashable value."""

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
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __getstate__(self) -> Tuple[float, float]: ...
    def __setstate__(self, state: Tuple[float, float]) -> None: ...

class Extreme(NamedTuple):
    """The exact supremum or infimum of the ratio on a range.

    attained is False when value is only approached by the targets just above
    target (the ratio jumps up just above a point bid). error bounds the
    rounding error of value. enclosure is (lo, hi), proven to hold the
    mathematical extreme, when asked for with certified=True, else None.
    """

    value: float
    target: float
    attained: bool
    error: float
    enclosure: Optional[Tuple[float, float]] = None

_Ranges = Optional[_ArrayLike]

class Sequence(metaclass=_NativeType):
    """A bidding strategy: non-overlapping intervals in increasing order; a value.

    == compares intervals, target ranges and recorded values; copies and
    pickles keep all of them. Read-only calls may run on many threads at once.
    """

    @overload
    def __init__(self) -> None: ...
    @overload
    def __init__(self, intervals: _Seq[Interval]) -> None: ...
    @overload
    def __init__(self, intervals: _ArrayLike) -> None: ...
    @staticmethod
    def read(path: _Path) -> Sequence:
        """The strategy in a strategy file (the format of `ratiolab eval`)."""
    @staticmethod
    def loads(text: str) -> Sequence:
        """The strategy in a text in the strategy-file format."""
    def dumps(self) -> str:
        """One "[ lower - upper ]" line per interval, read back to the bit."""
    def write(self, path: _Path) -> None:
        """Writes dumps() to the file at path."""
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[Interval]: ...
    def __getitem__(self, index: int) -> Interval: ...
    def __array__(self, dtype: Any = None, copy: Optional[bool] = None) -> npt.NDArray[Any]: ...
    def __eq__(self, other: object) -> bool: ...
    def __copy__(self) -> Sequence: ...
    def __deepcopy__(self, memo: Any) -> Sequence: ...
    def __getstate__(self) -> Tuple[Any, ...]: ...
    def __setstate__(self, state: Tuple[Any, ...]) -> None: ...
    def copy(self) -> Sequence:
        """A copy with the same intervals, target ranges and recorded values."""
    def copy_intervals(self) -> Sequence:
        """A new sequence of the same intervals alone (no ranges, no recorded values)."""
    @property
    def intervals(self) -> _FloatArray: ...
    @property
    def lower_bound(self) -> Optional[float]:
        """Smallest target (None when empty)."""
    @property
    def upper_bound(self) -> Optional[float]:
        """Largest target (None when empty)."""
    @property
    def robustness(self) -> Optional[float]:
        """The robustness a construction recorded, or None."""
    @property
    def consistency(self) -> Optional[float]:
        """The consistency a construction recorded, or None."""
    @property
    def robustness_ranges(self) -> _FloatArray: ...
    @property
    def consistency_ranges(self) -> _FloatArray: ...
    def add_interval(self, interval: Interval) -> None: ...
    def extend_right(self) -> None: ...
    def extend_left(self) -> None: ...
    @overload
    def ratio(self, x: float) -> float: ...
    @overload
    def ratio(self, x: _Array) -> _FloatArray: ...
    def curve(
        self,
        step: Optional[float] = None,
        start: Optional[float] = None,
        stop: Optional[float] = None,
        *,
        num: Optional[int] = None,
    ) -> Tuple[_FloatArray, _FloatArray]:
        """(x, ratio) arrays: num targets with the bid ends and a NaN row at each jump,
        or with step the model's samples."""
    @overload
    def sup(self, a: float, b: float, *, certified: bool = False) -> Extreme:
        """Exact supremum of the ratio over [a, b]; lower_bound <= a <= b <= upper_bound."""
    @overload
    def sup(self, ranges: _Ranges = None, *, certified: bool = False) -> Extreme:
        """Largest exact supremum over the ranges (default: the whole strategy)."""
    @overload
    def inf(self, a: float, b: float, *, certified: bool = False) -> Extreme:
        """Exact infimum of the ratio over [a, b]; lower_bound <= a <= b <= upper_bound."""
    @overload
    def inf(self, ranges: _Ranges = None, *, certified: bool = False) -> Extreme:
        """Smallest exact infimum over the ranges (default: the whole strategy)."""
    def robustness_on(
        self, ranges: _Ranges = None, *, eps: float = ..., method: str = "exact"
    ) -> float:
        """Largest ratio on the ranges (default: the sequence's robustness ranges): method
        "exact" (sup(ranges).value) or "search" (the model's ternary search, tolerance eps)."""
    def consistency_on(
        self,
        ranges: _Ranges = None,
        *,
        eps: float = ...,
        try_upper_end: bool = False,
        method: str = "exact",
    ) -> float:
        """Smallest ratio on the ranges (default: the sequence's consistency ranges): method
        "exact" (inf(ranges).value) or "search" (the model's halving search, tolerance eps)."""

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
def separated_sequence(R: float, P: _ArrayLike, V: _ArrayLike) -> Sequence: ...
@overload
def separated_sequence(*, r: float, P: _ArrayLike, V: _ArrayLike) -> Sequence:
    """Deprecated: the keyword r is R."""
@overload
def tight_separated_sequence(
    R: float, P: _ArrayLike, eps: float = ..., *, tighten: bool = True
) -> Sequence: ...
@overload
def tight_separated_sequence(
    *, r: float, P: _ArrayLike, eps: float = ..., tighten: bool = True
) -> Sequence:
    """Deprecated: the keyword r is R."""

class TightObjective(metaclass=_NativeType):
    """The tight construction's consistency as a function of P = (a, b, U...).

    bounds(k) and start(k) are the separated search's box for k widths and a
    point of it where the objective is finite: scipy.optimize's bounds= and x0.
    """

    @overload
    def __init__(self, R: float, eps: float = ...) -> None: ...
    @overload
    def __init__(self, *, r: float, eps: float = ...) -> None: ...
    def __call__(self, P: _ArrayLike) -> float: ...
    @property
    def R(self) -> float: ...
    @property
    def r(self) -> float:
        """Deprecated: the robustness bound is R."""
    @property
    def eps(self) -> float: ...
    def bounds(self, k: int = ...) -> list[Tuple[float, float]]:
        """One (lower, upper) pair per parameter of (a, b, u1..uk): a in [1, 5], b and u in [eps, 5]."""
    def start(self, k: int = ...) -> _FloatArray:
        """A point of bounds(k) where the objective is finite (ValueError naming R if none)."""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __getstate__(self) -> Tuple[float, float]: ...
    def __setstate__(self, state: Tuple[float, float]) -> None: ...

@overload
def tight_objective(R: float, eps: float = ...) -> TightObjective: ...
@overload
def tight_objective(*, r: float, eps: float = ...) -> TightObjective:
    """Deprecated: the keyword r is R."""

# ---- evaluation, as `ratiolab eval` ----

class RangeExtremes(NamedTuple):
    start: _FloatArray
    stop: _FloatArray
    value: _FloatArray
    target: _FloatArray
    attained: npt.NDArray[np.bool_]
    search: Optional[_FloatArray] = ...
    lo: Optional[_FloatArray] = ...
    hi: Optional[_FloatArray] = ...

class Evaluation(NamedTuple):
    lower_bound: float
    upper_bound: float
    at: _FloatArray
    ratio: _FloatArray
    robustness: RangeExtremes
    consistency: RangeExtremes
    curve: Optional[Tuple[_FloatArray, _FloatArray]] = ...

def evaluate(
    sequence: Sequence,
    *,
    at: Optional[_ArrayLike] = None,
    robustness: Optional[_ArrayLike] = None,
    consistency: Optional[_ArrayLike] = None,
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
    robustness: _FloatArray
    consistency: _FloatArray

class SeparatedFront(NamedTuple):
    robustness: _FloatArray
    consistency: _FloatArray
    parameters: _FloatArray
    exact_robustness: Optional[_FloatArray] = ...
    exact_consistency: Optional[_FloatArray] = ...
    robustness_lo: Optional[_FloatArray] = ...
    robustness_hi: Optional[_FloatArray] = ...
    tightened: Optional[_FloatArray] = ...
    failed: Optional[_BoolArray] = ...
    def to_frame(self) -> Any:
        """A pandas DataFrame: robustness, consistency, a, b, u1..uk, the checks and failed."""

class SeparatedPoint(NamedTuple):
    robustness: float
    consistency: float
    parameters: _FloatArray
    exact_robustness: Optional[float] = ...
    exact_consistency: Optional[float] = ...
    robustness_lo: Optional[float] = ...
    robustness_hi: Optional[float] = ...
    tightened: Optional[float] = ...
    failed: bool = ...

def deterministic_front(limit: float = ..., step: float = ..., *, R: Optional[_ArrayLike] = None) -> Front: ...
def uniform_separated_front(step: float = ...) -> Front: ...
def lower_bound_front(limit: float = ..., step: float = ..., *, R: Optional[_ArrayLike] = None) -> Front: ...
def contiguous_front(limit: float = ..., step: float = ..., *, R: Optional[_ArrayLike] = None) -> Front: ...
def separated_front(
    *,
    R: Optional[_ArrayLike] = None,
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
    tighten: bool = True,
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
    tighten: bool = True,
) -> SeparatedPoint: ...

# ---- optimized strategies ----

class OptimizedStrategy(NamedTuple):
    bound: float
    sequence: Sequence
    bids: _FloatArray
    consistency: float
    robustness: float
    consistency_enclosure: Tuple[float, float]
    robustness_enclosure: Tuple[float, float]
    tail_enclosure: Tuple[float, float]
    family_consistency: Optional[float]
    starts: int

class OptimizedFront(NamedTuple):
    robustness: _FloatArray
    consistency: _FloatArray
    exact_robustness: _FloatArray
    exact_consistency: _FloatArray
    robustness_lo: _FloatArray
    robustness_hi: _FloatArray
    consistency_lo: _FloatArray
    consistency_hi: _FloatArray
    left_out: _FloatArray

def optimized_front(
    *,
    R: Optional[_ArrayLike] = None,
    log_R_from: float = ...,
    log_R_to: float = ...,
    step: float = ...,
    bids: int = ...,
    starts: int = ...,
    seed: int = ...,
    family: bool = ...,
    jobs: Optional[int] = None,
    progress: Optional[Callable[[int, int], Any]] = None,
    cancel: _Cancel = None,
) -> OptimizedFront: ...

def optimize(
    R: float,
    bids: int = ...,
    *,
    starts: int = ...,
    seed: int = ...,
    family: bool = ...,
    progress: Optional[Callable[[int, int], Any]] = None,
    cancel: _Cancel = None,
) -> OptimizedStrategy: ...

# ---- proven lower bounds on consistency ----

class ConsistencyLowerBound(NamedTuple):
    robustness: Any
    bound: Any
    solver_value: Any
    proof_width: Any

def consistency_lower_bound(
    R: _ArrayLike,
    *,
    cell: float = ...,
    fine_below: float = ...,
    fine_above: float = ...,
    growth: float = ...,
    widest: float = ...,
    below: float = ...,
    above: float = ...,
    gap: float = ...,
    rounds: int = ...,
    jobs: Optional[int] = None,
    progress: Optional[Callable[[int, int], Any]] = None,
    cancel: _Cancel = None,
) -> ConsistencyLowerBound: ...
