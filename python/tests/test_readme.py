"""The README's Python session runs as written, and prints what its comments say."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

import ratiolab

SOURCE = os.environ.get("RATIOLAB_SOURCE_DIR")

pytestmark = pytest.mark.skipif(not SOURCE, reason="run through ctest")


def _session():
    text = (pathlib.Path(SOURCE) / "README.md").read_text()
    python_part = text.split("\n## Python\n", 1)[1]
    return re.search(r"```python\n(.*?)```", python_part, re.S).group(1)


def _promised(line):
    """What a print line's comment says it prints (its text up to "..."), or None."""
    if not line.startswith("print(") or "#" not in line:
        return None
    comment = line.split("#", 1)[1].strip()
    said = comment.rsplit(": ", 1)[-1].split("...", 1)[0]
    return said if re.search(r"\d", said) else None


def test_the_readme_session_runs_and_prints_what_it_says(tmp_path):
    session = _session()
    done = subprocess.run([sys.executable, "-c", session], cwd=tmp_path, capture_output=True,
                          text=True, timeout=300, env={**os.environ, "MPLBACKEND": "Agg"})
    assert done.returncode == 0, done.stderr
    printed = done.stdout.splitlines()
    prints = [line for line in session.splitlines() if line.startswith("print(")]
    assert len(printed) >= len(prints)
    for line, out in zip(prints, printed):
        said = _promised(line)
        if said is not None:
            assert out.startswith(said), (line, out)
    assert (tmp_path / "python-session.png").stat().st_size > 0
    assert ratiolab.Sequence.read(tmp_path / "smooth.txt") == \
        ratiolab.best_smooth_sequence(3.5).copy_intervals()
