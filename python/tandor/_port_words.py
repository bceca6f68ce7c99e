"""Words for why a serial port could not be opened or used.

These are the words that tandorctl and Sedrake print (their table lives in
common/port_error_text.h of the source tree, and tests/test_words.py checks
that this copy says the same), so a test rig's log reads like tandorctl's.
"""

import errno
import os
import re
import sys
from typing import Dict

from ._names import shown

_WINDOWS_WORDS: Dict[int, str] = {
    2: "no such port",  # ERROR_FILE_NOT_FOUND
    3: "no such port",  # ERROR_PATH_NOT_FOUND
    123: "no such port",  # ERROR_INVALID_NAME
    5: "the port is held by another program",  # ERROR_ACCESS_DENIED: COM ports open exclusively
    32: "the port is held by another program",  # ERROR_SHARING_VIOLATION
    87: "the driver refused the baud rate",  # ERROR_INVALID_PARAMETER from SetCommState
    206: "the port name is too long (at most 127 characters)",  # ERROR_FILENAME_EXCED_RANGE
    487: "no port name given",  # ERROR_INVALID_ADDRESS: td_uart_open's for no name
    1167: "the device is not connected",  # ERROR_DEVICE_NOT_CONNECTED
    # Ports behind a serial device server (socket://, rfc2217://), Winsock codes.
    11001: "the server's name was not found",  # WSAHOST_NOT_FOUND
    10061: "the connection was refused (nothing listens at that address and port)",  # WSAECONNREFUSED
    10051: "no route to the server",  # WSAENETUNREACH
    10065: "no route to the server",  # WSAEHOSTUNREACH
    10060: "timed out: the server did not answer",  # WSAETIMEDOUT
    10043: "the server does not offer COM port control (try socket://)",  # WSAEPROTONOSUPPORT
    10054: "the server closed the connection (is its port in use by another client?)",  # WSAECONNRESET
    1460: "timed out: no COM port answer (a raw TCP port is reached as socket://)",  # ERROR_TIMEOUT
    10055: "the server stopped reading",  # WSAENOBUFS
    10044: "not a kind of port (the kinds are socket://, tcp://, rfc2217://, tls://, rfc2217+tls://)",  # WSAESOCKTNOSUPPORT
    10039: "no port number in the name (HOST:PORT)",  # WSAEDESTADDRREQ
    13: "the port number is not a number from 1 to 65535",  # ERROR_INVALID_DATA
    10049: "no host in the name (HOST:PORT, an IPv6 address in brackets)",  # WSAEADDRNOTAVAIL
    10048: "the server says its line is in use by another client",  # WSAEADDRINUSE
    10042: "not an option of a TLS port (the options are ca=, cert=, key=)",  # WSAENOPROTOOPT
    # TLS (tls://, rfc2217+tls://): Schannel's and the certificate store's codes.
    -2146893019: "the server's certificate is not trusted",  # SEC_E_UNTRUSTED_ROOT
    -2146893022: "the server's certificate is for another name or address",  # SEC_E_WRONG_PRINCIPAL
    -2146893018: "the server does not speak TLS 1.2 or later",  # SEC_E_ILLEGAL_MESSAGE
    -2146893032: "timed out: no TLS handshake (a silent server, or no TLS there)",  # SEC_E_INCOMPLETE_MESSAGE
    10053: "the server closed the connection after the TLS handshake (does it want a client certificate?)",
    -2146885629: "the CA file, client certificate or key cannot be read (PEM files)",  # CRYPT_E_FILE_ERROR
}

_PERMISSION_WORDS = (
    "permission denied (add your user to the dialout group and log in again)"
    if sys.platform.startswith("linux")
    else "permission denied"
)

_POSIX_WORDS: Dict[int, str] = {
    errno.ENOENT: "no such port",
    errno.ENODEV: "no such port",
    errno.ENXIO: "no such port",
    errno.ENOTDIR: "no such port",
    errno.EWOULDBLOCK: "the port is held by another program",
    errno.EBUSY: "the port is held by another program",
    errno.EACCES: _PERMISSION_WORDS,
    errno.EPERM: _PERMISSION_WORDS,
    errno.EINVAL: "the driver refused the baud rate",
    errno.ENOTTY: "not a serial port",
    errno.ENAMETOOLONG: "the port name is too long (at most 127 characters)",
    errno.EFAULT: "no port name given",  # td_uart_open's for no name
    errno.EIO: "the device is gone",
    # Ports behind a serial device server (socket://, rfc2217://); a name
    # that does not resolve is reported as ENODATA, a malformed network name
    # with a code for each fault.
    errno.ENODATA: "the server's name was not found",
    errno.ECONNREFUSED: "the connection was refused (nothing listens at that address and port)",
    errno.ENETUNREACH: "no route to the server",
    errno.EHOSTUNREACH: "no route to the server",
    errno.ETIMEDOUT: "timed out: the server did not answer",
    errno.EPROTONOSUPPORT: "the server does not offer COM port control (try socket://)",
    errno.ECONNRESET: "the server closed the connection (is its port in use by another client?)",
    errno.ETIME: "timed out: no COM port answer (a raw TCP port is reached as socket://)",
    errno.ENOBUFS: "the server stopped reading",
    errno.ESOCKTNOSUPPORT: "not a kind of port (the kinds are socket://, tcp://, rfc2217://, tls://, rfc2217+tls://)",
    errno.EDESTADDRREQ: "no port number in the name (HOST:PORT)",
    errno.EDOM: "the port number is not a number from 1 to 65535",
    errno.EADDRNOTAVAIL: "no host in the name (HOST:PORT, an IPv6 address in brackets)",
    errno.EADDRINUSE: "the server says its line is in use by another client",
    errno.ENOPROTOOPT: "not an option of a TLS port (the options are ca=, cert=, key=)",
    # TLS (tls://, rfc2217+tls://).
    errno.EPROTO: "the server does not speak TLS 1.2 or later",
    errno.ENOMSG: "timed out: no TLS handshake (a silent server, or no TLS there)",
    errno.ECONNABORTED: "the server closed the connection after the TLS handshake (does it want a client certificate?)",
}
if sys.platform.startswith("linux"):  # codes that only Linux has
    _POSIX_WORDS.update(
        {
            errno.EKEYREJECTED: "the server's certificate is not trusted",
            errno.EREMCHG: "the server's certificate is for another name or address",
            errno.ENOKEY: "the CA file, client certificate or key cannot be read (PEM files)",
        }
    )

PORT_ERROR_WORDS: Dict[int, str] = _WINDOWS_WORDS if sys.platform == "win32" else _POSIX_WORDS


def port_failure_words(code: int) -> str:
    """The words for a platform error code (errno, or GetLastError on Windows)."""
    words = PORT_ERROR_WORDS.get(code)
    if words is not None:
        return words
    if code == 0:
        return "no reason given by the system"
    if sys.platform == "win32":
        import ctypes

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
