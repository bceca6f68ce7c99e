"""The wheel's build: the version is the project's, written once, in CMakeLists.txt.

TANDOR_VERSION names it where the build runs from a copy of python/ (as
scripts/package does); otherwise it is read from the checkout's
CMakeLists.txt. The build's scratch files (tandor.egg-info) go into build/
with the rest of it, not beside the sources.
"""

import os
import re
from pathlib import Path

from setuptools import setup


def project_version() -> str:
    named = os.environ.get("TANDOR_VERSION")
    if named:
        return named
    cmake = Path(__file__).resolve().parent.parent / "CMakeLists.txt"
    found = re.search(r"project\(Tandor VERSION ([0-9.]+)", cmake.read_text()) if cmake.is_file() else None
    if found is None:
        raise SystemExit(f"no project version: set TANDOR_VERSION, or build in the checkout ({cmake} not found)")
    return found.group(1)


os.makedirs("build", exist_ok=True)
setup(version=project_version(), options={"egg_info": {"egg_base": "build"}})
