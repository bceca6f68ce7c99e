"""Settings of the Veltora radar lamp controller over a serial line.

A thin layer over the Tandor library (``libTandor.so.1``, ``Tandor.dll``),
loaded on first use from the tree the module was installed in, else from the
system's library path, or from the file that the environment variable
``TANDOR_LIBRARY`` names::

    import tandor

    with tandor.open("/dev/ttyUSB0", 9600) as lamp:
        lamp.distance = 5
        print(lamp.distance, lamp.light_on_time, lamp.lux_threshold, lamp.saved)
        lamp.save()

    for port in tandor.ports():                     # what is attached, by name
        print(port.name, port.description, port.serial)

Failures raise a :class:`TandorError` subclass that carries the reason. The
library's trace lines do not reach standard output: they go to the logger
``tandor.trace`` at DEBUG level (with libraries that can redirect them). The
bytes on the wire go to the logger ``tandor.wire`` at DEBUG level ("TX 55 5A
02 03 B4"), watched only while that logger shows DEBUG.
"""

from ._native import LIBRARY_VARIABLE
from .errors import (
    AnswerError,
    BadAnswer,
    CommandRefused,
    LibraryNotFound,
    NoAnswer,
    OpenError,
    PortBusy,
    PortClosed,
    PortGone,
    TandorError,
    WriteFailed,
)
from ._ports import PortInfo, ports
from .port import DIST_RANGE, LOT_RANGE, LUX_RANGE, REGISTER_RANGE, FrameFields, Port, open

__version__ = "1.2.0"

__all__ = [
    "AnswerError",
    "BadAnswer",
    "CommandRefused",
    "DIST_RANGE",
    "FrameFields",
    "LIBRARY_VARIABLE",
    "LOT_RANGE",
    "LUX_RANGE",
    "LibraryNotFound",
    "NoAnswer",
    "OpenError",
    "Port",
    "PortInfo",
    "PortBusy",
    "PortClosed",
    "PortGone",
    "REGISTER_RANGE",
    "TandorError",
    "WriteFailed",
    "open",
    "ports",
]
