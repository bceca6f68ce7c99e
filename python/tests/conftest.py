"""Fixtures: the simulated controller on a pseudo-terminal, started and stopped per test.

Environment: TANDOR_LIBRARY (the library under test), TANDOR_SIMULATOR
(controller-sim), for the wording check TANDORCTL, and for the TLS ports
TANDOR_SER2NET (tests/net's tandor_ser2net); each defaults to the build
tree's copy in ../build.
"""

import os
import sys
import tempfile
from pathlib import Path
from typing import Callable, Iterator, List

import pytest

from simulator import Simulator

SOURCE = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "python"))


def _tool(variable: str, default: str) -> str:
    return os.environ.get(variable) or str(SOURCE / "build" / default)


os.environ.setdefault("TANDOR_LIBRARY", _tool("TANDOR_LIBRARY", "lib/libTandor.so.1"))
SIMULATOR = _tool("TANDOR_SIMULATOR", "bin/controller-sim")
TANDORCTL = _tool("TANDORCTL", "bin/tandorctl")
SERVE_SER2NET = _tool("TANDOR_SER2NET", "bin/tandor_ser2net")


@pytest.fixture
def start_simulator() -> Iterator[Callable[..., Simulator]]:
    """start_simulator(*options) -> a running Simulator, stopped after the test."""
    started: List[Simulator] = []
    with tempfile.TemporaryDirectory(prefix="tandor-py-") as folder:

        def start(*options: str) -> Simulator:
            simulator = Simulator(SIMULATOR, Path(folder) / f"wire-{len(started)}.log", list(options))
            started.append(simulator)
            return simulator

        try:
            yield start
        finally:
            for simulator in started:
                simulator.stop()


@pytest.fixture
def simulator(start_simulator: Callable[..., Simulator]) -> Simulator:
    """A controller-sim with no faults."""
    return start_simulator()
