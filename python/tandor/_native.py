"""Loading the Tandor library and declaring the exports this package calls.

The library is loaded on first use, not on import, so that ``import tandor``
works (for help, type checks, packaging) where the library is not installed.
"""

from __future__ import annotations

import ctypes
import itertools
import logging
import os
import sys
import threading
from typing import TYPE_CHECKING, Any, Dict, List, Optional, Protocol, Union, cast

from .errors import LibraryNotFound

if TYPE_CHECKING:
    # What a pointer parameter takes: byref(x), a pointer, an array, or None.
    Ref = Union[ctypes._CArgObject, ctypes._Pointer[Any], ctypes.Array[Any], None]
    # A port handle (TdPort *), as td_port_create gave it.
    Handle = ctypes.c_void_p

#: Environment variable naming the library file to load instead of the installed one.
LIBRARY_VARIABLE = "TANDOR_LIBRARY"

if sys.platform == "win32":
    _LIBRARY_NAME = "Tandor.dll"
    # The exports use the stdcall convention (the same as cdecl on x64).
    _Library: Any = ctypes.WinDLL
    _FUNCTYPE: Any = ctypes.WINFUNCTYPE
else:
    _LIBRARY_NAME = "libTandor.so.1"
    _Library = ctypes.CDLL
    _FUNCTYPE = ctypes.CFUNCTYPE

# The constants of tandor.h that this package uses (a test holds them to it).
TD_GET_OK = 0
TD_GET_NO_ANSWER = 1
TD_GET_BAD_ANSWER = 2

TD_PORT_CLOSED = 0
TD_PORT_OPEN = 1
TD_PORT_LOST = 2

TD_EXCHANGE_ANSWERED = 0
TD_EXCHANGE_NO_ANSWER = 1
TD_EXCHANGE_BAD_ANSWER = 2
TD_EXCHANGE_NONE = 3

TD_TRACE_CALLBACK = 1

TD_SWITCH_LIGHT = 0
TD_SWITCH_FLASH = 1
TD_SWITCH_MESH = 2
TD_SWITCH_SENSOR = 3

TD_WORDS_CAPACITY = 96
TD_PORT_ERROR_WORDS_CAPACITY = 128

TD_AT_OK = 0
TD_AT_ERROR = 1
TD_AT_STATUS_WORDS = ("OK", "ERROR", "BUSY", "NOT SUPPORT", "INVALID COMMAND LINE")
TD_TEXT_LINE_CAPACITY = 256

TD_DIRECTION_TX = 0

TD_DIST_MIN = 0
TD_DIST_MAX = 255
TD_LOT_MIN = 0
TD_LOT_MAX = 65535
TD_LUX_MIN = 0
TD_LUX_MAX = 65535

TD_PORT_NAME_CAPACITY = 128
TD_PORT_TEXT_CAPACITY = 128
TD_PORT_PATH_CAPACITY = 256

trace_logger = logging.getLogger("tandor.trace")
wire_logger = logging.getLogger("tandor.wire")


class FrameDataPair(ctypes.Structure):
    _fields_ = [("value_7", ctypes.c_uint32), ("byte_11", ctypes.c_uint8)]


class TdPortInfo(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char * TD_PORT_NAME_CAPACITY),
        ("description", ctypes.c_char * TD_PORT_TEXT_CAPACITY),
        ("manufacturer", ctypes.c_char * TD_PORT_TEXT_CAPACITY),
        ("serial_number", ctypes.c_char * TD_PORT_TEXT_CAPACITY),
        ("by_id", ctypes.c_char * TD_PORT_PATH_CAPACITY),
        ("vendor_id", ctypes.c_int),
        ("product_id", ctypes.c_int),
    ]


class Library(Protocol):
    """The exports of tandor.h, as this package calls them (each returns int)."""

    def td_uart_open(self, port_name: bytes, baud_rate: int) -> int: ...
    def td_uart_close(self, port_name: bytes) -> int: ...
    def td_uart_state(self, error_code: Ref) -> int: ...
    def rc_reg_w(self, address: int, value: int) -> int: ...
    def rc_reg_r(self, address: int) -> int: ...
    def rc_dist_set(self, distance: int) -> int: ...
    def rc_dist_get(self) -> int: ...
    def rc_lot_set(self, light_on_time: int) -> int: ...
    def rc_lot_get(self) -> int: ...
    def rc_lux_set(self, lux_threshold: int) -> int: ...
    def rc_lux_get(self) -> int: ...
    def rc_cfg_save_set(self, flag: int) -> int: ...
    def rc_cfg_save_get(self) -> int: ...
    def rc_light_on(self) -> int: ...
    def rc_light_off(self) -> int: ...
    def rc_radar_on(self) -> int: ...
    def rc_radar_off(self) -> int: ...
    def rc_reg_r_ex(self, address: int, value: Ref) -> int: ...
    def rc_dist_get_ex(self, value: Ref) -> int: ...
    def rc_lot_get_ex(self, value: Ref) -> int: ...
    def rc_lux_get_ex(self, value: Ref) -> int: ...
    def rc_cfg_save_get_ex(self, value: Ref) -> int: ...
    def td_light_on(self, area: int, group: int, addr: int) -> int: ...
    def td_light_off(self, area: int, group: int, addr: int) -> int: ...
    def td_flash_on(self, area: int, group: int, addr: int) -> int: ...
    def td_flash_off(self, area: int, group: int, addr: int) -> int: ...
    def td_mesh_on(self, area: int, group: int, addr: int) -> int: ...
    def td_mesh_off(self, area: int, group: int, addr: int) -> int: ...
    def td_sensor_on(self, area: int, group: int, addr: int) -> int: ...
    def td_sensor_off(self, area: int, group: int, addr: int) -> int: ...
    def td_at_send_get_nodinfo(self) -> int: ...
    def td_at_get_frm_data(self, line_out: Ref, line_len: Ref) -> int: ...
    def td_at_get_frm_parse_data(self, value_0: Ref, byte_5: Ref, byte_6: Ref, byte_18: Ref, pair: Ref) -> int: ...
    def td_at_get_frm_parse_data_ex(self, value_0: Ref, byte_5: Ref, byte_6: Ref, byte_18: Ref, pair: Ref) -> int: ...
    def td_dll_at_send_cmd(self, command: bytes) -> int: ...
    def td_dll_at_get_resp_buf(self, line_out: Ref, line_len: Ref) -> int: ...
    def td_dll_test(self, test_value: int) -> int: ...
    def td_last_exchange(self) -> int: ...
    def td_set_trace_sink(self, mode: int, sink: Optional[int], context: Optional[int]) -> int: ...
    def td_set_byte_monitor(self, monitor: Optional[int], context: Optional[int]) -> int: ...
    def td_port_list(self, ports: Ref, capacity: int) -> int: ...
    def td_last_exchange_words(self, text: Ref, capacity: int) -> int: ...
    def td_port_error_words(self, error_code: int, text: Ref, capacity: int) -> int: ...
    def td_port_create(self, port: Ref) -> int: ...
    def td_port_destroy(self, port: Handle) -> int: ...
    def td_port_open(self, port: Handle, port_name: bytes, baud_rate: int) -> int: ...
    def td_port_close(self, port: Handle) -> int: ...
    def td_port_state(self, port: Handle, error_code: Ref) -> int: ...
    def td_port_last_exchange(self, port: Handle) -> int: ...
    def td_port_last_exchange_words(self, port: Handle, text: Ref, capacity: int) -> int: ...
    def td_port_set_trace_sink(self, port: Handle, mode: int, sink: Optional[int], context: Optional[int]) -> int: ...
    def td_port_set_byte_monitor(self, port: Handle, monitor: Optional[int], context: Optional[int]) -> int: ...
    def rc_port_reg_w(self, port: Handle, address: int, value: int) -> int: ...
    def rc_port_reg_r(self, port: Handle, address: int, value: Ref) -> int: ...
    def rc_port_dist_set(self, port: Handle, distance: int) -> int: ...
    def rc_port_dist_get(self, port: Handle, value: Ref) -> int: ...
    def rc_port_lot_set(self, port: Handle, light_on_time: int) -> int: ...
    def rc_port_lot_get(self, port: Handle, value: Ref) -> int: ...
    def rc_port_lux_set(self, port: Handle, lux_threshold: int) -> int: ...
    def rc_port_lux_get(self, port: Handle, value: Ref) -> int: ...
    def rc_port_cfg_save_set(self, port: Handle, flag: int) -> int: ...
    def rc_port_cfg_save_get(self, port: Handle, value: Ref) -> int: ...
    def rc_port_light_on(self, port: Handle) -> int: ...
    def rc_port_light_off(self, port: Handle) -> int: ...
    def rc_port_radar_on(self, port: Handle) -> int: ...
    def rc_port_radar_off(self, port: Handle) -> int: ...
    def td_port_switch(self, port: Handle, function: int, on: int, area: int, group: int, addr: int) -> int: ...
    def td_port_node_info(self, port: Handle) -> int: ...
    def td_port_frame_data(self, port: Handle, line_out: Ref, line_len: Ref) -> int: ...
    def td_port_frame_data_fields(
        self, port: Handle, value_0: Ref, byte_5: Ref, byte_6: Ref, byte_18: Ref, pair_7: Ref
    ) -> int: ...
    def td_port_send_command(self, port: Handle, command: bytes) -> int: ...
    def td_port_read_answer(self, port: Handle, line_out: Ref, line_len: Ref) -> int: ...


_int_p = ctypes.POINTER(ctypes.c_int)
_u8_p = ctypes.POINTER(ctypes.c_uint8)
_LAMP = [ctypes.c_int, ctypes.c_int, ctypes.c_int]
_FRAME_FIELDS = [ctypes.POINTER(ctypes.c_uint16), _u8_p, _u8_p, _u8_p, ctypes.POINTER(FrameDataPair)]
# The argument types of each export of Library, in its order.
_SIGNATURES = {
    "td_uart_open": [ctypes.c_char_p, ctypes.c_int],
    "td_uart_close": [ctypes.c_char_p],
    "td_uart_state": [_int_p],
    "rc_reg_w": [ctypes.c_int, ctypes.c_int],
    "rc_reg_r": [ctypes.c_int],
    "rc_dist_set": [ctypes.c_int],
    "rc_dist_get": [],
    "rc_lot_set": [ctypes.c_int],
    "rc_lot_get": [],
    "rc_lux_set": [ctypes.c_int],
    "rc_lux_get": [],
    "rc_cfg_save_set": [ctypes.c_int],
    "rc_cfg_save_get": [],
    "rc_light_on": [],
    "rc_light_off": [],
    "rc_radar_on": [],
    "rc_radar_off": [],
    "rc_reg_r_ex": [ctypes.c_int, _int_p],
    "rc_dist_get_ex": [_int_p],
    "rc_lot_get_ex": [_int_p],
    "rc_lux_get_ex": [_int_p],
    "rc_cfg_save_get_ex": [_int_p],
    "td_light_on": _LAMP,
    "td_light_off": _LAMP,
    "td_flash_on": _LAMP,
    "td_flash_off": _LAMP,
    "td_mesh_on": _LAMP,
    "td_mesh_off": _LAMP,
    "td_sensor_on": _LAMP,
    "td_sensor_off": _LAMP,
    "td_at_send_get_nodinfo": [],
    "td_at_get_frm_data": [_u8_p, _int_p],
    "td_at_get_frm_parse_data": _FRAME_FIELDS,
    "td_at_get_frm_parse_data_ex": _FRAME_FIELDS,
    "td_dll_at_send_cmd": [ctypes.c_char_p],
    "td_dll_at_get_resp_buf": [_u8_p, _int_p],
    "td_dll_test": [ctypes.c_int],
    "td_last_exchange": [],
    "td_set_trace_sink": [ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p],
    "td_set_byte_monitor": [ctypes.c_void_p, ctypes.c_void_p],
    "td_port_list": [ctypes.POINTER(TdPortInfo), ctypes.c_int],
    "td_last_exchange_words": [ctypes.c_char_p, ctypes.c_int],
    "td_port_error_words": [ctypes.c_int, ctypes.c_char_p, ctypes.c_int],
    "td_port_create": [ctypes.POINTER(ctypes.c_void_p)],
    "td_port_destroy": [ctypes.c_void_p],
    "td_port_open": [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int],
    "td_port_close": [ctypes.c_void_p],
    "td_port_state": [ctypes.c_void_p, _int_p],
    "td_port_last_exchange": [ctypes.c_void_p],
    "td_port_last_exchange_words": [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int],
    "td_port_set_trace_sink": [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p],
    "td_port_set_byte_monitor": [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p],
    "rc_port_reg_w": [ctypes.c_void_p, ctypes.c_int, ctypes.c_int],
    "rc_port_reg_r": [ctypes.c_void_p, ctypes.c_int, _int_p],
    "rc_port_dist_set": [ctypes.c_void_p, ctypes.c_int],
    "rc_port_dist_get": [ctypes.c_void_p, _int_p],
    "rc_port_lot_set": [ctypes.c_void_p, ctypes.c_int],
    "rc_port_lot_get": [ctypes.c_void_p, _int_p],
    "rc_port_lux_set": [ctypes.c_void_p, ctypes.c_int],
    "rc_port_lux_get": [ctypes.c_void_p, _int_p],
    "rc_port_cfg_save_set": [ctypes.c_void_p, ctypes.c_int],
    "rc_port_cfg_save_get": [ctypes.c_void_p, _int_p],
    "rc_port_light_on": [ctypes.c_void_p],
    "rc_port_light_off": [ctypes.c_void_p],
    "rc_port_radar_on": [ctypes.c_void_p],
    "rc_port_radar_off": [ctypes.c_void_p],
    "td_port_switch": [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int],
    "td_port_node_info": [ctypes.c_void_p],
    "td_port_frame_data": [ctypes.c_void_p, _u8_p, _int_p],
    "td_port_frame_data_fields": [ctypes.c_void_p, *_FRAME_FIELDS],
    "td_port_send_command": [ctypes.c_void_p, ctypes.c_char_p],
    "td_port_read_answer": [ctypes.c_void_p, _u8_p, _int_p],
}

_TraceSink = _FUNCTYPE(None, ctypes.POINTER(ctypes.c_char), ctypes.c_int, ctypes.c_void_p)
_ByteMonitor = _FUNCTYPE(
    None, ctypes.c_int, ctypes.POINTER(ctypes.c_uint8), ctypes.c_int, ctypes.c_int64, ctypes.c_void_p
)

# The name of each open port by the context its sinks were given: the
# callbacks are one pair for the process, the context tells the port.
_sink_names: Dict[int, str] = {}
_next_context = itertools.count(1)


def _forward_trace(text: Any, length: int, context: Optional[int]) -> None:
    # Runs inside a library call: it must not raise, nor call the library.
    try:
        if trace_logger.isEnabledFor(logging.DEBUG):
            line = ctypes.string_at(text, length).decode("latin-1")
            trace_logger.debug("%s", line.rstrip("\r\n"), extra={"port": _sink_names.get(context or 0, "")})
    except Exception:  # noqa: BLE001 - an exception cannot cross the C frame
        pass


def _forward_bytes(direction: int, data: Any, count: int, timestamp_us: int, context: Optional[int]) -> None:
    try:
        chunk = ctypes.string_at(data, count)
        tag = "TX" if direction == TD_DIRECTION_TX else "RX"
        extra = {"timestamp_us": timestamp_us, "port": _sink_names.get(context or 0, "")}
        wire_logger.debug("%s %s", tag, chunk.hex(" ").upper(), extra=extra)
    except Exception:  # noqa: BLE001 - an exception cannot cross the C frame
        pass


# Kept for the life of the process: the library holds the pointers.
_trace_sink = _TraceSink(_forward_trace)
_byte_monitor = _ByteMonitor(_forward_bytes)


class PortSinks:
    """One port's trace lines and bytes, routed to the loggers under its name.

    Trace lines go to tandor.trace at once; the byte monitor is on exactly
    while tandor.wire shows DEBUG (each chunk costs a call into Python).
    Each log record carries the port's name as ``record.port``.
    """

    def __init__(self, library: Library, handle: "Handle", name: str) -> None:
        self.context = next(_next_context)
        self.monitoring = False
        _sink_names[self.context] = name
        library.td_port_set_trace_sink(handle, TD_TRACE_CALLBACK, _address(_trace_sink), self.context)

    def follow_wire_logger(self, library: Library, handle: "Handle") -> None:
        """Turn the port's byte monitor on or off as the logger wants; call with the port's lock held."""
        wanted = wire_logger.isEnabledFor(logging.DEBUG)
        if wanted != self.monitoring:
            library.td_port_set_byte_monitor(handle, _address(_byte_monitor) if wanted else None, self.context)
            self.monitoring = wanted

    def forget(self) -> None:
        """After the handle is destroyed: its lines can come no more."""
        _sink_names.pop(self.context, None)


def _address(callback: Any) -> Optional[int]:
    return ctypes.cast(callback, ctypes.c_void_p).value


#: Held while the library is loaded and declared.
_load_lock = threading.Lock()


def _new_load_lock() -> None:
    # A child of os.fork() has only the thread that forked: a lock that
    # another thread held at the fork would never be let go there.
    global _load_lock
    _load_lock = threading.Lock()


if sys.platform != "win32":
    os.register_at_fork(after_in_child=_new_load_lock)

_library: Optional[Library] = None


def _checkout_build_library(package: str) -> Optional[str]:
    """The library of the build tree of the checkout that holds this package.

    Only <checkout>/build/lib of a checkout recognised by its own files: a
    folder above the checkout (/tmp, say) may be anyone's.
    """
    checkout = os.path.dirname(os.path.dirname(package))
    marks = (os.path.join(checkout, "python", "pyproject.toml"), os.path.join(checkout, "library", "include", "tandor.h"))
    if os.path.basename(os.path.dirname(package)) != "python" or not all(os.path.isfile(mark) for mark in marks):
        return None
    return os.path.join(checkout, "build", "lib", _LIBRARY_NAME)


def _candidates() -> List[str]:
    """Where to look for the library, in order: only where its user put it.

    The variable's file; a copy in the package's own folder (a wheel that
    carries it); the build tree of the package's own checkout; then the
    system loader by its name, which searches neither the working folder nor
    the folders around the package.
    """
    named = os.environ.get(LIBRARY_VARIABLE)
    if named:
        return [named]
    package = os.path.dirname(os.path.abspath(__file__))
    own = [os.path.join(package, _LIBRARY_NAME)]
    if sys.platform != "win32":
        built = _checkout_build_library(package)
        if built is not None:
            own.append(built)
    return [path for path in own if os.path.isfile(path)] + [_LIBRARY_NAME]


def _declare(library: Any) -> Library:
    for name, arguments in _SIGNATURES.items():
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = ctypes.c_int
    return cast(Library, library)


def library() -> Library:
    """The loaded library, loaded and set up on the first call.

    Raises LibraryNotFound with every place tried and why each failed.
    """
    global _library
    if _library is not None:
        return _library
    with _load_lock:
        if _library is not None:
            return _library
        reasons = []
        for candidate in _candidates():
            try:
                loaded = _Library(candidate)
            except OSError as error:
                reasons.append(f"{candidate}: {error}")
                continue
            try:
                declared = _declare(loaded)
            except AttributeError as error:
                reasons.append(f"{candidate}: not the Tandor library ({error})")
                continue
            _library = declared
            return declared
        hint = f"install libtandor1, or set {LIBRARY_VARIABLE} to the library's path"
        raise LibraryNotFound("cannot load the Tandor library (" + "; ".join(reasons) + "): " + hint)
