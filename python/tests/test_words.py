"""The package's words for a port error are the library's, as tandorctl's and Sedrake's are."""

import ctypes
import errno

import pytest

from tandor import _native as native
from tandor import _port_words


@pytest.mark.parametrize(
    "code, words",
    [
        (errno.ENOENT, "no such port"),
        (errno.EBUSY, "the port is held by another program"),
        (errno.EACCES, "permission denied (add your user to the dialout group and log in again)"),
        (errno.EKEYREJECTED, "the server's certificate is not trusted"),
        (errno.ECONNABORTED,
         "the server closed the connection after the TLS handshake (does it want a client certificate?)"),
        # No words in the library: the system's message, or none at all.
        (errno.EPIPE, "Broken pipe"),
        (0, "no reason given by the system"),
    ],
)
def test_words_for_each_code(code: int, words: str) -> None:
    assert _port_words.port_failure_words(code) == words


def test_the_words_are_copied_whole_or_cut_and_counted() -> None:
    library = native.library()
    whole = "the port is held by another program"
    cut = ctypes.create_string_buffer(9)
    assert library.td_port_error_words(errno.EBUSY, cut, len(cut)) == len(whole)
    assert cut.value == whole[:8].encode()
    assert library.td_port_error_words(errno.EBUSY, None, 0) == len(whole)
    room = ctypes.create_string_buffer(b"x" * 7, native.TD_PORT_ERROR_WORDS_CAPACITY)
    assert library.td_port_error_words(errno.EPIPE, room, len(room)) == 0 and room.value == b""
    assert library.td_port_error_words(errno.EBUSY, None, 4) == -1
    assert library.td_port_error_words(errno.EBUSY, room, -1) == -1
