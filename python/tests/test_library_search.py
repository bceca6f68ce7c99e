"""Where the package looks for the library: a library planted anywhere else is never loaded.

Each row plants a library whose constructor leaves a marker file, in a copy
of the package laid out as a checkout inside the test's folder, and imports
the package from there with no TANDOR_LIBRARY.
"""

import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path
from typing import Dict

import pytest

from conftest import SOURCE

PLANT = r"""
#include <stdio.h>
__attribute__((constructor)) static void planted(void) {
    FILE *marker = fopen(MARKER, "w");
    if (marker) fclose(marker);
}
"""
MULTIARCH = sysconfig.get_config_var("MULTIARCH") or "x86_64-linux-gnu"
NAME = "libTandor.so.1"


def lay_out(root: Path) -> Dict[str, Path]:
    """A checkout of the package below root/parent, and the places around it."""
    checkout = root / "parent" / "checkout"
    shutil.copytree(SOURCE / "python" / "tandor", checkout / "python" / "tandor",
                    ignore=shutil.ignore_patterns("__pycache__", "*.so*"))
    shutil.copy(SOURCE / "python" / "pyproject.toml", checkout / "python")
    (checkout / "library" / "include").mkdir(parents=True)
    shutil.copy(SOURCE / "library" / "include" / "tandor.h", checkout / "library" / "include")
    (root / "work").mkdir()
    return {"root": root, "parent": root / "parent", "checkout": checkout, "work": root / "work"}


@pytest.mark.skipif(sys.platform != "linux", reason="the search for libTandor.so.1")
@pytest.mark.parametrize(
    "place, loaded",
    [
        # Refused: folders around the package and the working folder.
        ("{parent}/" + NAME, False),
        ("{parent}/" + MULTIARCH + "/" + NAME, False),
        ("{parent}/lib/" + NAME, False),
        ("{checkout}/" + NAME, False),
        ("{checkout}/python/" + NAME, False),
        ("{checkout}/lib/" + MULTIARCH + "/" + NAME, False),
        ("{work}/" + NAME, False),
        ("{work}/build/lib/" + NAME, False),
        ("{parent}/build/lib/" + NAME, False),
        # Taken: the package's own folder, its checkout's build tree.
        ("{checkout}/python/tandor/" + NAME, True),
        ("{checkout}/build/lib/" + NAME, True),
    ],
)
def test_the_library_is_taken_only_where_its_user_put_it(tmp_path: Path, place: str, loaded: bool) -> None:
    folders = lay_out(tmp_path)
    planted = Path(place.format(**folders))
    planted.parent.mkdir(parents=True, exist_ok=True)
    marker = tmp_path / "constructor-ran"
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler to build the planted library")
    source = tmp_path / "plant.c"
    source.write_text(PLANT)
    subprocess.run([compiler, "-shared", "-fPIC", f'-DMARKER="{marker}"', str(source), "-o", str(planted)],
                   check=True, timeout=120)

    env = {k: v for k, v in os.environ.items() if k not in ("TANDOR_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    env["PYTHONPATH"] = str(folders["checkout"] / "python")
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    program = "import tandor._native as n\ntry:\n n.library()\nexcept tandor.LibraryNotFound as e:\n print(e)"
    done = subprocess.run([sys.executable, "-c", "import tandor\n" + program], cwd=folders["work"],
                          capture_output=True, text=True, env=env, timeout=60)
    assert done.returncode == 0, done.stderr
    assert marker.exists() == loaded, done.stdout
    # Not the Tandor library, so the search goes on and fails, naming it.
    assert (str(planted) + ": not the Tandor library" in done.stdout) == loaded, done.stdout
