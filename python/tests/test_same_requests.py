"""Every request through both front ends, with the same arguments: the command
line's csv and json, read back as doubles, against the module's values, bit for
bit. Both hand the same request to the same core; a default, tolerance or rule
kept in one front end only would show here."""

import csv
import io
import json
import math
import os
import subprocess
import warnings

import numpy as np
import pytest

import ratiolab
from conftest import COARSE_BOUNDS, bound_options, same_bits


@pytest.fixture(scope="module")
def cli():
    program = os.environ.get("RATIOLAB_PROGRAM")
    if not program:
        pytest.skip("RATIOLAB_PROGRAM is not set (run through ctest, with the program built)")

    def run(*words, stdin=None, status=0, errors=None):
        """The standard output of a run ending with `status`; its standard
        error goes to the list `errors` when given."""
        done = subprocess.run([program, *map(str, words)], input=stdin, capture_output=True,
                              text=True, timeout=300)
        assert done.returncode == status, done.stderr
        if errors is not None:
            errors.append(done.stderr)
        return done.stdout

    return run


def json_of(cli, *words, **kw):
    return json.loads(cli(*words, "--format", "json", **kw))


def rows_of(cli, *words):
    return list(csv.DictReader(io.StringIO(cli(*words, "--format", "csv"))))


def column(rows, name, family=None):
    return np.array([float(r[name]) for r in rows if family is None or r["family"] == family])


# ---- calc: every entry of the registry ----

CALC_CASES = [
    ("lambert-w", [-0.3678, -0.1, 0.5, 20.0], 0),
    ("lambert-w", [-0.3678, -0.1, -1e-300], -1),
    ("ybot", [math.e, 3.0, 1e10], None),
    ("ytop", [math.e, 3.0, 2.0**1000], None),
    ("contiguous", [math.e, 3.0, 3.0253, 4.0], None),
    ("deterministic", [4.0, 10.0], None),
    ("lower-bound", [math.e, 3.0, 10.0], None),
    ("expansion", [1e-4, 0.01, 1.0], None),
    ("revert-exp-integral", [1.0, 1.01, 2.0, 2.6e305], None),
    ("r0", [None], None),
    ("r0-accurate", [None], None),
]


def test_every_closed_form_is_listed_here():
    assert {name for name, _, _ in CALC_CASES} == {
        {"lambert_w": "lambert-w", "contiguous_ratio": "contiguous",
         "deterministic_ratio": "deterministic", "lower_bound": "lower-bound",
         "expansion_residual": "expansion", "revert_exp_integral": "revert-exp-integral",
         "r0_accurate": "r0-accurate"}.get(n, n) for n in ratiolab.CLOSED_FORMS}


@pytest.mark.parametrize("name, arguments, branch", CALC_CASES, ids=[c[0] for c in CALC_CASES])
def test_calc_gives_the_modules_closed_forms(cli, name, arguments, branch):
    python_name = {"lambert-w": "lambert_w", "contiguous": "contiguous_ratio",
                   "deterministic": "deterministic_ratio", "lower-bound": "lower_bound",
                   "expansion": "expansion_residual", "revert-exp-integral": "revert_exp_integral",
                   "r0-accurate": "r0_accurate"}.get(name, name)
    form = getattr(ratiolab, python_name)
    for x in arguments:
        words = ["calc", name] + ([] if x is None else [repr(x)])
        if branch is not None:
            words += ["--branch", branch]
            value = form(x, branch=branch)
        else:
            value = form() if x is None else form(x)
        assert same_bits(json_of(cli, *words)["value"], value), (name, x)


# ---- build: each family ----

BUILD_CASES = [
    (["smooth", "--r", 3], lambda: ratiolab.best_smooth_sequence(3)),
    (["smooth", "--r", 4], lambda: ratiolab.best_smooth_sequence(4)),
    (["smooth", "--r", 3, "--eps", 1e-6], lambda: ratiolab.best_smooth_sequence(3, 1e-6)),
    (["smooth", "--r", 4, "--params", "0.1,0.2"], lambda: ratiolab.smooth_sequence(4, 0.1, 0.2)),
    (["separated", "--r", 4, "--params", "1,0.5,2,3", "--gaps", "0.25,0.75"],
     lambda: ratiolab.separated_sequence(4, [1, 0.5, 2, 3], [0.25, 0.75])),
    (["tight", "--r", 4, "--params", "1.5,0.2,1,1"],
     lambda: ratiolab.tight_separated_sequence(4, [1.5, 0.2, 1, 1])),
    (["tight", "--r", 3.5, "--params", "1.4,0.2,0.1", "--eps", 1e-4],
     lambda: ratiolab.tight_separated_sequence(3.5, [1.4, 0.2, 0.1], 1e-4)),
]


@pytest.mark.parametrize("words, build", BUILD_CASES, ids=[" ".join(map(str, c[0])) for c in BUILD_CASES])
def test_build_gives_the_modules_strategy(cli, words, build):
    built = json_of(cli, "build", *words)
    s = build()
    assert same_bits(np.array(built["intervals"]), s.intervals)
    # What the strategy records: build's robustness and consistency, or none
    # (a smooth member), where build writes none either.
    for key in ("robustness", "consistency"):
        recorded = getattr(s, key)
        if recorded is None:
            assert key not in built
        else:
            assert same_bits(built[key], recorded), key
    # build's exact robustness is Sequence.sup's: guaranteed within 4 ulps with Arb.
    exact = s.sup(s.robustness_ranges) if len(s.robustness_ranges) else s.sup()
    printed = built["exact_robustness"]
    for key in ("value", "target", "error"):
        assert same_bits(printed[key], getattr(exact, key)), key


def test_the_smooth_strategy_for_three_is_the_same_in_both(cli):
    # They once differed: 1.6817240577103698 against 1.6817247436998355.
    assert json_of(cli, "build", "smooth", "--r", 3)["consistency"] == \
        ratiolab.best_smooth_sequence(3).consistency == 1.6817240577103698


# ---- eval: the extremes, the ratios, the curve ----

SAWTOOTH = [(x, x) for x in (0.0, 0.1727, 2.093, 3.5, 5.0)]
TIGHT = ratiolab.tight_separated_sequence(4, [1.5, 0.2, 1, 1])


def strategy_text(s):
    return "".join("%r %r\n" % (lower, upper) for lower, upper in s.intervals)


@pytest.mark.parametrize("strategy, ranges", [
    (ratiolab.Sequence(SAWTOOTH), [(0, 5), (0, 0.1727), (2, 3.5)]),
    (TIGHT, [tuple(r) for r in TIGHT.robustness_ranges]),
])
@pytest.mark.parametrize("method", ["exact", "search"])
def test_eval_gives_the_modules_evaluation(cli, strategy, ranges, method):
    certify = ratiolab.HAS_CERTIFIED
    lower, upper = strategy.lower_bound, strategy.upper_bound
    targets = [lower, (lower + upper) / 2, upper]
    words = ["eval", "-", "--method", method, "--curve", "--step", (upper - lower) / 7]
    for x in targets:
        words += ["--at", repr(x)]
    for a, b in ranges:
        words += ["--robustness=%r:%r" % (a, b), "--consistency=%r:%r" % (a, b)]
    if certify:
        words.append("--certify")
    got = json_of(cli, *words, stdin=strategy_text(strategy))
    e = ratiolab.evaluate(strategy, at=targets, robustness=ranges, consistency=ranges,
                          step=(upper - lower) / 7, method=method, certify=certify)
    assert same_bits(got["bounds"], [e.lower_bound, e.upper_bound])
    assert same_bits([r["ratio"] for r in got["ratios"]], e.ratio)
    for key in ("robustness", "consistency"):
        mine = getattr(e, key)
        theirs = got[key]
        assert same_bits([r["value"] for r in theirs], mine.value)
        assert same_bits([r["target"] for r in theirs], mine.target)
        assert [r["reached"] == "attained" for r in theirs] == list(mine.attained)
        if method == "search":
            assert same_bits([r["search"] for r in theirs], mine.search)
        else:
            assert mine.search is None
        if certify:
            assert same_bits([r["lo"] for r in theirs], mine.lo)
            assert same_bits([r["hi"] for r in theirs], mine.hi)
    assert same_bits(got["curve"]["target"], e.curve[0])
    assert same_bits(got["curve"]["ratio"], e.curve[1])


def test_the_files_python_writes_are_evals_and_its_sequence_gives_evals_values(cli, tmp_path):
    s = ratiolab.best_smooth_sequence(4)
    # dumps() is the interval lines of build's strategy file, its comments aside.
    built = cli("build", "smooth", "--r", 4)
    assert "".join(line + "\n" for line in built.splitlines() if not line.startswith("#")) == \
        s.dumps()
    assert ratiolab.Sequence.loads(built) == s.copy_intervals()
    path = tmp_path / "smooth.txt"
    s.write(path)
    lower, upper = s.lower_bound, s.upper_bound
    ranges = [(lower, upper), (0.0, upper), (lower, 0.0)]
    step = (upper - lower) / 7
    words = ["eval", path, "--curve", "--step", repr(step), "--at", repr(lower), "--at", "0.5"]
    for a, b in ranges:
        words += ["--robustness=%r:%r" % (a, b), "--consistency=%r:%r" % (a, b)]
    got = json_of(cli, *words)
    assert same_bits([r["ratio"] for r in got["ratios"]], s.ratio([lower, 0.5]))
    # eval's extremes are Sequence.sup's and inf's (guaranteed within 4 ulps
    # with Arb), and so are robustness_on's and consistency_on's.
    for key, extreme, on in (("robustness", s.sup, s.robustness_on),
                             ("consistency", s.inf, s.consistency_on)):
        found = [extreme(a, b) for a, b in ranges]
        for name in ("value", "target", "error"):
            assert same_bits([r[name] for r in got[key]], [getattr(e, name) for e in found]), name
        assert [r["reached"] == "attained" for r in got[key]] == [e.attained for e in found]
        assert same_bits([on([(a, b)]) for a, b in ranges], [e.value for e in found])
    x, y = s.curve(step)
    assert same_bits(got["curve"]["target"], x) and same_bits(got["curve"]["ratio"], y)


# A width of 1e-15 relative: the profile's own double of the supremum is 7
# ulps from the truth (4.3002585353283713), eval's guaranteed value the
# correctly rounded 4.3002585353283722; the module gives eval's.
NARROW = [(1.0, 1.000000000000001), (2.0, 2.0), (3.0, 3.0), (4.0, 4.0), (5.0, 5.0)]


def test_eval_and_the_sequence_give_the_same_exact_extremes_of_a_narrow_bid(cli):
    s = ratiolab.Sequence(NARROW)
    ranges = [(1.0, 5.0), (1.0, 2.0), (2.5, 5.0)]
    words = ["eval", "-"]
    for a, b in ranges:
        words += ["--robustness=%r:%r" % (a, b), "--consistency=%r:%r" % (a, b)]
    got = json_of(cli, *words, stdin=strategy_text(s))
    for key, extreme, on in (("robustness", s.sup, s.robustness_on),
                             ("consistency", s.inf, s.consistency_on)):
        found = [extreme(a, b) for a, b in ranges]
        for name in ("value", "target", "error"):
            assert same_bits([r[name] for r in got[key]], [getattr(e, name) for e in found]), name
        assert same_bits([on([(a, b)]) for a, b in ranges], [e.value for e in found])
    if ratiolab.HAS_CERTIFIED:
        assert s.sup(1.0, 5.0).value == 4.3002585353283722


# ---- front: each family ----

@pytest.mark.parametrize("family, call", [
    ("deterministic", lambda: ratiolab.deterministic_front(6, 0.25)),
    ("lower-bound", lambda: ratiolab.lower_bound_front(6, 0.25)),
    ("contiguous", lambda: ratiolab.contiguous_front(6, 0.25)),
])
def test_closed_form_fronts_are_the_same(cli, family, call):
    rows = rows_of(cli, "front", family, "--limit", 6, "--step", 0.25)
    front = call()
    assert same_bits(column(rows, "robustness"), front.robustness)
    assert same_bits(column(rows, "consistency"), front.consistency)


def test_the_uniform_separated_front_is_the_same_read_in_increasing_robustness(cli):
    rows = rows_of(cli, "front", "uniform-separated", "--step", 0.1)
    front = ratiolab.uniform_separated_front(0.1)
    assert same_bits(column(rows, "robustness")[::-1], front.robustness)
    assert same_bits(column(rows, "consistency")[::-1], front.consistency)


def test_the_default_fronts_are_the_same(cli):
    rows = rows_of(cli, "front", "deterministic", "lower-bound", "contiguous")
    for family, call in [("deterministic", ratiolab.deterministic_front),
                         ("lower-bound", ratiolab.lower_bound_front),
                         ("contiguous", ratiolab.contiguous_front)]:
        assert same_bits(column(rows, "consistency", family), call().consistency), family


def failed_as_nan(values, width=None):
    """The command line's json column with its failed point's cells ("failed",
    null, an empty parameter list) as the module's NaN."""
    def cell(v):
        if isinstance(v, list):
            return v if v else [math.nan] * width
        return math.nan if v in ("failed", None) else v
    return np.array([cell(v) for v in values], dtype=float)


@pytest.mark.parametrize("verify", [False, True])
@pytest.mark.parametrize("log_R_from", [1.05, 1.0], ids=["found", "R = e failed"])
def test_the_separated_front_and_its_checks_are_the_same(cli, verify, log_R_from):
    settings = dict(k=2, sweeps=2, precision=0.001, value_eps=1e-5, width_eps=1e-4)
    words = ["front", "separated", "--from", log_R_from, "--to", 1.4, "--step", 0.1, "-q"]
    for key, value in settings.items():
        words += ["--" + key.replace("_", "-"), value]
    certify = verify and ratiolab.HAS_CERTIFIED
    words += ["--verify"] * verify + ["--certify"] * certify
    # At R = e no strategy keeps the bound: the point is failed in both, the
    # command line's status 1 and the module's warning naming it alike.
    fails = log_R_from == 1.0
    errors = []
    got = json.loads(cli(*words, "--format", "json", status=1 if fails else 0,
                         errors=errors))["separated"]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        front = ratiolab.separated_front(log_R_from=log_R_from, log_R_to=1.4, step=0.1,
                                         verify=verify, certify=certify, **settings)
    assert list(front.failed) == [fails] + [False] * (len(front.robustness) - 1)
    if fails:
        named = "no parameters tried gave a strategy within the bound at 1 of 4 values (log_R = 1)"
        assert errors[0].endswith("ratiolab front: separated: " + named +
                                  ": they are marked failed in the data\n"), errors[0]
        assert [w.category for w in caught] == [RuntimeWarning]
        assert str(caught[0].message).startswith("separated_front: " + named + ": ")
        assert got["consistency"][0] == "failed"
    else:
        assert errors == [""] and caught == []
    assert same_bits(got["robustness"], front.robustness)
    assert same_bits(failed_as_nan(got["consistency"]), front.consistency)
    assert same_bits(failed_as_nan(got["parameters"], settings["k"] + 2), front.parameters)
    names = ["exact_robustness", "exact_consistency"] * verify + \
        ["robustness_lo", "robustness_hi"] * certify + ["tightened"] * ratiolab.HAS_CERTIFIED
    for name in names:
        assert same_bits(failed_as_nan(got[name]), getattr(front, name)), name
    # The same search at one of those bounds, given as R.
    point = ratiolab.separated_point(front.robustness[2], **settings)
    assert same_bits(point.consistency, front.consistency[2])


@pytest.mark.skipif(not ratiolab.HAS_BOUNDS, reason="built without CLP")
def test_the_proven_bounds_are_the_same(cli):
    words = ["bound", "--r", 3.0, "--r", 4.0, "--r", 6.0, "--no-families", "-q"]
    rows = rows_of(cli, *words, *bound_options(COARSE_BOUNDS))
    got = ratiolab.consistency_lower_bound([3.0, 4.0, 6.0], **COARSE_BOUNDS)
    assert same_bits(column(rows, "bound"), got.bound)
    assert same_bits(column(rows, "solver_value"), got.solver_value)
    assert same_bits(column(rows, "proof_gap"), got.proof_width)


@pytest.mark.skipif(not ratiolab.HAS_CERTIFIED, reason="built without Arb")
def test_the_optimized_front_and_its_proofs_are_the_same(cli):
    settings = dict(bids=3, starts=1, seed=2)
    words = ["front", "optimized", "--from", 1.2, "--to", 1.4, "--step", 0.1, "-q"]
    for key, value in settings.items():
        words += ["--" + key, value]
    got = json_of(cli, *words)["optimized"]
    front = ratiolab.optimized_front(log_R_from=1.2, log_R_to=1.4, step=0.1, **settings)
    assert len(front.robustness) == 2 and len(front.left_out) == 0
    for name in ("robustness", "consistency", "exact_robustness", "exact_consistency",
                 "robustness_lo", "robustness_hi", "consistency_lo", "consistency_hi"):
        assert same_bits(got[name], getattr(front, name)), name
    # The same search at those bounds, given as R.
    at = ratiolab.optimized_front(R=front.robustness, **settings)
    assert same_bits(at.consistency, front.consistency)


@pytest.mark.skipif(not ratiolab.HAS_BOUNDS, reason="built without CLP")
def test_the_lp_bound_front_is_the_bound_at_each_value(cli):
    """front lp-bound is consistency_lower_bound at e^r of the separated grid:
    the module has no front of its own for it."""
    words = ["front", "lp-bound", "--from", 1.1, "--to", 1.4, "--step", 0.1, "-q"]
    rows = rows_of(cli, *words, *bound_options(COARSE_BOUNDS))
    R = column(rows, "robustness")
    assert len(R) == 3
    assert same_bits(column(rows, "consistency"),
                     ratiolab.consistency_lower_bound(R, **COARSE_BOUNDS).bound)
