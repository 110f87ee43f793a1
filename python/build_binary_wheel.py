#!/usr/bin/env python3
"""Builds a wheel of the package that carries the device library, so that
`pip install FILE.whl` is all a user needs: the pure wheel that setuptools
builds (build_site_packages.py), with the library file added beside the
modules (where the package looks first) and tagged for the one platform the
library runs on. Offline: Debian's setuptools is all it needs.

usage: build_binary_wheel.py SOURCE_DIR WORK_DIR LIBRARY PLATFORM_TAG OUTPUT_DIR
  PLATFORM_TAG: win_amd64, win32, or manylinux_<glibc major>_<minor>_<machine>
  (the glibc the library was built against: it runs on that glibc or a later one).
Prints the wheel's path.
"""

import base64
import hashlib
import re
import sys
import zipfile
from pathlib import Path

from build_site_packages import build_pure_wheel

PLATFORM_TAGS = re.compile(r"^(win_amd64|win32|manylinux_[0-9]+_[0-9]+_(x86_64|i686|aarch64|armv7l))$")


def record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def binary_wheel(pure: Path, library: Path, platform: str, output: Path) -> Path:
    """Writes the binary wheel into OUTPUT from the pure wheel PURE; returns its path."""
    with zipfile.ZipFile(pure) as source:
        files = {name: source.read(name) for name in source.namelist()}
    dist_info = next(name.split("/")[0] for name in files if name.endswith(".dist-info/WHEEL"))
    record = f"{dist_info}/RECORD"
    files.pop(record)
    tag = f"py3-none-{platform}"
    wheel = files[f"{dist_info}/WHEEL"].decode()
    wheel = re.sub(r"(?m)^Root-Is-Purelib: .*$", "Root-Is-Purelib: false", wheel)
    wheel = re.sub(r"(?m)^Tag: .*\n", "", wheel).rstrip("\n") + f"\nTag: {tag}\n"
    files[f"{dist_info}/WHEEL"] = wheel.encode()
    files[f"pinvale/{library.name}"] = library.read_bytes()
    name_and_version = dist_info[: -len(".dist-info")]
    path = output / f"{name_and_version}-{tag}.whl"
    output.mkdir(parents=True, exist_ok=True)
    lines = [record_line(name, data) for name, data in files.items()] + [f"{record},,"]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in files.items():
            archive.writestr(name, data)
        archive.writestr(record, "\n".join(lines) + "\n")
    return path


def main(argv: list) -> int:
    if len(argv) != 6 or not PLATFORM_TAGS.match(argv[4]):
        print(__doc__, file=sys.stderr)
        return 2
    source, work = (Path(argument).resolve() for argument in argv[1:3])
    # Not resolved: a link named after the library's soname keeps that name.
    library = Path(argv[3]).absolute()
    try:
        pure = build_pure_wheel(source, work)
    except RuntimeError as error:
        print(error, file=sys.stderr)
        return 1
    print(binary_wheel(pure, library, argv[4], Path(argv[5]).resolve()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
