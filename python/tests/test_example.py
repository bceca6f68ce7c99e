"""examples/provision.py against controller-sim: its line and exit status per case."""

import os
import re
import subprocess
import sys
from typing import Callable, List

import pytest

from conftest import SOURCE
from simulator import Simulator

EXAMPLE = SOURCE / "examples" / "provision.py"


@pytest.mark.parametrize(
    "faults, arguments, status, line",
    [
        ([], ["--dist", "5", "--lot", "600", "--lux", "1500", "--save"], 0, "OK (dist 5, lot 600, lux 1500, saved)"),
        ([], ["--lux", "0"], 0, "OK (lux 0)"),
        (["--misstore", "lot=601"], ["--dist", "5", "--lot", "600", "--save"], 6,
         "FAILED (lot: sent 600, read back 601)"),
        (["--no-answer"], ["--dist", "5"], 3,
         "FAILED (distance: the controller did not answer (no acknowledgement))"),
        # Caught at the acknowledgement, by the verdict of the exchange.
        (["--wrong-reply"], ["--lux", "9"], 5,
         "FAILED (lux threshold: the controller's answer was damaged or not for this command (no valid acknowledgement))"),
        (["--hangup-after", "0"], ["--dist", "5"], 1, "FAILED (the port {port} went away)"),
    ],
)
def test_provisioning_one_unit(
    start_simulator: Callable[..., Simulator], faults: List[str], arguments: List[str], status: int, line: str
) -> None:
    simulator = start_simulator(*faults)
    env = dict(os.environ, PYTHONPATH=str(SOURCE / "python"))
    done = subprocess.run([sys.executable, str(EXAMPLE), simulator.port, *arguments],
                          capture_output=True, text=True, env=env, timeout=60)
    assert done.returncode == status, done.stderr
    expected = f"{simulator.port}: " + line.format(port=simulator.port)
    lines = done.stdout.splitlines()
    assert len(lines) == 1, done.stdout
    assert re.fullmatch(re.escape(expected) + r" \d+\.\d{3} s", lines[-1]), done.stdout


def test_out_of_range_is_refused_before_the_port_opens(tmp_path: "os.PathLike[str]") -> None:
    env = dict(os.environ, PYTHONPATH=str(SOURCE / "python"))
    done = subprocess.run([sys.executable, str(EXAMPLE), os.path.join(tmp_path, "no-port"), "--dist", "256"],
                          capture_output=True, text=True, env=env, timeout=60)
    assert done.returncode == 2
    assert "--dist: out of range: 256 (0 to 255)" in done.stderr


def test_a_save_over_a_set_flag_says_it_cannot_be_verified(simulator: Simulator) -> None:
    # The first save sets the flag; the second cannot tell that it took.
    env = dict(os.environ, PYTHONPATH=str(SOURCE / "python"))
    lines = []
    for _ in range(2):
        done = subprocess.run([sys.executable, str(EXAMPLE), simulator.port, "--lux", "1500", "--save"],
                              capture_output=True, text=True, env=env, timeout=60)
        assert done.returncode == 0, done.stderr
        lines.append(done.stdout.splitlines()[-1])
    for line, result in zip(lines, ("lux 1500, saved", "lux 1500, save sent; not verifiable: the flag was already set")):
        assert re.fullmatch(re.escape(f"{simulator.port}: OK ({result})") + r" \d+\.\d{3} s", line), line
