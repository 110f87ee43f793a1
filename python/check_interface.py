#!/usr/bin/env python3
"""Build-time check that the Python package agrees with the C interface:
every numeric constant of pinvale.h has the same value in pinvale/_constants.py
(and no other is there), and the package's version and homepage are the
project's.

usage: check_interface.py PINVALE_H PACKAGE_DIR PROJECT_VERSION PROJECT_HOMEPAGE
"""

import ast
import re
import sys
from pathlib import Path

DEFINE = re.compile(r"^\s*#define\s+PINVALE_(\w+)\s+(-?(?:0x[0-9A-Fa-f]+|\d+))\s*(?:/\*.*)?$", re.M)
ENUMERATOR = re.compile(r"^\s*PINVALE_(\w+)\s*=\s*(-?(?:0x[0-9A-Fa-f]+|\d+))\s*,?", re.M)


def header_constants(header: str) -> dict:
    found = {}
    for pattern in (DEFINE, ENUMERATOR):
        for name, value in pattern.findall(header):
            found[name] = int(value, 0)
    return found


def module_assignments(path: Path) -> dict:
    values = {}
    for node in ast.parse(path.read_text()).body:
        if isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Name):
            values[node.targets[0].id] = ast.literal_eval(node.value)
    return values


HOMEPAGE = re.compile(r'^Homepage = "([^"]*)"$', re.M)


def main(argv: list) -> int:
    header_path, package, project_version, homepage = Path(argv[1]), Path(argv[2]), argv[3], argv[4]
    problems = []
    in_c = header_constants(header_path.read_text())
    in_python = module_assignments(package / "_constants.py")
    for name in sorted(set(in_c) | set(in_python)):
        if in_c.get(name) != in_python.get(name):
            problems.append(f"PINVALE_{name}: {in_c.get(name)} in {header_path.name}, "
                            f"{in_python.get(name)} in _constants.py")
    version = module_assignments(package / "_version.py").get("__version__")
    if version != project_version:
        problems.append(f"_version.py says {version!r}, the project is {project_version!r}")
    listed = HOMEPAGE.findall((package.parent / "pyproject.toml").read_text())
    if listed != [homepage]:
        problems.append(f"pyproject.toml's Homepage is {listed}, the project's is {homepage!r}")
    for problem in problems:
        print(f"{package}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
