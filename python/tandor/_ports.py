"""The serial ports present, as the library lists them (``td_port_list``)."""

import os
from typing import List, NamedTuple, Optional

from . import _native
from .errors import TandorError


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


def _port(record: _native.TdPortInfo) -> PortInfo:
    usb = record.vendor_id >= 0 and record.product_id >= 0
    return PortInfo(
        # Names and paths as os.listdir gives them: they open as they came.
        name=os.fsdecode(record.name),
        description=_text(record.description),
        manufacturer=_text(record.manufacturer),
        serial=_text(record.serial_number),
        vid=record.vendor_id if usb else None,
        pid=record.product_id if usb else None,
        by_id=os.fsdecode(record.by_id),
    )


def ports() -> List[PortInfo]:
    """The serial ports present, in order of name (COM5 before COM12).

    The same list as ``tandorctl ports`` and Sedrake's port box. A
    pseudo-terminal is no system port and is not listed; ``tandor.open``
    still takes its path. Opens no port.

    Raises :class:`LibraryNotFound` when the library cannot be loaded.
    """
    library = _native.library()
    records = (_native.TdPortInfo * 16)()
    # A port may come between the calls: ask until the room was enough.
    while True:
        count = library.td_port_list(records, len(records))
        if count < 0:
            raise TandorError("the serial ports could not be listed")
        if count <= len(records):
            return [_port(records[i]) for i in range(count)]
        records = (_native.TdPortInfo * (count + 8))()
