"""Words for why a serial port could not be opened or used.

The words come from the library (td_port_error_words), the same that
tandorctl and Sedrake print, so a test rig's log reads like tandorctl's.
"""

import ctypes
import errno
import os
import re
import sys

from . import _native
from ._names import shown


def port_failure_words(code: int) -> str:
    """The words for a platform error code (errno, or GetLastError on Windows)."""
    text = ctypes.create_string_buffer(_native.TD_PORT_ERROR_WORDS_CAPACITY)
    length = _native.library().td_port_error_words(code, text, len(text))
    if length > 0:
        return text.value.decode("utf-8")
    if code == 0:
        return "no reason given by the system"
    if sys.platform == "win32":
        return ctypes.FormatError(code)
    return os.strerror(code)


_SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]+://")
_CA_OPTION = re.compile(r"[?&]ca=([^&]*)")
# The codes of an untrusted server certificate.
_UNTRUSTED = (-2146893019,) if sys.platform == "win32" else (getattr(errno, "EKEYREJECTED", -1),)


def trusted_by(name: str, code: int) -> str:
    """Whom an untrusted server was checked against, as tandorctl says it.

    " (CA file FILE)" or " (the system's trust store)" after the words of an
    untrusted certificate; "" for every other code.
    """
    if code not in _UNTRUSTED:
        return ""
    ca = _CA_OPTION.search(name)
    return f" (CA file {ca.group(1)})" if ca else " (the system's trust store)"


def tried_path(name: str) -> str:
    """Where the library looked for a local port, when that is not the name.

    As tandorctl says it: " (tried /dev/lampA)" for a bare name, the full
    path of a relative one (a name holding a slash, from the working folder);
    "" for no name, a network name, an absolute path, and on Windows.
    """
    if sys.platform == "win32" or not name or _SCHEME.match(name):
        return ""
    tried = name if "/" in name else "/dev/" + name
    if not tried.startswith("/"):
        tried = os.getcwd() + "/" + tried
    return "" if tried == name else f" (tried {shown(tried)})"
