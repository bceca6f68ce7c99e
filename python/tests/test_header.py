"""The binding against tandor.h: the same constants, and a declaration for every export."""

import re

from tandor import _native as native

from conftest import SOURCE

HEADER = (SOURCE / "library" / "include" / "tandor.h").read_text()


def test_every_constant_is_the_headers() -> None:
    defined = {name: int(value) for name, value in re.findall(r"^#define (TD_\w+) \(?(-?\d+)\)?", HEADER, re.M)}
    ours = {name: value for name, value in vars(native).items() if name.startswith("TD_") and isinstance(value, int)}
    assert ours, "no constants in _native"
    assert {name: defined.get(name) for name in ours} == ours
    words = re.search(r"#define TD_AT_STATUS_WORDS\s*\\\s*\{([^}]*)\}", HEADER)
    assert words is not None
    assert tuple(re.findall(r'"([^"]*)"', words.group(1))) == native.TD_AT_STATUS_WORDS


def test_every_export_is_declared_and_typed() -> None:
    exports = set(re.findall(r"TANDOR_API int TANDOR_CALL (\w+)\(", HEADER))
    assert exports
    assert set(native._SIGNATURES) == exports
    typed = {name for name in vars(native.Library) if not name.startswith("_")}
    assert typed == exports


def test_the_version_is_the_projects() -> None:
    import tandor

    project = re.search(r"project\(Tandor VERSION ([0-9.]+)", (SOURCE / "CMakeLists.txt").read_text())
    assert project is not None
    assert tandor.__version__ == project.group(1)
