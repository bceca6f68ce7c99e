"""The serial ports present, as the library lists them (``td_port_list``)."""

import ctypes
from typing import Any, List, NamedTuple, Optional

from . import _native
from .errors import TandorError

# The field sizes of TdPortInfo in tandor.h, terminators included.
TD_PORT_NAME_CAPACITY = 128
TD_PORT_TEXT_CAPACITY = 128
TD_PORT_PATH_CAPACITY = 256


class _PortRecord(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char * TD_PORT_NAME_CAPACITY),
        ("description", ctypes.c_char * TD_PORT_TEXT_CAPACITY),
        ("manufacturer", ctypes.c_char * TD_PORT_TEXT_CAPACITY),
        ("serial_number", ctypes.c_char * TD_PORT_TEXT_CAPACITY),
        ("by_id", ctypes.c_char * TD_PORT_PATH_CAPACITY),
        ("vendor_id", ctypes.c_int),
        ("product_id", ctypes.c_int),
    ]


class PortInfo(NamedTuple):
    """One serial port and what the system says is attached to it.

    ``name`` is what :func:`tandor.open` takes ("/dev/ttyUSB0", "COM5");
    ``description`` what a person knows it by ("FT232R USB UART", "USB
    Serial Port", "built-in serial port"); ``manufacturer`` and ``serial``
    are "" when the system gives none; ``vid`` and ``pid`` are the USB IDs
    (None off USB); ``by_id`` is the port's stable name below
    /dev/serial/by-id on Linux, "" when there is none.
    """

    name: str
    description: str
    manufacturer: str
    serial: str
    vid: Optional[int]
    pid: Optional[int]
    by_id: str


def _text(raw: bytes) -> str:
    return raw.decode("utf-8", errors="replace")


def _port(record: Any) -> PortInfo:
    usb = record.vendor_id >= 0 and record.product_id >= 0
    return PortInfo(
        name=_text(record.name),
        description=_text(record.description),
        manufacturer=_text(record.manufacturer),
        serial=_text(record.serial_number),
        vid=record.vendor_id if usb else None,
        pid=record.product_id if usb else None,
        by_id=_text(record.by_id),
    )


def ports() -> List[PortInfo]:
    """The serial ports present, in order of name (COM5 before COM12).

    The same list as ``tandorctl ports`` and Sedrake's port box. A
    pseudo-terminal is no system port and is not listed; ``tandor.open``
    still takes its path. Opens no port.

    Raises :class:`LibraryNotFound` when the library cannot be loaded, and
    :class:`TandorError` when the loaded one is too old to list ports.
    """
    with _native.call_lock:
        library = _native.library()
        list_ports = getattr(library, "td_port_list", None)
        if list_ports is None:
            raise TandorError("the Tandor library loaded has no port list (td_port_list): install a newer one")
        list_ports.argtypes = [ctypes.POINTER(_PortRecord), ctypes.c_int]
        list_ports.restype = ctypes.c_int
        records = (_PortRecord * 16)()
        # A port may come between the calls: ask until the room was enough.
        while True:
            count = list_ports(records, len(records))
            if count < 0:
                raise TandorError("the serial ports could not be listed")
            if count <= len(records):
                return [_port(records[i]) for i in range(count)]
            records = (_PortRecord * (count + 8))()
