"""Fixtures: the simulated controller on a pseudo-terminal, started and stopped per test.

Environment: TANDOR_LIBRARY (the library under test), TANDOR_SIMULATOR
(controller-sim) and, for the wording check, TANDORCTL; each defaults to the
build tree's copy in ../build.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable, Iterator, List

import pytest

SOURCE = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "python"))


def _tool(variable: str, default: str) -> str:
    return os.environ.get(variable) or str(SOURCE / "build" / default)


os.environ.setdefault("TANDOR_LIBRARY", _tool("TANDOR_LIBRARY", "lib/libTandor.so.1"))
SIMULATOR = _tool("TANDOR_SIMULATOR", "bin/controller-sim")
TANDORCTL = _tool("TANDORCTL", "bin/tandorctl")


class Simulator:
    """controller-sim in its own process group, with its wire log in a scratch folder."""

    def __init__(self, log: Path, options: List[str]) -> None:
        self.log = log
        # A sanitizer runtime preloaded into python is not the simulator's own.
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        self.process = subprocess.Popen(
            [SIMULATOR, "--log", str(self.log), *options],
            stdout=subprocess.PIPE,
            start_new_session=True,
            env=env,
        )
        assert self.process.stdout is not None
        self.port = self.process.stdout.readline().decode().strip()
        if not self.port:
            self.stop()
            raise RuntimeError("controller-sim printed no device path")

    def wire_log(self) -> str:
        return self.log.read_text() if self.log.exists() else ""

    def wait_for_log(self, needle: str, timeout: float = 5.0) -> bool:
        deadline = time.monotonic() + timeout
        while needle not in self.wire_log():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.005)
        return True

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=3)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        if self.process.stdout is not None:
            self.process.stdout.close()


@pytest.fixture
def start_simulator() -> Iterator[Callable[..., Simulator]]:
    """start_simulator(*options) -> a running Simulator, stopped after the test."""
    started: List[Simulator] = []
    with tempfile.TemporaryDirectory(prefix="tandor-py-") as folder:

        def start(*options: str) -> Simulator:
            simulator = Simulator(Path(folder) / f"wire-{len(started)}.log", list(options))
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
