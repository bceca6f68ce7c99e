#!/usr/bin/python3
"""Give one controller its settings, check them and save them.

usage: provision.py PORT [--baud N] [--dist N] [--lot N] [--lux N] [--save]

Writes each setting given, reads it back, and with --save stores them in the
controller and checks its saved flag (a flag that read 1 before the save
proves nothing: the line then says so). Prints tandorctl's result line: the
port and OK with the settings, or FAILED with the reason. Exit status as tandorctl's: 0 done,
1 port failed, 2 usage, 3 no answer, 4 refused, 5 damaged answer, 6 a value
not kept.
"""

import argparse
import sys
import time
from typing import List, Tuple

import tandor


class NotKept(Exception):
    """A setting read back differs from the value written."""


def provision(lamp: tandor.Port, settings: List[Tuple[str, str, int]], save: bool) -> str:
    """Write, read back and optionally save; the summary of what the unit holds."""
    done = []
    for attribute, label, value in settings:
        setattr(lamp, attribute, value)
        kept = getattr(lamp, attribute)
        if kept != value:
            raise NotKept(f"{label}: sent {value}, read back {kept}")
        done.append(f"{label} {kept}")
    if save:
        # The controller does not acknowledge a save: only the flag read after
        # it tells that it took, and only when it did not read 1 before.
        before = lamp.saved
        lamp.save()
        if before:
            done.append("save sent; not verifiable: the flag was already set")
        elif not lamp.saved:
            raise NotKept("saved: sent a save, the saved flag reads 0")
        else:
            done.append("saved")
    return ", ".join(done)


def exit_code(error: Exception) -> int:
    for kind, code in (
        (NotKept, 6),
        (tandor.BadAnswer, 5),
        (tandor.CommandRefused, 4),
        (tandor.NoAnswer, 3),
        (tandor.AnswerError, 3),
    ):
        if isinstance(error, kind):
            return code
    return 1


def main(argv: List[str]) -> int:
    parser = argparse.ArgumentParser(description="Give one controller its settings, check and save them.")
    parser.add_argument("port", help="serial port, e.g. /dev/ttyUSB0 or COM3")
    parser.add_argument("--baud", type=int, default=9600)
    parser.add_argument("--dist", type=int, help="detection distance, 0 to 255")
    parser.add_argument("--lot", type=int, help="light-on time, 0 to 65535")
    parser.add_argument("--lux", type=int, help="lux threshold, 0 to 65535")
    parser.add_argument("--save", action="store_true", help="store the settings in the controller")
    options = parser.parse_args(argv)

    settings = [
        (attribute, label, value)
        for attribute, label, value in (
            ("distance", "dist", options.dist),
            ("light_on_time", "lot", options.lot),
            ("lux_threshold", "lux", options.lux),
        )
        if value is not None
    ]
    # Every value is checked before the port opens: a slip sends nothing.
    for attribute, label, value in settings:
        allowed = {"dist": tandor.DIST_RANGE, "lot": tandor.LOT_RANGE, "lux": tandor.LUX_RANGE}[label]
        if value not in allowed:
            parser.error(f"--{label}: out of range: {value} ({allowed.start} to {allowed.stop - 1})")
    if not settings and not options.save:
        parser.error("nothing to do: give --dist, --lot, --lux or --save")

    started = time.monotonic()
    try:
        with tandor.open(options.port, options.baud) as lamp:
            summary = provision(lamp, settings, options.save)
    except (tandor.TandorError, NotKept) as error:
        print(f"{options.port}: FAILED ({error}) {time.monotonic() - started:.3f} s")
        return exit_code(error)
    print(f"{options.port}: OK ({summary}) {time.monotonic() - started:.3f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
