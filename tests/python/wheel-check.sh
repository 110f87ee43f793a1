#!/bin/sh
# The Linux wheel: built with the shared library beside the modules and
# tagged for the newest glibc version the library's symbols need, its
# contents and metadata checked, installed offline with pip into a fresh
# virtual environment (without the system's site-packages) and run from
# there: without PINVALE_LIBRARY the package loads the wheel's library; over
# the simulated library (PINVALE_LIBRARY) python -m pinvale lists its device.
# usage: wheel-check.sh PYTHON PACKAGE_DIR LIBRARY SIMULATED_LIBRARY WORK_DIR
set -eu
python=$1 package=$2 library=$3 simulated=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
fail() { echo "wheel-check: $*" >&2; exit 1; }

glibc=$(objdump -T "$library" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -t. -k1,1n -k2,2n | tail -n 1)
[ -n "$glibc" ] || fail "$library needs no glibc symbol version"
tag="manylinux_$(echo "$glibc" | cut -d. -f1)_$(echo "$glibc" | cut -d. -f2)_$(uname -m)"
wheel=$("$python" "$package/build_binary_wheel.py" "$package" "$work/build" "$library" "$tag" "$work/dist")
version=$(PYTHONPATH=$package "$python" -c 'from pinvale._version import __version__; print(__version__)')
[ "$(basename "$wheel")" = "pinvale-$version-py3-none-$tag.whl" ] || fail "the wheel is named $(basename "$wheel")"

# One member of the wheel (a zip archive), or its list of members.
member() { "$python" -c 'import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())' "$wheel" "$1"; }
"$python" -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$wheel" >"$work/contents"
for file in "pinvale/$(basename "$library")" pinvale/__init__.py pinvale/__main__.py pinvale/_library.py \
    pinvale/py.typed "pinvale-$version.dist-info/METADATA" "pinvale-$version.dist-info/RECORD"; do
  grep -qx "$file" "$work/contents" || fail "the wheel has no $file"
done
member "pinvale-$version.dist-info/WHEEL" >"$work/WHEEL"
grep -qx "Tag: py3-none-$tag" "$work/WHEEL" || fail "WHEEL: $(cat "$work/WHEEL")"
grep -qx "Root-Is-Purelib: false" "$work/WHEEL" || fail "WHEEL: $(cat "$work/WHEEL")"
member "pinvale-$version.dist-info/METADATA" >"$work/METADATA"
grep -qx "Name: pinvale" "$work/METADATA" || fail "METADATA has no Name: pinvale"
grep -qx "Version: $version" "$work/METADATA" || fail "METADATA has no Version: $version"

"$python" -m venv "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index "$wheel"
cd "$work"
env -u PINVALE_LIBRARY "$work/venv/bin/python" -c "
import os, pinvale
from pinvale import _library
loaded = _library.library()._name
assert os.path.dirname(loaded) == os.path.dirname(pinvale.__file__), loaded
assert pinvale.library_version() == '$version', pinvale.library_version()
print('loaded', os.path.basename(loaded), 'from the wheel')
"
PINVALE_LIBRARY=$simulated PINVALE_SIM_DEVICES=id=7,version=3 "$work/venv/bin/python" -m pinvale list
