"""Build backend of the ratiolab Python package (PEP 517 and PEP 660).

`pip install .`, `pip wheel .` and `pip install -e .` call the hooks below.
They build the native module `_ratiolab` alone with the project's CMake (no
tests, benchmarks or program) and pack it with the pure-Python files into a
wheel. The backend needs nothing but the standard library, so pip's isolated
build environment has nothing to download: the build works offline, with the
compiler, CMake, pybind11 and numpy of the machine (scripts/install-deps.sh).

Settings (`pip ... --config-settings KEY=VALUE`):
  build-dir   the CMake build directory (default: build/python under the source);
              a directory that is already configured is built as it is, not
              configured again, so a developer's build tree can be packed;
  jobs        parallel compile jobs (default: the number of processors).
"""

import base64
import csv
import hashlib
import io
import os
import pathlib
import re
import subprocess
import sys
import sysconfig
import tarfile
import tomllib
import zipfile

SOURCE = pathlib.Path(__file__).resolve().parents[2]
PACKAGE_FILES = ("__init__.py", "__init__.pyi", "py.typed")


def project_version():
    """The project's one version: project(ratiolab VERSION x.y.z) in CMakeLists.txt."""
    text = (SOURCE / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*ratiolab\s+VERSION\s+([0-9][0-9.]*)", text)
    if not match:
        raise RuntimeError("no project(ratiolab VERSION ...) in CMakeLists.txt")
    return match.group(1)


def metadata_text():
    """Core metadata from pyproject.toml's [project] table and the project's version."""
    project = tomllib.loads((SOURCE / "pyproject.toml").read_text())["project"]
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project_version()}",
        f"Summary: {project['description']}",
        f"Requires-Python: {project['requires-python']}",
    ]
    lines += [f"Requires-Dist: {d}" for d in project.get("dependencies", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    return "".join(line + "\n" for line in lines)


def wheel_tag():
    interpreter = f"cp{sys.version_info.major}{sys.version_info.minor}"
    abi = interpreter + getattr(sys, "abiflags", "")
    platform = re.sub(r"[^\w]", "_", sysconfig.get_platform())
    return f"{interpreter}-{abi}-{platform}"


def dist_info_name():
    return f"ratiolab-{project_version()}.dist-info"


def _setting(config_settings, key, default):
    value = (config_settings or {}).get(key)
    return default if value in (None, "") else value


def build_module(config_settings):
    """Configures (unless already configured) and builds _ratiolab; returns its path."""
    build_dir = pathlib.Path(_setting(config_settings, "build-dir", SOURCE / "build" / "python")).resolve()
    jobs = str(_setting(config_settings, "jobs", os.cpu_count() or 1))
    if not (build_dir / "CMakeCache.txt").exists():
        command = [
            "cmake", "-S", str(SOURCE), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DRATIOLAB_PYTHON=ON",
            "-DRATIOLAB_BUILD_TESTS=OFF",
            "-DRATIOLAB_BUILD_BENCH=OFF",
            "-DRATIOLAB_BUILD_PROGRAM=OFF",
            "-DRATIOLAB_INSTALL=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        subprocess.run(command, check=True, stdout=sys.stderr)
    subprocess.run(["cmake", "--build", str(build_dir), "--target", "_ratiolab", "-j", jobs],
                   check=True, stdout=sys.stderr)
    built = sorted(build_dir.glob("python/ratiolab/_ratiolab*.so"))
    if not built:
        raise RuntimeError(f"the build in {build_dir} made no _ratiolab module")
    return built[-1]


class _Wheel:
    """A wheel being written: files, then the dist-info with its RECORD."""

    def __init__(self, path):
        self.path = path
        self.zip = zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED)
        self.records = []

    def add(self, name, data):
        if isinstance(data, str):
            data = data.encode()
        info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
        info.external_attr = (0o755 if name.endswith(".so") else 0o644) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        self.zip.writestr(info, data)
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        self.records.append((name, f"sha256={digest}", str(len(data))))

    def close(self):
        info = dist_info_name()
        self.add(f"{info}/METADATA", metadata_text())
        self.add(f"{info}/WHEEL", "Wheel-Version: 1.0\nGenerator: ratiolab_build\n"
                 f"Root-Is-Purelib: false\nTag: {wheel_tag()}\n")
        self.add(f"{info}/top_level.txt", "ratiolab\n")
        record = io.StringIO()
        writer = csv.writer(record, lineterminator="\n")
        writer.writerows(self.records)
        writer.writerow((f"{info}/RECORD", "", ""))
        self.zip.writestr(zipfile.ZipInfo(f"{info}/RECORD", date_time=(2020, 1, 1, 0, 0, 0)),
                          record.getvalue())
        self.zip.close()


def _wheel_name():
    return f"ratiolab-{project_version()}-{wheel_tag()}.whl"


# PEP 517 hooks.

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    target = pathlib.Path(metadata_directory) / dist_info_name()
    target.mkdir(parents=True, exist_ok=True)
    (target / "METADATA").write_text(metadata_text())
    return target.name


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    module = build_module(config_settings)
    wheel = _Wheel(pathlib.Path(wheel_directory) / _wheel_name())
    for name in PACKAGE_FILES:
        wheel.add(f"ratiolab/{name}", (SOURCE / "python" / "ratiolab" / name).read_bytes())
    wheel.add(f"ratiolab/{module.name}", module.read_bytes())
    wheel.close()
    return wheel.path.name


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # A .pth file puts the build tree's package on the path: its Python files
    # are links to the sources, so edits show at once, and a rebuild
    # (pip install -e . again, or cmake --build) refreshes the native module.
    module = build_module(config_settings)
    wheel = _Wheel(pathlib.Path(wheel_directory) / _wheel_name())
    wheel.add("ratiolab_editable.pth", str(module.parent.parent) + "\n")
    wheel.close()
    return wheel.path.name


def build_sdist(sdist_directory, config_settings=None):
    """The tracked sources (no build trees, no caches) with PKG-INFO."""
    name = f"ratiolab-{project_version()}"
    path = pathlib.Path(sdist_directory) / f"{name}.tar.gz"
    skipped_dirs = {".git", "build", "__pycache__", ".pytest_cache"}
    with tarfile.open(path, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for root, dirs, files in os.walk(SOURCE):
            dirs[:] = sorted(d for d in dirs if d not in skipped_dirs)
            for file in sorted(files):
                full = pathlib.Path(root) / file
                relative = full.relative_to(SOURCE)
                if full.name.endswith((".so", ".pyc")):
                    continue
                archive.add(full, arcname=f"{name}/{relative}", recursive=False)
        data = metadata_text().encode()
        info = tarfile.TarInfo(f"{name}/PKG-INFO")
        info.size = len(data)
        archive.addfile(info, io.BytesIO(data))
    return path.name
