"""The port to one controller: its settings, switches and text commands."""

import ctypes
import os
import sys
import threading
import warnings
import weakref
from types import TracebackType
from typing import TYPE_CHECKING, Callable, Dict, NamedTuple, Optional, Tuple, Type

from . import _names
from . import _native as native
from ._native import Library

if TYPE_CHECKING:
    from ._native import Handle, Ref
from ._port_words import port_failure_words, tried_path, trusted_by
from .errors import (
    AnswerError,
    BadAnswer,
    CommandRefused,
    NoAnswer,
    OpenError,
    PortClosed,
    PortGone,
    WriteFailed,
)

DIST_RANGE = range(native.TD_DIST_MIN, native.TD_DIST_MAX + 1)
"""Detection distance levels the controller takes."""
LOT_RANGE = range(native.TD_LOT_MIN, native.TD_LOT_MAX + 1)
"""Light-on times the controller takes."""
LUX_RANGE = range(native.TD_LUX_MIN, native.TD_LUX_MAX + 1)
"""Lux thresholds the controller takes."""
REGISTER_RANGE = range(0, 255 + 1)
"""Register addresses and register values (one byte each)."""
_INT32_RANGE = range(-(2**31), 2**31)

# The lamp functions of the addressed text commands.
_LAMP_FUNCTIONS: Dict[str, int] = {
    "light": native.TD_SWITCH_LIGHT,
    "flash": native.TD_SWITCH_FLASH,
    "mesh": native.TD_SWITCH_MESH,
    "sensor": native.TD_SWITCH_SENSOR,
}

# Every open port, so that a child of os.fork() can give each a fresh lock.
_open_ports: "weakref.WeakSet[Port]" = weakref.WeakSet()


def _new_locks() -> None:
    # A child of os.fork() has only the thread that forked: a lock that
    # another thread held at the fork would never be let go there.
    for port in list(_open_ports):
        port._lock = threading.RLock()


if sys.platform != "win32":
    os.register_at_fork(after_in_child=_new_locks)

# As tandorctl's "at send": the controller's longest command is about 50
# bytes, and the library gives a write 100 ms a byte before it calls the port
# stalled.
COMMAND_LIMIT = 128
_EXCERPT = 40


def _checked(name: str, value: int, allowed: range) -> int:
    # bool is an int to Python, but True as a distance is a caller's slip.
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name}: not a whole number: {value!r}")
    if value not in allowed:
        raise ValueError(f"{name}: out of range: {value} ({allowed.start} to {allowed.stop - 1})")
    return value


def _switch(name: str, on: bool) -> bool:
    # Any truthy value would do to Python: "off" and "no" switching the lamp
    # on is a caller's slip.
    if not isinstance(on, bool):
        raise TypeError(f"{name}: not True or False: {on!r}")
    return on


def _excerpt(text: str) -> str:
    """A command for a message: its start, and how long it was when longer."""
    if len(text) <= _EXCERPT:
        return repr(text)
    return f"{text[:_EXCERPT]!r}... ({len(text)} characters)"


class FrameFields(NamedTuple):
    """The controller's frame data, taken apart by the library."""

    value_0: int
    """Bytes 0 and 1, low byte first."""
    byte_5: int
    byte_6: int
    value_7: int
    """Bytes 7 to 10, low byte first."""
    byte_11: int
    byte_18: int


class Port:
    """An open serial port with the controller on it.

    Made by :func:`tandor.open`; closes with :meth:`close` or at the end of a
    ``with`` block, also when the block raises. A process may hold many
    ports at once, each on a port of the library's own; calls on different
    ports may run at the same time from different threads, and calls on one
    port from several threads take turns.

    Every call blocks until the controller answered or the library's wait
    (about 1.5 s) is over. Failures raise a :class:`tandor.TandorError`:
    :class:`NoAnswer`, :class:`BadAnswer`, :class:`CommandRefused`,
    :class:`PortGone`, :class:`WriteFailed`. A value out of range raises
    ValueError (a non-integer, TypeError) and sends nothing.
    """

    _handle: "Optional[Handle]" = None

    def __init__(self, name: str, baud: int = 9600) -> None:
        """Open port ``name`` at ``baud`` bits per second.

        ``name`` is a device path (``/dev/ttyUSB0``), a name below /dev
        (``ttyUSB0``), a COM port (``COM3``), or a port behind a serial
        device server (``socket://HOST:PORT``, ``rfc2217://HOST:PORT``, and
        inside TLS ``tls://HOST:PORT?ca=FILE``, ``rfc2217+tls://HOST:PORT?ca=FILE``),
        as the library takes them, in the file system's encoding (os.fsencode:
        a name from :func:`tandor.ports` or os.listdir opens as it was
        given). Raises OpenError with the reason (also for a name the
        library cannot take: empty, holding a NUL, with no spelling in that
        encoding).
        """
        if not isinstance(name, str):
            raise TypeError(f"port name: not a str: {name!r}")
        _checked("baud rate", baud, range(1, 2**31))
        self.name = name
        self.baud = baud
        # Serialises the calls on this port: a verdict or a port state
        # belongs to the call just made on it.
        self._lock = threading.RLock()
        failed = f"cannot open port {_names.shown(name)} at {baud} baud"
        try:
            self._encoded = _names.encoded(name)
        except UnicodeError:
            raise OpenError(f"{failed}: the name has no spelling in the file system's encoding", name, baud, 0) from None
        if b"\0" in self._encoded:
            raise OpenError(f"{failed}: the name holds a NUL character", name, baud, 0)
        library = native.library()
        handle = ctypes.c_void_p()
        if library.td_port_create(ctypes.byref(handle)) != 0:
            raise MemoryError(f"{failed}: the library has no memory for another port")
        self._sinks = native.PortSinks(library, handle, name)
        if library.td_port_open(handle, self._encoded, baud) != 0:
            code = ctypes.c_int(0)
            library.td_port_state(handle, ctypes.byref(code))
            library.td_port_destroy(handle)
            self._sinks.forget()
            words = port_failure_words(code.value) + trusted_by(name, code.value)
            raise OpenError(f"{failed}: {words}{tried_path(name)}", name, baud, code.value)
        self._handle = handle
        _open_ports.add(self)

    def __del__(self) -> None:
        # As Python's files: a port nobody closed is closed when collected,
        # with a ResourceWarning that points at the slip.
        if self._handle is None:
            return
        warnings.warn(f"unclosed port {_names.shown(self.name)}", ResourceWarning, source=self)
        try:
            self.close()
        except Exception:  # noqa: BLE001 - nothing may escape a finaliser
            pass

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<tandor.Port {_names.shown(self.name)} at {self.baud} baud, {state}>"

    def __enter__(self) -> "Port":
        return self

    def __exit__(
        self,
        kind: Optional[Type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.close()

    @property
    def closed(self) -> bool:
        """Whether the port was closed."""
        return self._handle is None

    def close(self) -> None:
        """Close the port; closing it again does nothing."""
        with self._lock:
            handle, self._handle = self._handle, None
            if handle is None:
                return
            native.library().td_port_destroy(handle)
            self._sinks.forget()
            _open_ports.discard(self)

    @property
    def lost(self) -> bool:
        """Whether the device went away (unplugged, hung up) while open."""
        with self._lock:
            library, handle = self._ensure_open()
            return bool(library.td_port_state(handle, None) == native.TD_PORT_LOST)

    # -- the library, one exchange at a time ---------------------------------

    def _ensure_open(self) -> "Tuple[Library, Handle]":
        handle = self._handle
        if handle is None:
            raise PortClosed(f"the port {_names.shown(self.name)} is closed")
        return native.library(), handle

    def _exchange(self, call: "Callable[[Library, Handle], int]") -> int:
        """Run one library call on the open port; a lost device raises PortGone.

        Call with the port's lock held.
        """
        library, handle = self._ensure_open()
        if library.td_port_state(handle, None) == native.TD_PORT_LOST:
            raise PortGone(self.name)
        self._sinks.follow_wire_logger(library, handle)
        result = int(call(library, handle))
        if library.td_port_state(handle, None) == native.TD_PORT_LOST:
            raise PortGone(self.name)
        return result

    def _verdict(self) -> int:
        library, handle = self._ensure_open()
        return library.td_port_last_exchange(handle)

    def _reason(self) -> str:
        """The library's words for how the last exchange ended."""
        library, handle = self._ensure_open()
        text = ctypes.create_string_buffer(native.TD_WORDS_CAPACITY)
        library.td_port_last_exchange_words(handle, text, len(text))
        return text.value.decode("utf-8", errors="replace")

    def _get(self, what: str, call: "Callable[[Library, Handle, Ref], int]") -> int:
        value = ctypes.c_int(0)
        with self._lock:
            result = self._exchange(lambda library, handle: call(library, handle, ctypes.byref(value)))
            if result == native.TD_GET_NO_ANSWER:
                raise NoAnswer(what, reason=self._reason())
            if result != native.TD_GET_OK:
                raise BadAnswer(what, reason=self._reason())
        return value.value

    def _set(self, what: str, call: "Callable[[Library, Handle], int]") -> None:
        # The setter takes any four bytes as the acknowledgement; the verdict
        # of the exchange tells a damaged one.
        with self._lock:
            result = self._exchange(call)
            verdict = self._verdict()
            if verdict == native.TD_EXCHANGE_BAD_ANSWER:
                raise BadAnswer(what, " (no valid acknowledgement)", self._reason())
            if result != 0 or verdict == native.TD_EXCHANGE_NO_ANSWER:
                raise NoAnswer(what, " (no acknowledgement)", self._reason())

    def _send(self, what: str, call: "Callable[[Library, Handle], int]") -> None:
        # Switches and save/clear are not acknowledged: the write is all
        # there is to check. The result is 1 when written, else the error.
        with self._lock:
            result = self._exchange(call)
        if result != 1:
            raise WriteFailed(f"{what}: the port refused the write: {port_failure_words(result)}", result)

    def _text_status(self, what: str, status: int) -> None:
        """Raise for a text command's status other than OK; call with the port's lock held."""
        if status == native.TD_AT_OK:
            return
        words = native.TD_AT_STATUS_WORDS
        word = words[status] if 0 <= status < len(words) else None
        if status == native.TD_AT_ERROR:
            # An "ERROR" answer and no answer at all give the same status.
            verdict = self._verdict()
            if verdict == native.TD_EXCHANGE_NO_ANSWER:
                raise NoAnswer(what, reason=self._reason())
            if verdict == native.TD_EXCHANGE_BAD_ANSWER:
                raise BadAnswer(what, reason=self._reason())
        raise CommandRefused(what, status, word)

    # -- settings ------------------------------------------------------------

    @property
    def distance(self) -> int:
        """Detection distance level, 0 to 255 (read from the controller each time)."""
        return self._get("distance", lambda library, port, out: library.rc_port_dist_get(port, out))

    @distance.setter
    def distance(self, value: int) -> None:
        checked = _checked("distance", value, DIST_RANGE)
        self._set("distance", lambda library, port: library.rc_port_dist_set(port, checked))

    @property
    def light_on_time(self) -> int:
        """Light-on time, 0 to 65535."""
        return self._get("light-on time", lambda library, port, out: library.rc_port_lot_get(port, out))

    @light_on_time.setter
    def light_on_time(self, value: int) -> None:
        checked = _checked("light-on time", value, LOT_RANGE)
        self._set("light-on time", lambda library, port: library.rc_port_lot_set(port, checked))

    @property
    def lux_threshold(self) -> int:
        """Lux threshold, 0 to 65535."""
        return self._get("lux threshold", lambda library, port, out: library.rc_port_lux_get(port, out))

    @lux_threshold.setter
    def lux_threshold(self, value: int) -> None:
        checked = _checked("lux threshold", value, LUX_RANGE)
        self._set("lux threshold", lambda library, port: library.rc_port_lux_set(port, checked))

    @property
    def saved(self) -> bool:
        """Whether the controller holds saved settings."""
        return self._get("saved flag", lambda library, port, out: library.rc_port_cfg_save_get(port, out)) != 0

    def save(self) -> None:
        """Tell the controller to store its settings (not acknowledged: read :attr:`saved` to check)."""
        self._send("save", lambda library, port: library.rc_port_cfg_save_set(port, 1))

    def clear(self) -> None:
        """Tell the controller to forget its stored settings and return to its defaults."""
        self._send("clear", lambda library, port: library.rc_port_cfg_save_set(port, 0))

    def read_register(self, address: int) -> int:
        """The value of register ``address`` (0 to 255)."""
        _checked("register address", address, REGISTER_RANGE)
        return self._get(f"register {address}", lambda library, port, out: library.rc_port_reg_r(port, address, out))

    def write_register(self, address: int, value: int) -> None:
        """Write ``value`` (0 to 255) to register ``address`` (0 to 255)."""
        _checked("register address", address, REGISTER_RANGE)
        _checked("register value", value, REGISTER_RANGE)
        self._set(f"register {address}", lambda library, port: library.rc_port_reg_w(port, address, value))

    # -- switches ------------------------------------------------------------

    def light(self, on: bool) -> None:
        """Switch the lamp on or off (not acknowledged by the controller)."""
        switch = _switch("light", on)
        self._send(
            "light", lambda library, port: library.rc_port_light_on(port) if switch else library.rc_port_light_off(port)
        )

    def radar(self, on: bool) -> None:
        """Switch the radar sensor on or off (not acknowledged by the controller)."""
        switch = _switch("radar", on)
        self._send(
            "radar", lambda library, port: library.rc_port_radar_on(port) if switch else library.rc_port_radar_off(port)
        )

    # -- text commands -------------------------------------------------------

    def lamp_function(self, function: str, on: bool, area: int = 255, group: int = 255, address: int = 255) -> None:
        """Switch a lamp function of the lamps at area, group and address.

        ``function`` is "light", "flash", "mesh" or "sensor"; the numbers are
        32-bit signed and passed through as they are (255 each: all lamps).
        Raises CommandRefused for an answer other than "OK"; TypeError when
        ``on`` is not True or False.
        """
        _switch(f"lamp function {function}", on)
        if function not in _LAMP_FUNCTIONS:
            names = ", ".join(sorted(_LAMP_FUNCTIONS))
            raise ValueError(f"lamp function: not one of {names}: {function!r}")
        code = _LAMP_FUNCTIONS[function]
        numbers = [_checked(name, value, _INT32_RANGE) for name, value in (("area", area), ("group", group), ("address", address))]
        what = f"{function} {'on' if on else 'off'}"
        with self._lock:
            status = self._exchange(lambda library, port: library.td_port_switch(port, code, int(on), *numbers))
            self._text_status(what, status)

    def node_info(self) -> None:
        """Ask the controller to send its node information (answered "OK")."""
        with self._lock:
            self._text_status("node info", self._exchange(lambda library, port: library.td_port_node_info(port)))

    def frame_data(self) -> bytes:
        """The controller's frame data: the first line of its answer to AT+GETFRMDATA."""
        line = (ctypes.c_uint8 * native.TD_TEXT_LINE_CAPACITY)()
        length = ctypes.c_int(0)
        with self._lock:
            status = self._exchange(lambda library, port: library.td_port_frame_data(port, line, ctypes.byref(length)))
            self._text_status("frame data", status)
        return bytes(line[: max(0, min(length.value, len(line)))])

    def frame_fields(self) -> FrameFields:
        """The frame data taken apart into its fields by the library."""
        value_0 = ctypes.c_uint16()
        byte_5, byte_6, byte_18 = ctypes.c_uint8(), ctypes.c_uint8(), ctypes.c_uint8()
        pair = native.FrameDataPair()
        # The checked form: what is not frame data is skipped.
        with self._lock:
            result = self._exchange(
                lambda library, port: library.td_port_frame_data_fields(
                    port,
                    ctypes.byref(value_0),
                    ctypes.byref(byte_5),
                    ctypes.byref(byte_6),
                    ctypes.byref(byte_18),
                    ctypes.byref(pair),
                )
            )
            if result != 0:
                verdict = self._verdict()
                if verdict == native.TD_EXCHANGE_NO_ANSWER:
                    raise NoAnswer("frame data", reason=self._reason())
                if verdict == native.TD_EXCHANGE_BAD_ANSWER:
                    raise BadAnswer("frame data", reason=self._reason())
                if verdict == native.TD_EXCHANGE_ANSWERED:
                    raise AnswerError("frame data: the controller answered without frame data", "frame data")
                raise AnswerError("frame data: no frame data of 32 bytes answered with OK", "frame data")
        return FrameFields(value_0.value, byte_5.value, byte_6.value, pair.value_7, pair.byte_11, byte_18.value)

    def command(self, text: str) -> bytes:
        """Send any AT command; return the first line of its "OK" answer (b"" when none).

        CR LF is added unless ``text`` ends with it. ``text`` is ASCII, at
        most 128 bytes before the CR LF (as tandorctl's "at send"): else
        ValueError, and nothing is sent. Raises CommandRefused when the status
        word is not "OK" (the word is in the exception).
        """
        if not isinstance(text, str):
            raise TypeError(f"command: text must be a str, not {type(text).__name__}")
        body = text[:-2] if text.endswith("\r\n") else text
        if len(body) > COMMAND_LIMIT:
            raise ValueError(f"command: longer than {COMMAND_LIMIT} bytes: {_excerpt(body)}")
        if "\0" in body:
            raise ValueError(f"command: a text command cannot hold a NUL character: {_excerpt(body)}")
        if not body.isascii():
            raise ValueError(f"command: not ASCII: {_excerpt(body)}")
        text = body + "\r\n"
        encoded = text.encode("ascii")
        line = (ctypes.c_uint8 * native.TD_TEXT_LINE_CAPACITY)()
        length = ctypes.c_int(0)
        what = body if len(body) <= _EXCERPT else body[:_EXCERPT] + "..."
        with self._lock:
            self._send(what, lambda library, port: library.td_port_send_command(port, encoded))
            status = self._exchange(lambda library, port: library.td_port_read_answer(port, line, ctypes.byref(length)))
            self._text_status(what, status)
        return bytes(line[: max(0, min(length.value, len(line)))])


def open(name: str, baud: int = 9600) -> Port:  # noqa: A001 - the package's entry point, like io.open
    """Open the port to a controller: ``with tandor.open("/dev/ttyUSB0", 9600) as lamp: ...``."""
    return Port(name, baud)
