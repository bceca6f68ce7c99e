"""controller-sim on a pseudo-terminal, for the package's tests and for tests/e2e's ctypes client."""

import os
import signal
import subprocess
import time
from pathlib import Path
from typing import Sequence


class Simulator:
    """controller-sim in its own process group, with its wire log in a scratch folder."""

    def __init__(self, program: str, log: Path, options: Sequence[str]) -> None:
        self.log = log
        # A sanitizer runtime preloaded into python is not the simulator's own.
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        self.process = subprocess.Popen(
            [program, "--log", str(self.log), *options],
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
