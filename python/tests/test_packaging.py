"""The package the Python way: pip wheel, pip install and an editable install in a venv.

The build backend is pointed at the build tree that ctest runs in, whose module
is already built, so nothing is compiled again here; a fresh `pip install .`
differs only in configuring and compiling that module first.
"""

import os
import pathlib
import subprocess
import sys
import zipfile

import pytest

import ratiolab

SOURCE = os.environ.get("RATIOLAB_SOURCE_DIR")
BUILD = os.environ.get("RATIOLAB_BUILD_DIR")
OFFLINE = {**os.environ, "PIP_NO_INDEX": "1", "PIP_DISABLE_PIP_VERSION_CHECK": "1", "PYTHONPATH": ""}

pytestmark = pytest.mark.skipif(not SOURCE or not BUILD, reason="run through ctest")


def _run(*command, cwd=None):
    done = subprocess.run(command, cwd=cwd, env=OFFLINE, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, f"{command}\n{done.stdout}\n{done.stderr}"
    return done.stdout


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    where = tmp_path_factory.mktemp("venv")
    _run(sys.executable, "-m", "venv", "--system-site-packages", str(where))
    return where / "bin" / "python"


def _version_from(python, cwd):
    return _run(str(python), "-c",
                "import importlib.metadata, ratiolab; "
                "print(ratiolab.__version__, importlib.metadata.version('ratiolab'), ratiolab.__file__)",
                cwd=cwd).split()


def test_a_wheel_installs_and_carries_the_projects_version(venv, tmp_path):
    _run(str(venv), "-m", "pip", "wheel", "--no-deps", "-w", str(tmp_path / "dist"),
         "--config-settings", f"build-dir={BUILD}", SOURCE)
    wheels = list((tmp_path / "dist").glob("ratiolab-*.whl"))
    assert len(wheels) == 1
    names = zipfile.ZipFile(wheels[0]).namelist()
    assert {"ratiolab/__init__.py", "ratiolab/__init__.pyi", "ratiolab/py.typed"} <= set(names)
    assert any(n.startswith("ratiolab/_ratiolab") and n.endswith(".so") for n in names)

    _run(str(venv), "-m", "pip", "install", "--no-deps", str(wheels[0]))
    try:
        version, metadata_version, location = _version_from(venv, tmp_path)
        assert version == metadata_version == ratiolab.__version__
        assert "site-packages" in location
        assert "ratiolab" in _run(str(venv), "-m", "pip", "list")
    finally:
        _run(str(venv), "-m", "pip", "uninstall", "-y", "ratiolab")


def test_pip_install_of_the_source_tree_and_an_editable_install(venv, tmp_path):
    settings = ("--config-settings", f"build-dir={BUILD}")
    _run(str(venv), "-m", "pip", "install", "--no-deps", *settings, SOURCE)
    try:
        assert _version_from(venv, tmp_path)[0] == ratiolab.__version__
    finally:
        _run(str(venv), "-m", "pip", "uninstall", "-y", "ratiolab")

    _run(str(venv), "-m", "pip", "install", "--no-deps", "-e", SOURCE, *settings)
    try:
        location = pathlib.Path(_version_from(venv, tmp_path)[2]).resolve()
        # The package's Python files are the sources themselves.
        assert location == (pathlib.Path(SOURCE) / "python" / "ratiolab" / "__init__.py").resolve()
    finally:
        _run(str(venv), "-m", "pip", "uninstall", "-y", "ratiolab")
