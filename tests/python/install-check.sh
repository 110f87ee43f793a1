#!/bin/sh
# Installs the package with pip, offline and without build isolation, into a
# fresh virtual environment (Debian's setuptools reached through
# --system-site-packages), then lists the devices with it from outside the
# source tree. usage: install-check.sh PYTHON PACKAGE_DIR WORK_DIR
set -eu
python=$1 package=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
"$python" -m venv --system-site-packages "$work/venv"
# pip builds in a copy, so the source tree gets no build/ or egg-info.
cp -r "$package" "$work/source"
"$work/venv/bin/pip" install --quiet --no-build-isolation --no-index "$work/source"
cd "$work"
"$work/venv/bin/python" -c "import pinvale; print(pinvale.list_devices())"
"$work/venv/bin/python" -c "import pinvale, pathlib; print(pathlib.Path(pinvale.__file__).parent.joinpath('py.typed').is_file())" | grep -qx True
# The metadata that pip and package indexes show: licence, homepage, summary.
"$work/venv/bin/python" -c "
from importlib.metadata import metadata
m = metadata('pinvale')
assert m['License'] == 'MIT', m['License']
assert any(url.startswith('Homepage, https://') for url in m.get_all('Project-URL')), m.get_all('Project-URL')
assert m['Summary'].startswith('Drive the Pinvale USB I/O device'), m['Summary']
"
"$work/venv/bin/python" -m pinvale list
