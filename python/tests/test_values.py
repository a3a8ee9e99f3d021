"""Objects as values: equality, hashing, copies, pickling, iteration, strategy files."""

import copy
import multiprocessing
import operator
import os
import pathlib
import pickle

import numpy as np
import pytest

import ratiolab
from conftest import same_bits

SMOOTH = [(-0.7, 0.0), (0.0, 0.3), (0.3, 1.1), (1.1, 1.6), (1.6, 2.1)]


def _built():
    """A sequence with target ranges a construction listed, with their flags."""
    s = ratiolab.tight_separated_sequence(4.0, [1.2, 0.3, 0.8])
    assert len(s.robustness_ranges) and len(s.consistency_ranges)
    return s


def _recorded():
    """A sequence with the robustness and consistency a construction recorded."""
    s = ratiolab.best_smooth_sequence(3.5)
    assert s.robustness is not None and s.consistency is not None
    return s


def _objects():
    s = _built()
    return [ratiolab.Interval(0.0, 1.0), ratiolab.Interval(2.5), ratiolab.Sequence(SMOOTH), s,
            _recorded(), ratiolab.Sequence(), s.sup(), ratiolab.Sequence(SMOOTH).inf(0.0, 1.0),
            ratiolab.tight_objective(4.0)]


@pytest.mark.parametrize("x", _objects(), ids=repr)
def test_pickle_and_copies_give_back_an_equal_object(x):
    for twin in (pickle.loads(pickle.dumps(x)), copy.copy(x), copy.deepcopy(x)):
        assert twin == x and type(twin) is type(x)


def test_a_copied_sequence_keeps_what_the_construction_recorded():
    s, r = _built(), _recorded()
    for copied in (lambda x: pickle.loads(pickle.dumps(x)), lambda x: x.copy(), copy.deepcopy):
        twin = copied(s)
        assert np.array_equal(twin.robustness_ranges, s.robustness_ranges)
        assert np.array_equal(twin.consistency_ranges, s.consistency_ranges)
        # The flags come along: the search on the sequence's own ranges uses them.
        assert same_bits(twin.consistency_on(method="search"), s.consistency_on(method="search"))
        assert (copied(r).robustness, copied(r).consistency) == (r.robustness, r.consistency)
    for original in (s, r):
        bare = original.copy_intervals()
        assert bare != original and bare == ratiolab.Sequence(original.intervals)
        assert len(bare.robustness_ranges) == 0 and bare.robustness is bare.consistency is None


def test_equality_is_by_value():
    a, b = ratiolab.Sequence(SMOOTH), ratiolab.Sequence(SMOOTH)
    assert a == b and a is not b
    assert a != ratiolab.Sequence(SMOOTH[:-1]) and a != SMOOTH and a != _built()
    # Values a construction recorded are part of the value.
    assert _recorded() != _recorded().copy_intervals()
    b.add_interval(ratiolab.Interval(3.0))
    assert a != b
    with pytest.raises(TypeError):
        hash(a)  # a sequence can change: not hashable
    i = ratiolab.Interval(0.0, 1.0)
    assert i == ratiolab.Interval(0.0, 1.0) and hash(i) == hash(ratiolab.Interval(0.0, 1.0))
    assert i != ratiolab.Interval(0.0, 2.0) and i != (0.0, 1.0)
    assert len({i, ratiolab.Interval(0.0, 1.0), ratiolab.Interval(1.0)}) == 2
    e = ratiolab.Sequence(SMOOTH).sup()
    assert e == tuple(e) and e[0] == e.value and e._replace(value=0.0) != e
    f = ratiolab.tight_objective(4.0)
    assert f == ratiolab.tight_objective(4.0) != ratiolab.tight_objective(4.0, 1e-5)
    assert hash(f) == hash(ratiolab.tight_objective(4.0))
    twin = pickle.loads(pickle.dumps(f))
    assert twin([1.2, 0.3, 0.8]) == f([1.2, 0.3, 0.8])


def test_a_copy_and_its_original_change_apart():
    s = ratiolab.Sequence(SMOOTH)
    before = s.sup()  # the profile is built: the copy shares it until one of them changes
    twin = s.copy()
    twin.add_interval(ratiolab.Interval(2.5, 3.0))
    twin.extend_right()
    assert len(s) == len(SMOOTH) and s.sup() == before
    assert len(twin) == len(SMOOTH) + 2 and twin.upper_bound == 3.0
    # A change is seen by the next evaluation: the profile is made again.
    s.add_interval(ratiolab.Interval(2.5, 3.0))
    assert s.upper_bound == 2.5 and s.sup() == s.sup(s.lower_bound, 2.5) != before
    assert s.ratio(2.5) == twin.ratio(2.5)


def test_a_sequence_is_its_intervals():
    s = ratiolab.Sequence(SMOOTH)
    assert list(s) == [ratiolab.Interval(a, b) for a, b in SMOOTH]
    assert s[0] == ratiolab.Interval(*SMOOTH[0]) and s[-1] == ratiolab.Interval(*SMOOTH[-1])
    assert np.array_equal(np.asarray(s), s.intervals) and np.asarray(s).shape == (5, 2)
    assert np.asarray(s, dtype=np.float32).dtype == np.float32
    assert ratiolab.Sequence(list(s)) == s == ratiolab.Sequence(np.asarray(s))


def test_what_a_sequence_does_not_hold_is_none():
    empty = ratiolab.Sequence()
    assert empty.lower_bound is None and empty.upper_bound is None
    # The model's start values (robustness 0, consistency 1000000) are no values.
    for s in (ratiolab.Sequence(SMOOTH), ratiolab.smooth_sequence(3.5, 0.1, 0.2)):
        assert s.robustness is None and s.consistency is None
    assert _recorded().consistency == pytest.approx(1.5294934715203379, rel=1e-12)


def test_multiprocessing_maps_over_sequences():
    sequences = [ratiolab.Sequence(SMOOTH), _built(), _recorded()]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        found = pool.map(operator.methodcaller("sup"), sequences)
        back = pool.map(copy.copy, sequences)
    assert found == [s.sup() for s in sequences]
    assert back == sequences


def test_strategy_text_reads_back_to_the_same_intervals(tmp_path):
    s = ratiolab.best_smooth_sequence(4.0)
    text = s.dumps()
    assert text.startswith("[ -2.15329236411035 - 0 ]\n")
    assert ratiolab.Sequence.loads(text) == s.copy_intervals()
    path = tmp_path / "smooth.txt"
    s.write(path)
    assert path.read_text() == text
    assert ratiolab.Sequence.read(path) == ratiolab.Sequence.read(str(path)) == s.copy_intervals()
    # The other forms of the format, and its comments.
    assert ratiolab.Sequence.loads("# two bids\n0 1\n2  # a point bid\n") == ratiolab.Sequence(
        [(0, 1), (2, 2)])


def test_files_that_cannot_be_read_raise_python_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        ratiolab.Sequence.read(tmp_path / "missing.txt")
    with pytest.raises(IsADirectoryError):
        ratiolab.Sequence.read(tmp_path)
    bad = tmp_path / "bad.txt"
    bad.write_text("0 1\n[ 2 - 1 ]\n")
    with pytest.raises(ratiolab.StrategyFileError, match=f"^{bad}:2: the lower end 2 is above"):
        ratiolab.Sequence.read(bad)
    with pytest.raises(FileNotFoundError):
        ratiolab.best_smooth_sequence(4.0).write(tmp_path / "no" / "such" / "dir.txt")
    # A number is no path: open() would take it for one of the process's
    # descriptors, read it and close it.
    for call in (lambda: ratiolab.Sequence.read(0), lambda: ratiolab.Sequence(SMOOTH).write(1)):
        with pytest.raises(TypeError):
            call()
