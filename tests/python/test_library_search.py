"""Where the package looks for MorvikPinvale.dll on Windows, run here with
stand-ins for the registry, os.add_dll_directory and the DLL loader: the
search order, the installer's registry record, and the error that lists
where it looked."""

import os

import pytest

from pinvale import _library
from pinvale._library import (INSTALLER_KEY, LIBRARY_VARIABLE, LINUX_NAME, WINDOWS_NAME, linux_library,
                              load_windows, recorded_installations)


class Registry:
    """winreg's interface over a dictionary {(root, key): (value, kind)};
    the constants are winreg's values."""

    HKEY_CURRENT_USER = 0x80000001
    HKEY_LOCAL_MACHINE = 0x80000002
    KEY_READ = 0x20019
    KEY_WOW64_64KEY = 0x0100
    KEY_WOW64_32KEY = 0x0200
    REG_SZ = 1
    REG_EXPAND_SZ = 2
    REG_DWORD = 4

    def __init__(self, values):
        self.values = values
        self.opened = []

    class _Key:
        def __init__(self, entry):
            self.entry = entry

        def __enter__(self):
            return self

        def __exit__(self, *exc):
            return False

    def OpenKey(self, root, key, reserved, access):
        self.opened.append((root, key, access))
        if (root, key) not in self.values:
            raise FileNotFoundError(2, "The system cannot find the file specified")
        return self._Key(self.values[(root, key)])

    def QueryValueEx(self, key, name):
        assert name == "", "the installer records its folder as the key's default value"
        return key.entry


class Loader:
    """Records what would be loaded; fails like ctypes for a file that is not there."""

    def __init__(self):
        self.loaded = []
        self.dll_directories = []

    def add_dll_directory(self, folder):
        self.dll_directories.append(folder)
        return object()

    def __call__(self, path):
        if os.path.dirname(path) and not os.path.isfile(path):
            raise OSError(f"[WinError 126] The specified module could not be found: {path}")
        if not os.path.dirname(path):
            raise OSError(f"Could not find module '{path}' (or one of its dependencies)")
        self.loaded.append(path)
        return "library"


@pytest.fixture
def tree(tmp_path):
    """An unpacked archive (python/pinvale, bin) and two installed folders,
    none of them holding the DLL yet."""
    folders = {
        "package": tmp_path / "archive" / "python" / "pinvale",
        "tree": tmp_path / "archive" / "bin",
        "user": tmp_path / "user-install" / "bin",
        "machine": tmp_path / "machine-install" / "bin",
        "variable": tmp_path / "elsewhere",
    }
    for folder in folders.values():
        folder.mkdir(parents=True)
    return folders


def registry_for(tree, entries):
    values = {}
    for root_name, kind in entries:
        root = Registry.HKEY_CURRENT_USER if root_name == "user" else Registry.HKEY_LOCAL_MACHINE
        values[(root, INSTALLER_KEY)] = (str(tree[root_name].parent), kind)
    return Registry(values)


# (where DLLs are, registry entries, PINVALE_LIBRARY set, which DLL is loaded)
CASES = [
    (["package", "tree", "user", "machine"], [("user", 1), ("machine", 1)], False, "package"),
    (["tree", "user", "machine"], [("user", 1), ("machine", 1)], False, "tree"),
    (["user", "machine"], [("user", 1), ("machine", 1)], False, "user"),
    (["machine"], [("user", 1), ("machine", 1)], False, "machine"),
    (["user", "machine"], [("machine", 1)], False, "machine"),
    (["machine"], [("machine", Registry.REG_EXPAND_SZ)], False, "machine"),
    (["package", "variable"], [], True, "variable"),
]


@pytest.mark.parametrize("present, entries, variable, expected", CASES)
def test_the_first_dll_in_search_order_is_loaded_from_its_folder(tree, present, entries, variable, expected):
    for name in present:
        (tree[name] / WINDOWS_NAME).write_bytes(b"MZ")
    environ = {LIBRARY_VARIABLE: str(tree["variable"] / WINDOWS_NAME)} if variable else {}
    loader = Loader()
    result = load_windows(environ, str(tree["package"]), registry_for(tree, entries),
                          loader.add_dll_directory, loader)
    assert result == "library"
    assert loader.loaded == [str(tree[expected] / WINDOWS_NAME)]
    assert loader.dll_directories == [str(tree[expected])]


@pytest.mark.parametrize("bits, view, other", [
    (64, Registry.KEY_WOW64_64KEY, Registry.KEY_WOW64_32KEY),
    (32, Registry.KEY_WOW64_32KEY, Registry.KEY_WOW64_64KEY),
])
def test_the_installer_record_is_read_in_the_view_of_the_interpreters_width(tree, bits, view, other):
    registry = registry_for(tree, [("machine", 1)])
    assert recorded_installations(registry, bits) == [str(tree["machine"].parent)]
    assert [access & (view | other) for _, _, access in registry.opened] == [view, view]


def test_the_installer_record_is_read_from_both_roots_in_the_64_bit_view(tree):
    registry = registry_for(tree, [])
    load_windows({}, str(tree["package"]), registry, Loader().add_dll_directory, lambda path: "library")
    assert [(root, key) for root, key, _ in registry.opened] == [
        (Registry.HKEY_CURRENT_USER, r"Software\Morvik\Pinvale"),
        (Registry.HKEY_LOCAL_MACHINE, r"Software\Morvik\Pinvale"),
    ]
    for _, _, access in registry.opened:
        assert access & Registry.KEY_WOW64_64KEY and access & Registry.KEY_READ == Registry.KEY_READ


def test_a_record_of_another_type_or_an_empty_one_is_passed_over(tree):
    (tree["machine"] / WINDOWS_NAME).write_bytes(b"MZ")
    registry = Registry({
        (Registry.HKEY_CURRENT_USER, INSTALLER_KEY): (7, Registry.REG_DWORD),
        (Registry.HKEY_LOCAL_MACHINE, INSTALLER_KEY): ("", Registry.REG_SZ),
    })
    loader = Loader()
    with pytest.raises(OSError):
        load_windows({}, str(tree["package"]), registry, loader.add_dll_directory, loader)
    assert loader.dll_directories == []


def test_without_a_dll_anywhere_the_error_names_every_folder_searched(tree):
    loader = Loader()
    with pytest.raises(OSError) as raised:
        load_windows({}, str(tree["package"]), registry_for(tree, [("user", 1), ("machine", 1)]),
                     loader.add_dll_directory, loader)
    message = str(raised.value)
    assert f"'{WINDOWS_NAME}'" in message  # Windows' own search was tried last
    for name in ("package", "tree", "user", "machine"):
        assert str(tree[name]) in message
    assert LIBRARY_VARIABLE in message
    assert loader.dll_directories == []


def test_a_variable_naming_a_missing_file_fails_with_that_name(tree):
    missing = str(tree["variable"] / "Other.dll")
    loader = Loader()
    with pytest.raises(OSError, match="Other.dll"):
        load_windows({LIBRARY_VARIABLE: missing}, str(tree["package"]), registry_for(tree, []),
                     loader.add_dll_directory, loader)
    assert loader.dll_directories == [str(tree["variable"])]


def test_linux_keeps_loading_the_installed_library_or_the_variable(monkeypatch):
    seen = []

    def cdll(name):
        seen.append(name)
        raise OSError("not here")

    monkeypatch.setattr(_library.sys, "platform", "linux")
    monkeypatch.setattr(_library.ctypes, "CDLL", cdll)
    for environment, expected in (({}, "libMorvikPinvale.so.1"), ({LIBRARY_VARIABLE: "/x/libSim.so"}, "/x/libSim.so")):
        monkeypatch.delenv(LIBRARY_VARIABLE, raising=False)
        for key, value in environment.items():
            monkeypatch.setenv(key, value)
        with pytest.raises(OSError, match="cannot load"):
            _library._load_library()
    assert seen == ["libMorvikPinvale.so.1", "/x/libSim.so"]


# (library beside the package, PINVALE_LIBRARY set, what is loaded)
@pytest.mark.parametrize("beside, variable, expected", [
    (True, False, "beside"),
    (False, False, "by name"),
    (True, True, "variable"),
])
def test_linux_loads_the_named_file_then_the_wheels_then_the_installed_one(tmp_path, beside, variable, expected):
    package = tmp_path / "pinvale"
    package.mkdir()
    if beside:
        (package / LINUX_NAME).write_bytes(b"\x7fELF")
    environ = {LIBRARY_VARIABLE: "/opt/other/libMorvikPinvaleSim.so.1"} if variable else {}
    loaded = {"beside": str(package / LINUX_NAME), "by name": LINUX_NAME,
              "variable": "/opt/other/libMorvikPinvaleSim.so.1"}[expected]
    assert linux_library(environ, str(package)) == loaded
