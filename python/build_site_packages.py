#!/usr/bin/env python3
"""Builds the package's wheel with setuptools, offline, and unpacks it into a
folder: the modules and their .dist-info metadata as an installer puts them
into site-packages, ready for `cmake --install` to copy. The build runs in a
copy, so the source tree gets no build/ or egg-info.

usage: build_site_packages.py SOURCE_DIR WORK_DIR OUTPUT_DIR
"""

import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

BUILD = "from setuptools import build_meta; print(build_meta.build_wheel({!r}))"


def build_pure_wheel(source: Path, work: Path) -> Path:
    """Builds the pure-Python wheel from a copy of SOURCE in WORK; returns its
    path. Raises RuntimeError with setuptools' output when the build fails."""
    shutil.rmtree(work, ignore_errors=True)
    copy = work / "source"
    copy.mkdir(parents=True)
    shutil.copy2(source / "pyproject.toml", copy)
    shutil.copy2(source / "README.md", copy)
    shutil.copytree(source / "pinvale", copy / "pinvale", ignore=shutil.ignore_patterns("__pycache__"))
    dist = work / "dist"
    build = subprocess.run([sys.executable, "-c", BUILD.format(str(dist))], cwd=copy,
                           capture_output=True, text=True)
    if build.returncode != 0:
        raise RuntimeError(build.stdout + build.stderr)
    return dist / build.stdout.split()[-1]


def main(argv: list) -> int:
    source, work, output = (Path(argument).resolve() for argument in argv[1:4])
    try:
        wheel = build_pure_wheel(source, work)
    except RuntimeError as error:
        print(error, file=sys.stderr)
        return 1
    shutil.rmtree(output, ignore_errors=True)
    with zipfile.ZipFile(wheel) as archive:
        archive.extractall(output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
