#!/usr/bin/python3
"""The Python package on several ports: reads from one thread per port
against the same reads one port after the other.

usage: python_threads.py LIBRARY SIMULATOR [PORTS [READS [RUNS]]]
Starts PORTS controller-sims (4), opens each with tandor.open and reads the
distance READS times on each (200): first port by port from one thread, then
from one thread per port at once. Each line is timed RUNS times (5); prints
the median and the range of the wall time of each way, for an unpaced pty
and for a line paced at 9600 baud.
"""

import os
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path
from typing import Callable, List

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "python"))
sys.path.insert(0, str(HERE.parent / "python" / "tests"))


def one_after_another(lamps: List["tandor.Port"], reads: int) -> None:
    for lamp in lamps:
        for _ in range(reads):
            assert lamp.distance == 8


def threads_at_once(lamps: List["tandor.Port"], reads: int) -> None:
    failures: List[BaseException] = []

    def read(lamp: "tandor.Port") -> None:
        try:
            for _ in range(reads):
                assert lamp.distance == 8
        except BaseException as error:  # noqa: BLE001 - reported below
            failures.append(error)

    threads = [threading.Thread(target=read, args=(lamp,)) for lamp in lamps]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise failures[0]


def timed(way: Callable[[List["tandor.Port"], int], None], lamps: List["tandor.Port"], reads: int, runs: int) -> List[float]:
    way(lamps, 5)  # warm up: the first exchanges page code in
    walls = []
    for _ in range(runs):
        start = time.perf_counter()
        way(lamps, reads)
        walls.append(time.perf_counter() - start)
    return walls


def main() -> None:
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    os.environ["TANDOR_LIBRARY"] = sys.argv[1]
    simulator_program = sys.argv[2]
    ports, reads, runs = (int(value) for value in (sys.argv[3:] + ["4", "200", "5"][len(sys.argv) - 3 :])[:3])
    global tandor
    import tandor
    from simulator import Simulator

    print(f"Python: distance read {reads} times on each of {ports} ports (wall s, median of {runs}, min-max)")
    print(f"   line        one after another       one thread a port         ratio")
    for line, options in (("pty", []), ("9600 baud", ["--baud", "9600"])):
        with tempfile.TemporaryDirectory(prefix="tandor-bench-") as folder:
            simulators = [Simulator(simulator_program, Path(folder) / f"wire-{i}.log", options) for i in range(ports)]
            lamps = [tandor.open(simulator.port) for simulator in simulators]
            try:
                serial = timed(one_after_another, lamps, reads, runs)
                parallel = timed(threads_at_once, lamps, reads, runs)
            finally:
                for lamp in lamps:
                    lamp.close()
                for simulator in simulators:
                    simulator.stop()
        s, p = statistics.median(serial), statistics.median(parallel)
        print(
            f"   {line:<10}  {s:7.3f} ({min(serial):.3f}-{max(serial):.3f})   "
            f"{p:7.3f} ({min(parallel):.3f}-{max(parallel):.3f})   {s / p:5.2f}x"
        )


if __name__ == "__main__":
    main()
