"""ratiolab.optimize: the proven strategy, its figures, progress, errors and cancel."""

import json
import os
import subprocess
import threading

import numpy as np
import pytest

import ratiolab

pytestmark = pytest.mark.skipif(not ratiolab.HAS_CERTIFIED, reason="built without Arb")

SMALL = dict(starts=3)


def test_optimize_returns_a_proven_strategy_with_its_figures():
    found = ratiolab.optimize(3.5, 5, **SMALL)
    assert isinstance(found, ratiolab.OptimizedStrategy)
    assert found.bound == 3.5 and found.bids.shape == (5, 2)
    assert found.robustness_enclosure[1] <= 3.5
    lo, hi = found.consistency_enclosure
    assert lo <= hi and abs(found.consistency - lo) < 1e-12
    assert found.family_consistency is not None and found.consistency <= found.family_consistency
    # The sequence is the whole strategy: its own proven supremum over its
    # range lies within the bound, and its infimum is the consistency.
    s = found.sequence
    assert len(s) == 5 + 3
    sup = s.sup(s.lower_bound, s.upper_bound, certified=True)
    assert sup.enclosure[1] <= 3.5
    assert s.inf(s.lower_bound, s.upper_bound).value == found.consistency
    # Point bids have width 0; every width and gap is one of the sequence's.
    widths = s.intervals[1:-2, 1] - s.intervals[1:-2, 0]
    assert np.array_equal(widths, found.bids[:, 0])


def test_the_command_line_finds_the_same_strategy():
    found = ratiolab.optimize(3.5, 5, **SMALL)
    program = os.path.join(os.environ.get("RATIOLAB_BUILD_DIR", ""), "ratiolab")
    if not os.path.exists(program):
        pytest.skip("the program is not built beside the module")
    out = subprocess.run([program, "optimize", "--r", "3.5", "--bids", "5", "--starts", "3", "-q",
                          "--format", "json"], capture_output=True, text=True, check=True).stdout
    j = json.loads(out)
    assert j["consistency"] == found.consistency
    assert np.array_equal(np.array(j["intervals"]), found.sequence.intervals)


@pytest.mark.parametrize("arguments, name", [
    (dict(R=2.718281828459045), "R"),
    (dict(R=150.0), "R"),
    (dict(R=4.0, bids=0), "bids"),
    (dict(R=4.0, starts=-1), "starts"),
    (dict(R=4.0, seed=-1), "seed"),
])
def test_refused_arguments_raise_value_error_naming_them(arguments, name):
    with pytest.raises(ValueError, match="^" + name):
        ratiolab.optimize(**arguments)


def test_progress_counts_every_start_and_cancel_stops_the_run():
    seen = []
    ratiolab.optimize(4.0, 4, starts=1, progress=lambda done, total: seen.append((done, total)))
    assert seen and seen[-1][0] == seen[-1][1]
    assert [done for done, _ in seen] == list(range(1, len(seen) + 1))
    stop = threading.Event()
    stop.set()
    with pytest.raises(ratiolab.Cancelled):
        ratiolab.optimize(4.0, 12, cancel=stop)
