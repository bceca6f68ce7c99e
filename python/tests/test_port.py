"""The tandor package against controller-sim: values, failures, the port's life."""

import errno
import fcntl
import gc
import logging
import os
import signal
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path
from typing import Any, Callable, List, Type

import pytest

import tandor
from tandor import _native as native

from conftest import SOURCE, TANDORCTL
from simulator import Simulator

FRAME_DATA = bytes.fromhex("34 12 00 03 04 A5 5A 78 56 34 12 9C 11 12 13 14 15 16 E7") + bytes(range(0x80, 0x8D))


def held(device: str) -> bool:
    """Whether a port holds the device: the library opens it with an exclusive flock."""
    probe = os.open(device, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(probe)


def test_reads_and_writes_every_setting(simulator: Simulator) -> None:
    with tandor.open(simulator.port, 9600) as lamp:
        assert (lamp.distance, lamp.light_on_time, lamp.lux_threshold, lamp.saved) == (8, 300, 3000, False)
        for attribute, values in (
            ("distance", (0, 7, 255)),
            ("light_on_time", (0, 7200, 65535)),
            ("lux_threshold", (0, 1500, 65535)),
        ):
            for value in values:
                setattr(lamp, attribute, value)
                assert getattr(lamp, attribute) == value, attribute
        lamp.write_register(0x20, 0x99)
        assert lamp.read_register(0x20) == 0x99

        lamp.save()
        assert lamp.saved is True
        lamp.clear()
        assert lamp.saved is False
        assert lamp.distance == 8


def test_switches_reach_the_controller(simulator: Simulator) -> None:
    with tandor.open(simulator.port) as lamp:
        for switch, on, event in (
            (lamp.light, True, "lamp on"),
            (lamp.light, False, "lamp off"),
            (lamp.radar, True, "radar on"),
            (lamp.radar, False, "radar off"),
        ):
            switch(on)
            assert simulator.wait_for_log("EVENT " + event), event


def test_text_commands(simulator: Simulator) -> None:
    with tandor.open(simulator.port) as lamp:
        for function in ("light", "flash", "mesh", "sensor"):
            for on in (True, False):
                lamp.lamp_function(function, on, 1, -2, 2147483647)
        assert simulator.wait_for_log('"AT+SENSOROFF=1,-2,2147483647\\r\\n"')
        lamp.node_info()
        assert lamp.frame_data() == FRAME_DATA
        assert lamp.frame_fields() == tandor.FrameFields(0x1234, 0xA5, 0x5A, 0x12345678, 0x9C, 0xE7)
        assert lamp.command("AT+GETFRMDATA") == FRAME_DATA
        assert lamp.command("AT+SENDGETNODINFO\r\n") == b""
        with pytest.raises(tandor.CommandRefused) as refused:
            lamp.command("AT+NOSUCHTHING")
        assert refused.value.word == "ERROR"


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda lamp: setattr(lamp, "distance", 256), ValueError),
        (lambda lamp: setattr(lamp, "distance", -1), ValueError),
        (lambda lamp: setattr(lamp, "light_on_time", 65536), ValueError),
        (lambda lamp: setattr(lamp, "lux_threshold", -1), ValueError),
        (lambda lamp: setattr(lamp, "lux_threshold", 70000), ValueError),
        (lambda lamp: setattr(lamp, "distance", 5.0), TypeError),
        (lambda lamp: setattr(lamp, "distance", True), TypeError),
        (lambda lamp: lamp.write_register(256, 0), ValueError),
        (lambda lamp: lamp.write_register(0, 256), ValueError),
        (lambda lamp: lamp.read_register(-1), ValueError),
        (lambda lamp: lamp.lamp_function("strobe", True), ValueError),
        (lambda lamp: lamp.lamp_function("light", True, 2**31), ValueError),
        (lambda lamp: lamp.command("AT\0"), ValueError),
        (lambda lamp: lamp.command("AT+" + "X" * 126), ValueError),
        (lambda lamp: lamp.command("AT+\u00ff"), ValueError),
        (lambda lamp: lamp.command(123), TypeError),
        (lambda lamp: lamp.command(b"AT"), TypeError),
        (lambda lamp: lamp.light("off"), TypeError),
        (lambda lamp: lamp.light(1), TypeError),
        (lambda lamp: lamp.radar(None), TypeError),
        (lambda lamp: lamp.lamp_function("light", "no"), TypeError),
        (lambda lamp: lamp.lamp_function("flash", 0), TypeError),
    ],
)
def test_a_value_out_of_range_sends_nothing(
    simulator: Simulator, call: Callable[[tandor.Port], None], error: Type[Exception]
) -> None:
    with tandor.open(simulator.port) as lamp:
        with pytest.raises(error) as refused:
            call(lamp)
    assert " RX " not in simulator.wire_log(), refused.value


def test_a_long_command_is_refused_with_an_excerpt(simulator: Simulator) -> None:
    with tandor.open(simulator.port) as lamp:
        with pytest.raises(tandor.CommandRefused):  # 128 bytes and CR LF: sent, and answered
            lamp.command("AT+" + "X" * 125 + "\r\n")
        with pytest.raises(ValueError) as refused:
            lamp.command("AT+" + "Y" * 100_000)
        with pytest.raises(TypeError, match="^command: text must be a str, not int$"):
            lamp.command(123)  # type: ignore[arg-type]
    assert str(refused.value) == "command: longer than 128 bytes: 'AT+YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY'... (100003 characters)"
    assert "YYYY" * 30 not in simulator.wire_log()


def test_out_of_range_names_the_setting_and_its_range(simulator: Simulator) -> None:
    with tandor.open(simulator.port) as lamp, pytest.raises(ValueError, match=r"^distance: out of range: 300 \(0 to 255\)$"):
        lamp.distance = 300


@pytest.mark.parametrize(
    "options, call, error",
    [
        (["--no-answer"], lambda lamp: lamp.distance, tandor.NoAnswer),
        (["--no-answer"], lambda lamp: setattr(lamp, "lux_threshold", 5), tandor.NoAnswer),
        (["--no-answer"], lambda lamp: lamp.saved, tandor.NoAnswer),
        (["--no-answer"], lambda lamp: lamp.read_register(3), tandor.NoAnswer),
        (["--no-answer"], lambda lamp: lamp.frame_data(), tandor.NoAnswer),
        (["--no-answer"], lambda lamp: lamp.lamp_function("flash", True), tandor.NoAnswer),
        (["--no-answer"], lambda lamp: lamp.frame_fields(), tandor.NoAnswer),
        (["--bad-checksum"], lambda lamp: lamp.light_on_time, tandor.BadAnswer),
        (["--wrong-reply"], lambda lamp: lamp.distance, tandor.BadAnswer),
        (["--wrong-reply"], lambda lamp: lamp.lux_threshold, tandor.BadAnswer),
        (["--hangup-after", "0"], lambda lamp: lamp.distance, tandor.PortGone),
        (["--hangup-after", "1"], lambda lamp: (lamp.distance, lamp.save(), lamp.lux_threshold), tandor.PortGone),
    ],
)
def test_each_failure_raises_its_kind(
    start_simulator: Callable[..., Simulator], options: Any, call: Callable[[tandor.Port], Any], error: Any
) -> None:
    simulator = start_simulator(*options)
    with tandor.open(simulator.port) as lamp:
        with pytest.raises(error) as raised:
            call(lamp)
        assert type(raised.value) is error
        if isinstance(raised.value, tandor.AnswerError):
            assert raised.value.reason
    assert lamp.closed


def test_a_gone_port_stays_gone_until_closed(start_simulator: Callable[..., Simulator]) -> None:
    simulator = start_simulator("--hangup-after", "0")
    lamp = tandor.open(simulator.port)
    with pytest.raises(tandor.PortGone, match=f"^the port {simulator.port} went away$"):
        lamp.distance = 3
    assert lamp.lost
    later: List[Callable[[], Any]] = [lamp.save, lamp.node_info, lambda: lamp.lux_threshold]
    for call in later:
        with pytest.raises(tandor.PortGone):
            call()
    lamp.close()
    assert lamp.closed


def test_a_damaged_acknowledgement_is_caught(start_simulator: Callable[..., Simulator]) -> None:
    simulator = start_simulator("--bad-checksum")
    with tandor.open(simulator.port) as lamp, pytest.raises(tandor.BadAnswer):
        lamp.distance = 5


def test_the_port_closes_when_the_block_raises(simulator: Simulator) -> None:
    with pytest.raises(RuntimeError, match="inside the block"):
        with tandor.open(simulator.port) as lamp:
            assert held(simulator.port)
            raise RuntimeError("inside the block")
    assert lamp.closed and not held(simulator.port)
    with pytest.raises(tandor.PortClosed, match="is closed"):
        lamp.distance
    with tandor.open(simulator.port) as again:
        assert again.distance == 8


def test_ports_at_once_each_from_its_own_thread(
    start_simulator: Callable[..., Simulator], caplog: pytest.LogCaptureFixture
) -> None:
    simulators = [start_simulator(), start_simulator()]
    lamps = [tandor.open(simulator.port) for simulator in simulators]
    read: List[List[int]] = [[], []]
    failures: List[BaseException] = []

    def work(index: int) -> None:
        try:
            lamps[index].distance = 10 + index
            read[index].extend(lamps[index].distance for _ in range(20))
        except BaseException as error:  # noqa: BLE001 - reported by the test's thread
            failures.append(error)

    with caplog.at_level(logging.DEBUG, logger="tandor.trace"):
        threads = [threading.Thread(target=work, args=(index,)) for index in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(60)
    assert failures == []
    assert read == [[10] * 20, [11] * 20]
    for index, simulator in enumerate(simulators):
        assert held(simulator.port)
        lines = [record.getMessage() for record in caplog.records if getattr(record, "port", None) == simulator.port]
        assert f"rc_dist_set: {10 + index}" in lines and f"rc_dist_set: {11 - index}" not in lines
        assert lines.count("rc_dist_get") == 20
    for lamp in lamps:
        lamp.close()
    assert not any(held(simulator.port) for simulator in simulators)


class HeldLock:
    """A port's lock, telling whether it is held."""

    def __init__(self) -> None:
        self.lock = threading.RLock()
        self.depth = 0

    def __enter__(self) -> "HeldLock":
        self.lock.acquire()
        self.depth += 1
        return self

    def __exit__(self, *_: Any) -> None:
        self.depth -= 1
        self.lock.release()


class WatchedLibrary:
    """The library, noting each export called without the port's lock."""

    def __init__(self, library: Any, lock: HeldLock) -> None:
        self.library, self.lock = library, lock
        self.called: List[str] = []
        self.unlocked: List[str] = []

    def __getattr__(self, name: str) -> Callable[..., int]:
        function = getattr(self.library, name)

        def call(*arguments: Any) -> int:
            self.called.append(name)
            if self.lock.depth == 0:
                self.unlocked.append(name)
            return int(function(*arguments))

        return call


def test_every_call_holds_the_ports_lock(simulator: Simulator, monkeypatch: pytest.MonkeyPatch) -> None:
    lamp = tandor.open(simulator.port)
    lock = HeldLock()
    library = WatchedLibrary(native.library(), lock)
    monkeypatch.setattr(lamp, "_lock", lock)
    monkeypatch.setattr(native, "_library", library)
    calls: List[Callable[[tandor.Port], Any]] = [
        lambda lamp: lamp.lost,
        lambda lamp: lamp.distance,
        lambda lamp: setattr(lamp, "lux_threshold", 7),
        lambda lamp: lamp.light(True),
        lambda lamp: lamp.node_info(),
        lambda lamp: lamp.command("AT+SENDGETNODINFO"),
        lambda lamp: lamp.close(),
    ]
    for call in calls:
        call(lamp)
    assert library.unlocked == []
    assert {"td_port_state", "rc_port_dist_get", "td_port_destroy"} <= set(library.called)


def test_a_fork_while_another_thread_holds_the_lock_leaves_the_child_free(simulator: Simulator) -> None:
    lamp = tandor.open(simulator.port)
    holding, forked = threading.Event(), threading.Event()

    def hold() -> None:
        with lamp._lock:
            holding.set()
            forked.wait()

    holder = threading.Thread(target=hold)
    holder.start()
    assert holding.wait(30)
    child = os.fork()
    if child == 0:
        # Only the forking thread lives on here: the lock must be free.
        try:
            lamp.close()
            os._exit(0 if lamp.closed else 1)
        finally:
            os._exit(2)
    forked.set()
    holder.join()
    for _ in range(3000):
        done, status = os.waitpid(child, os.WNOHANG)
        if done:
            break
        time.sleep(0.01)
    else:
        os.kill(child, signal.SIGKILL)
        os.waitpid(child, 0)
        pytest.fail("the child hung on the port's lock")
    assert os.waitstatus_to_exitcode(status) == 0
    # The child's close was its own: the parent's port still answers.
    assert lamp.distance == 8
    lamp.close()


def test_a_port_never_closed_is_released_when_collected(simulator: Simulator) -> None:
    lamp = tandor.open(simulator.port)
    assert lamp.distance == 8
    with pytest.warns(ResourceWarning, match=f"^unclosed port {simulator.port}$"):
        del lamp
        gc.collect()
    assert not held(simulator.port)
    with tandor.open(simulator.port) as again:
        assert again.distance == 8


def open_failure(port: str, baud: int = 9600) -> tandor.OpenError:
    with pytest.raises(tandor.OpenError) as failed:
        tandor.open(port, baud)
    return failed.value


def tandorctl_says(port: str) -> str:
    # A sanitizer runtime preloaded into python is not tandorctl's own.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    done = subprocess.run([TANDORCTL, "-p", port, "status"], capture_output=True, text=True, env=env, timeout=30)
    assert done.returncode == 1
    return done.stderr.strip().removeprefix("tandorctl: ")


def test_an_open_failure_says_why_as_tandorctl_does(simulator: Simulator, tmp_path: Path) -> None:
    missing = str(tmp_path / "no-such-port")
    failure = open_failure(missing)
    assert str(failure) == f"cannot open port {missing} at 9600 baud: no such port"
    assert (failure.port, failure.baud, failure.code) == (missing, 9600, errno.ENOENT)
    assert str(failure) == tandorctl_says(missing)

    with open(simulator.port, "rb") as holder:
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        held = open_failure(simulator.port)
        assert str(held).endswith(": the port is held by another program")
        assert str(held) == tandorctl_says(simulator.port)

    # Nothing listens on a port just freed: a network port's failure in its words.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        closed = f"socket://127.0.0.1:{probe.getsockname()[1]}"
    assert str(open_failure(closed)) == tandorctl_says(closed)

    plain_file = tmp_path / "plain"
    plain_file.write_text("")
    assert str(open_failure(str(plain_file))).endswith(": not a serial port")


@pytest.mark.parametrize(
    "name, said",
    [
        ("tandor-no-such-lamp", "tandor-no-such-lamp at 9600 baud: no such port (tried /dev/tandor-no-such-lamp)"),
        ("./tandor-no-such-lamp", "./tandor-no-such-lamp at 9600 baud: no such port (tried {cwd}/./tandor-no-such-lamp)"),
        ("foo://lamp:7000", "foo://lamp:7000 at 9600 baud: not a kind of port (the kinds are socket://, tcp://, rfc2217://, tls://, rfc2217+tls://)"),
        ("socket://127.0.0.1", "socket://127.0.0.1 at 9600 baud: no port number in the name (HOST:PORT)"),
        ("socket://127.0.0.1:99999", "socket://127.0.0.1:99999 at 9600 baud: the port number is not a number from 1 to 65535"),
        # Names shown as tandorctl shows them: what would act on a terminal,
        # or read as two names, escaped; a byte that is not UTF-8 (as
        # os.fsdecode gives it) as itself.
        ("lamp\x1b[2J\n", '"lamp\\x1B[2J\\x0A" at 9600 baud: no such port (tried "/dev/lamp\\x1B[2J\\x0A")'),
        (os.fsdecode(b"lamp\xff"), '"lamp\\xFF" at 9600 baud: no such port (tried "/dev/lamp\\xFF")'),
        ("lamp\u202e2", '"lamp\\xE2\\x80\\xAE2" at 9600 baud: no such port (tried "/dev/lamp\\xE2\\x80\\xAE2")'),
        ("east (wing)", '"east (wing)" at 9600 baud: no such port (tried "/dev/east (wing)")'),
        ("caf\u00e9", "caf\u00e9 at 9600 baud: no such port (tried /dev/caf\u00e9)"),
    ],
)
def test_a_misnamed_port_is_refused_with_its_fault_as_tandorctl_says(name: str, said: str) -> None:
    failure = str(open_failure(name))
    assert failure == "cannot open port " + said.format(cwd=os.getcwd())
    assert failure == tandorctl_says(name)


# Names that name no port: the library's word for none (tandorctl refuses
# an empty -p with it), or the package's own refusal, code 0.
@pytest.mark.parametrize(
    "name, why, code",
    [
        ("", '"" at 9600 baud: no port name given', errno.EFAULT),
        ("lamp\0A", '"lamp\\x00A" at 9600 baud: the name holds a NUL character', 0),
        ("lamp\ud800", '"lamp\\xED\\xA0\\x80" at 9600 baud: the name has no spelling in the file system\'s encoding', 0),
    ],
)
def test_a_name_that_names_no_port_is_an_open_error(name: str, why: str, code: int) -> None:
    failure = open_failure(name)
    assert str(failure) == "cannot open port " + why
    assert (failure.port, failure.code) == (name, code)


def test_a_name_that_is_not_utf8_opens(start_simulator: Callable[..., Simulator], tmp_path: Path) -> None:
    link = os.fsdecode(os.fsencode(tmp_path) + b"/lamp\xff")
    start_simulator("--link", link)
    with tandor.open(link) as lamp:
        assert lamp.distance == 8


def test_trace_lines_go_to_the_logger_not_to_stdout(
    simulator: Simulator, capfd: pytest.CaptureFixture[str], caplog: pytest.LogCaptureFixture
) -> None:
    with tandor.open(simulator.port) as lamp:
        assert lamp.distance == 8
    assert capfd.readouterr().out == ""
    with caplog.at_level(logging.DEBUG, logger="tandor.trace"), tandor.open(simulator.port) as lamp:
        assert lamp.distance == 8
    assert "rc_dist_get" in [record.getMessage() for record in caplog.records]
    assert capfd.readouterr().out == ""


def test_the_bytes_on_the_wire_go_to_their_logger(simulator: Simulator, caplog: pytest.LogCaptureFixture) -> None:
    with tandor.open(simulator.port) as lamp:
        with caplog.at_level(logging.DEBUG, logger="tandor.wire"):
            assert lamp.distance == 8
    caught = [record.getMessage() for record in caplog.records]
    assert caught[0] == "TX 55 5A 02 03 B4"
    assert " ".join(message[3:] for message in caught[1:] if message.startswith("RX ")) == "55 A5 03 03 08 08"


def test_a_missing_library_is_named_with_the_fix(tmp_path: Path) -> None:
    missing = str(tmp_path / "libTandor.so.1")
    env = dict(os.environ, TANDOR_LIBRARY=missing, PYTHONPATH=str(SOURCE / "python"))
    done = subprocess.run(
        [sys.executable, "-c", "import tandor\ntry:\n tandor.open('x')\nexcept tandor.LibraryNotFound as e:\n print(e)"],
        capture_output=True, text=True, env=env, timeout=30)
    assert done.stdout.startswith(f"cannot load the Tandor library ({missing}: ")
    assert "set TANDOR_LIBRARY to the library's path" in done.stdout
