"""Controllers of the family as controller-sim plays them: every form of answer is taken."""

from typing import Callable, Tuple

import pytest

import tandor

from simulator import Simulator

VARIANTS = {
    "ack without data": ("--ack-data", "0"),
    "ack with two data bytes": ("--ack-data", "2"),
    "replies with spare data": ("--spare-data", "2"),
    "echoing line": ("--echo",),
    "echoing line, ack without data": ("--echo", "--ack-data", "0"),
}


@pytest.mark.parametrize("options", VARIANTS.values(), ids=list(VARIANTS))
def test_every_setting_is_written_and_read_back(
    start_simulator: Callable[..., Simulator], options: Tuple[str, ...]
) -> None:
    simulator = start_simulator(*options)
    with tandor.open(simulator.port, 9600) as lamp:
        for attribute, value in (("distance", 4), ("light_on_time", 1500), ("lux_threshold", 65535)):
            setattr(lamp, attribute, value)
            assert getattr(lamp, attribute) == value, attribute
        lamp.write_register(0x20, 0x55)
        assert lamp.read_register(0x20) == 0x55
