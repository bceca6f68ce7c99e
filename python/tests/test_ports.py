"""tandor.ports(): the library's list, the same as tandorctl's."""

import json
import os
import subprocess

import tandor
from tandor import _native, _ports
from conftest import TANDORCTL


def test_ports_are_tandorctls_with_every_field() -> None:
    listed = tandor.ports()
    # A sanitizer runtime preloaded into python is not tandorctl's own.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    shown = subprocess.run([TANDORCTL, "--json", "ports"], capture_output=True, text=True, check=True, env=env)
    expected = [json.loads(line) for line in shown.stdout.splitlines()]
    assert len(listed) == len(expected)
    for port, entry in zip(listed, expected):
        assert port.name == entry["path"]
        assert port.description and port.description == entry["description"]
        assert (port.manufacturer, port.serial, port.by_id) == (entry["manufacturer"], entry["serial"], entry["by_id"])
        assert port.vid == (int(entry["vid"], 16) if entry["vid"] else None)
        assert port.pid == (int(entry["pid"], 16) if entry["pid"] else None)


def test_a_name_that_is_not_utf8_comes_as_os_listdir_gives_it() -> None:
    record = _native.TdPortInfo(name=b"/dev/ttyUSB\xff", description=b"lamp \xff", by_id=b"/dev/serial/by-id/\xff")
    port = _ports._port(record)
    assert os.fsencode(port.name) == b"/dev/ttyUSB\xff"
    assert os.fsencode(port.by_id) == b"/dev/serial/by-id/\xff"
    assert port.description == "lamp \ufffd"
