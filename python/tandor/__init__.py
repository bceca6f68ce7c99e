"""Settings of the Veltora radar lamp controller over a serial line.

A thin layer over the Tandor library (``libTandor.so.1``, ``Tandor.dll``),
loaded on first use from the file that the environment variable
``TANDOR_LIBRARY`` names, else from the package's own folder, the build tree
of its source checkout, or the system's loader by name (never from a folder
above the package, nor from the working folder)::

    import tandor

    with tandor.open("/dev/ttyUSB0", 9600) as lamp:
        lamp.distance = 5
        print(lamp.distance, lamp.light_on_time, lamp.lux_threshold, lamp.saved)
        lamp.save()

    for port in tandor.ports():                     # what is attached, by name
        print(port.name, port.description, port.serial)

Failures raise a :class:`TandorError` subclass that carries the reason. The
library's trace lines do not reach standard output: they go to the logger
``tandor.trace`` at DEBUG level. The bytes on the wire go to the logger
``tandor.wire`` at DEBUG level ("TX 55 5A 02 03 B4"), watched only while that
logger shows DEBUG. Each record names its port in ``record.port``.

A process may hold many ports at once; calls on different ports run in
parallel from different threads, calls on one port take turns.
"""

import re as _re
from importlib import metadata as _metadata
from pathlib import Path as _Path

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



def _version() -> str:
    """The project's version: from the metadata of the distribution that
    holds this package, else (a source checkout) from its CMakeLists.txt."""
    here = _Path(__file__).resolve().parent
    try:
        distribution = _metadata.distribution("tandor")
        if _Path(str(distribution.locate_file("tandor"))).resolve() == here:
            return distribution.version
    except _metadata.PackageNotFoundError:
        pass
    cmake = here.parent.parent / "CMakeLists.txt"
    found = _re.search(r"project\(Tandor VERSION ([0-9.]+)", cmake.read_text()) if cmake.is_file() else None
    return found.group(1) if found else "unknown"


__version__ = _version()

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
