"""The constructions and the tight objective: the library's values, the build
request's rules, recorded values instead of sentinels, the deprecated r."""

import math
import warnings

import numpy as np
import pytest

import ratiolab
from conftest import same_bits


@pytest.mark.parametrize("R", [math.e, 2.9, 3.5, 8.0])
def test_best_smooth_sequence_is_the_library_one(reference, R):
    [expected] = reference(["best_smooth", R, 1e-6])
    s = ratiolab.best_smooth_sequence(R, 1e-6)
    assert same_bits(s.consistency, expected[0])
    assert same_bits(s.intervals.ravel(), expected[1:])
    assert s.robustness == R


@pytest.mark.parametrize("R, P", [
    (3.5, [1.0, 0.5, 0.1]),
    (4.0, [1.2, 0.3, 0.8]),
    (6.0, [1.5, 0.2, 0.6, 0.9]),
    (6.0, [1.5, -0.2, 0.6]),
])
def test_tight_objective_is_the_library_one(reference, R, P):
    [expected] = reference(["tight", R, 1e-4, len(P), *P])
    assert same_bits(ratiolab.tight_objective(R, 1e-4)(P), expected[0])
    assert same_bits(ratiolab.TightObjective(R, eps=1e-4)(np.array(P)), expected[0])


def test_tight_sequence_records_the_objective_as_its_consistency():
    P = [1.2, 0.3, 0.8]
    s = ratiolab.tight_separated_sequence(4.0, P)
    assert s.consistency == ratiolab.tight_objective(4.0)(P)
    # What build records is the model's searches over the sequence's ranges.
    assert s.consistency_on(method="search") == s.consistency
    assert s.robustness == s.robustness_on(method="search")
    assert s.robustness <= s.robustness_on() <= s.robustness * (1 + 1e-6)  # exact by default
    assert len(s.robustness_ranges) == 3 and len(s.consistency_ranges) == 1


@pytest.mark.skipif(not ratiolab.HAS_CERTIFIED, reason="the hold needs Arb")
def test_a_tight_sequence_is_held_to_R_at_every_target_or_refused():
    # The first value of the default separated front at k = 8: its first
    # widths are narrowed, and the ratio is at most R over the whole span.
    R = 2.731907272825927
    P = [1.0978928917721746, 0.001, 1.0996408534949738, 1.1002011637123301,
         1.1003861075073669, 1.1000633485708686, 1.0974205012764995,
         1.0855445776669983, 1.0350873088518227, 0.8105960110327193]
    held = ratiolab.tight_separated_sequence(R, P, 1e-4)
    assert held.sup(certified=True).enclosure[1] <= R
    as_built = ratiolab.tight_separated_sequence(R, P, 1e-4, tighten=False)
    assert as_built.sup().value > R
    assert held.intervals[3, 1] < as_built.intervals[3, 1]  # u1 narrowed
    # A narrow prefix whose gap already gives its least ratio cannot be held.
    with pytest.raises(RuntimeError, match=r"^the tight strategy for R = 3\.5129450375318814 "
                       r"cannot be held to R: on the prefix "):
        ratiolab.tight_separated_sequence(
            3.5129450375318814, [0.26555166642410943, 0.42730681071533649, 0.87064189002985926])


def test_no_sentinel_shows_as_a_value():
    # A tight strategy records what build reports; a smooth member and a
    # sequence built by hand record nothing.
    s = ratiolab.tight_separated_sequence(3.5, [1.4, 0.2, 0.1])
    assert s.consistency == pytest.approx(1.3806, abs=1e-4) and s.robustness > 3
    assert ratiolab.smooth_sequence(4.0, 0.1, 0.2).consistency is None
    assert ratiolab.smooth_sequence(4.0, 0.1, 0.2).robustness is None
    assert ratiolab.Sequence([(0, 1), (2, 3)]).consistency is None


def test_separated_sequence_lays_out_prefix_and_gaps():
    s = ratiolab.separated_sequence(4.0, [1.0, 0.5, 0.7], [0.25])
    lower = s.intervals[:, 0]
    assert len(s) == 6 and np.all(np.diff(lower) > 0)
    assert s.intervals[3].tolist() == [0.25, 0.95]


@pytest.mark.parametrize("build", [
    lambda R: ratiolab.smooth_sequence(R, 0.1, 0.2),
    lambda R: ratiolab.best_smooth_sequence(R),
    lambda R: ratiolab.separated_sequence(R, [1.0, 0.5, 1.0], [0.5]),
    lambda R: ratiolab.tight_separated_sequence(R, [1.0, 0.5, 1.0]),
    lambda R: ratiolab.tight_objective(R),
])
@pytest.mark.parametrize("R, message", [
    (2.7, r"^R: the robustness bound must be at least e \(2.718281828459045\), got 2.7"),
    (-3.0, r"^R: the robustness bound must be at least e"),
    (math.inf, r"^R: the robustness bound inf is not finite"),
    (math.nan, r"^R: the robustness bound nan is not finite"),
])
def test_a_bound_below_e_raises_value_error_naming_R(build, R, message):
    with pytest.raises(ValueError, match=message):
        build(R)


# The build request's rules, under the Python arguments' names.
@pytest.mark.parametrize("call, message", [
    (lambda: ratiolab.smooth_sequence(4, -1, 2), r"^b: widths must not be negative, got -1"),
    (lambda: ratiolab.smooth_sequence(4, 1, math.nan), r"^c: must be finite, got nan"),
    (lambda: ratiolab.separated_sequence(3.5, [1.4, 0.2, 0.1], [0.5, 0.5, 99]),
     r"^V: needs one gap per width u: 1 expected, got 3"),
    (lambda: ratiolab.separated_sequence(4.0, [1.0, 0.5, 0.7, 0.7], [0.25]),
     r"^V: needs one gap per width u: 2 expected, got 1"),
    (lambda: ratiolab.separated_sequence(4.0, [1.0, 0.5, 0.7], [-0.25]),
     r"^V\[0\]: must not be negative, got -0.25"),
    (lambda: ratiolab.separated_sequence(4.0, [1.0], []), r"^P: needs at least a and b, got 1 number"),
    (lambda: ratiolab.separated_sequence(4.0, [1.0, 0.5], []), r"^P: needs at least one width u"),
    (lambda: ratiolab.separated_sequence(4.0, [[1.0, 0.5]], []), r"^P: must be a one-dimensional"),
    (lambda: ratiolab.tight_separated_sequence(4.0, [1.0, -0.5, 1.0]),
     r"^P\[1\]: widths and gaps must not be negative"),
    (lambda: ratiolab.tight_separated_sequence(4.0, [1.0, 0.5, 1.0], eps=0),
     r"^eps: must be positive and finite, got 0"),
    (lambda: ratiolab.best_smooth_sequence(3.0, eps=-1), r"^eps: must be positive and finite"),
    (lambda: ratiolab.tight_objective(3.5, eps=-1), r"^eps: must be positive and finite, got -1"),
    (lambda: ratiolab.tight_objective(3.5)([1.4, 0.2]), r"^P: needs at least one width u"),
    (lambda: ratiolab.tight_objective(3.5).bounds(0), r"^k: 0 separated intervals leave no"),
    (lambda: ratiolab.tight_objective(3.5, 6).bounds(), r"^eps: must lie in \(0, 5\), the search box"),
    (lambda: ratiolab.tight_objective(math.e).start(), r"^R: the tight construction keeps no strategy"),
])
def test_refused_construction_arguments_name_the_argument(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_scipy_minimises_the_tight_objective_from_its_start_within_its_bounds():
    optimize = pytest.importorskip("scipy.optimize")
    f = ratiolab.tight_objective(3.5)
    x0, bounds = f.start(2), f.bounds(2)
    assert len(x0) == len(bounds) == 4  # a, b, u1, u2

    def inside(x):
        return all(lower <= v <= upper for v, (lower, upper) in zip(x, bounds))

    assert inside(x0) and math.isfinite(f(x0))
    found = optimize.minimize(f, x0, bounds=bounds, method="Nelder-Mead", options={"maxfev": 40})
    assert inside(found.x) and math.isfinite(found.fun) and found.fun < f(x0)
    # Just above e the search's own start breaks the bound; start() still
    # gives a point whose strategy keeps within it.
    near_e = ratiolab.tight_objective(math.e + 1e-5)
    assert math.isinf(near_e([1.0, 0.001, 1.0])) and math.isfinite(near_e(near_e.start(1)))


def test_refused_tight_parameters_give_inf_as_documented():
    assert ratiolab.tight_objective(3.5)([1.4, -0.2, 0.1]) == math.inf


def test_the_keyword_r_still_works_and_says_it_is_r():
    with pytest.warns(DeprecationWarning, match="the robustness bound is R"):
        s = ratiolab.best_smooth_sequence(r=3)
    assert same_bits(s.intervals, ratiolab.best_smooth_sequence(3).intervals)
    with pytest.warns(DeprecationWarning):
        objective = ratiolab.TightObjective(r=3.5)
    assert objective.R == 3.5
    with pytest.warns(DeprecationWarning):
        assert objective.r == 3.5
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        ratiolab.tight_objective(R=3.5)
