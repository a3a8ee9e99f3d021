"""The closed forms: the library's values to the last bit, numpy shapes, domains."""

import math
import os
import re
import subprocess

import numpy as np
import pytest

import ratiolab
from conftest import same_bits

E = math.e
ONE_OVER_E = 0.36787944117144233

PRINCIPAL = [-ONE_OVER_E, -0.3678, -0.3, -0.0012, -1e-300, 0.0, 1e-8, 0.5, 1.0, math.e,
             19.99, 20.0, 21.0, 1e6, 1e300, math.inf]
LOWER = [-ONE_OVER_E, -0.36787, -0.3, -0.1, -1.2e-4, -1e-10, -1e-300]
BOUNDS = [E, 2.7183, 2.9, 3.0253440, 3.1, 4.0, 10.0, 100.0, 1e6, 1e300, math.inf]


@pytest.mark.parametrize("branch, xs", [(0, PRINCIPAL), (-1, LOWER)])
def test_lambert_w_is_the_library_value(reference, branch, xs):
    expected = reference(*[["lambert_w", x, branch] for x in xs])
    got = ratiolab.lambert_w(np.array(xs), branch=branch)
    assert same_bits(got, [e[0] for e in expected])
    assert all(same_bits(ratiolab.lambert_w(x, branch), e[0]) for x, e in zip(xs, expected))


@pytest.mark.parametrize("name, request_name", [
    ("ybot", "ybot"), ("ytop", "ytop"), ("contiguous_ratio", "contiguous")])
def test_bound_functions_are_the_library_values(reference, name, request_name):
    f = getattr(ratiolab, name)
    expected = reference(*[[request_name, R] for R in BOUNDS])
    inside = [R for R, e in zip(BOUNDS, expected) if e is not None]
    assert len(inside) >= len(BOUNDS) - 1  # ybot alone refuses inf
    assert same_bits(f(inside), [e[0] for e in expected if e is not None])
    for R, e in zip(BOUNDS, expected):
        if e is None:
            with pytest.raises(ValueError):
                f(R)


def test_deterministic_ratio_and_r0_are_the_library_values(reference):
    Rs = [4.0, 4.5, 10.0, 1e8]
    expected = reference(*[["deterministic", R] for R in Rs], ["r0"])
    assert same_bits(ratiolab.deterministic_ratio(Rs), [e[0] for e in expected[:-1]])
    assert same_bits(ratiolab.r0(), expected[-1][0])


@pytest.mark.parametrize("shape", [(), (0,), (5,), (2, 3), (2, 1, 2)])
def test_results_keep_the_shape_of_the_argument(shape):
    R = np.full(shape, 3.5)
    got = ratiolab.contiguous_ratio(R)
    if shape == ():
        assert isinstance(got, float)
    else:
        assert isinstance(got, np.ndarray) and got.shape == shape and got.dtype == np.float64
        assert np.all(got == ratiolab.contiguous_ratio(3.5))


@pytest.mark.parametrize("call, message", [
    (lambda: ratiolab.lambert_w(-0.5), r"^x: -0.5 lies outside the domain of branch 0"),
    (lambda: ratiolab.lambert_w([0.5, 0.1], branch=-1), r"^x\[0\]: 0.5 lies outside the domain of branch -1"),
    (lambda: ratiolab.lambert_w(np.zeros((2, 2)), branch=-1), r"^x.flat\[0\]: 0 lies outside"),
    (lambda: ratiolab.lambert_w([1.0, math.nan]), r"^x\[1\]: nan lies outside the domain of branch 0"),
    (lambda: ratiolab.ybot([3.0, 2.0]), r"^R\[1\]: 2 lies outside the finite robustness bounds R >= e"),
    (lambda: ratiolab.ytop(-1.0), r"^R: -1 lies outside the robustness bounds"),
    (lambda: ratiolab.ybot(math.inf), r"^R: inf lies outside the finite robustness bounds"),
    (lambda: ratiolab.contiguous_ratio([4.0, math.nan]), r"^R\[1\]: nan lies outside the robustness bounds"),
    (lambda: ratiolab.deterministic_ratio(math.nan), r"^R: nan lies outside"),
    (lambda: ratiolab.contiguous_ratio(0.0), r"^R: 0 lies outside"),
    (lambda: ratiolab.deterministic_ratio(3.9), r"^R: 3.9 lies outside the robustness bounds R >= 4"),
])
def test_a_domain_violation_raises_domain_error_naming_the_argument(call, message):
    # The core's DomainError, registered once as ratiolab.DomainError, a ValueError.
    with pytest.raises(ratiolab.DomainError, match=message):
        call()


def test_an_unknown_branch_is_a_value_error_not_a_domain_error():
    assert issubclass(ratiolab.DomainError, ValueError)
    with pytest.raises(ValueError, match=r"^branch: must be 0 or -1, got 1$") as raised:
        ratiolab.lambert_w(1.0, branch=1)
    assert not isinstance(raised.value, ratiolab.DomainError)


def test_a_non_number_argument_raises_type_error():
    with pytest.raises(TypeError):
        ratiolab.ybot("three")


def test_every_registry_entry_gives_its_value_inside_and_refuses_outside(reference):
    # The arguments of tests/support/closed_form_cases.hpp, shared with calc's test.
    lines = subprocess.run([os.environ["RATIOLAB_REFERENCE"]], input="closed_form_cases\n",
                           capture_output=True, text=True, check=True).stdout.splitlines()
    assert {line.split()[0] for line in lines} == set(ratiolab.CLOSED_FORMS)
    for line in lines:
        name, argument, branch, kind, x = line.split()
        x = float.fromhex(x)
        f = getattr(ratiolab, name)
        args = ([] if argument == "-" else [x]) + ([] if branch == "-" else [int(branch)])
        request = [name] + args
        if kind == "inside":
            assert same_bits(f(*args), reference(request)[0][0]), line
        else:
            with pytest.raises(ratiolab.DomainError, match="^" + re.escape(argument) + ": .* lies outside "):
                f(*args)


@pytest.mark.parametrize("call, value", [
    # Where the model's formulas lose their digits (true values from mpmath).
    (lambda: ratiolab.revert_exp_integral(1.0000000001), 2.0000001653474086428e-10),
    (lambda: ratiolab.revert_exp_integral(2.6e305), 709.80896067256578561),
    (lambda: ratiolab.lambert_w(-1e-320, branch=-1), -743.43852697285448036),
])
def test_values_the_model_loses_are_computed_another_way(call, value):
    assert call() == pytest.approx(value, rel=1e-15)
