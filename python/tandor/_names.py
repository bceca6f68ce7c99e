"""Port names as the library takes them and as messages show them.

A name is bytes to the system: it goes to the library through os.fsencode
(a name that ``tandor.ports()`` gave, or that came from os.listdir, opens
even when it is not UTF-8), and a message shows it as tandorctl does
(common/escape.cpp of the source tree): as it stands when it reads
unambiguously, else in double quotes, with control characters, the C1 and
bidirectional controls and bytes that are not UTF-8 as \\xHH, and \\" \\\\.
"""

import os
from typing import Iterator, Tuple

# Characters that act rather than show: C1 controls, and the bidirectional
# embeddings, overrides and isolates, which reorder the text after them.
_ACTING = (range(0x80, 0xA0), range(0x202A, 0x202F), range(0x2066, 0x206A))


def encoded(name: str) -> bytes:
    """The name as the system spells it; UnicodeError when it has no spelling."""
    return os.fsencode(name)


def shown(name: str) -> str:
    """A port name for a message, as tandorctl shows it.

    A name with no spelling in the file system's encoding (a lone surrogate
    that os.fsdecode never gives) shows its UTF-8 bytes, as escapes.
    """
    try:
        spelled = encoded(name)
    except UnicodeError:
        spelled = name.encode("utf-8", "surrogatepass")
    return shown_bytes(spelled)


def _sequence_length(text: bytes, at: int) -> int:
    """The length of the UTF-8 sequence at text[at], 0 when none begins there."""
    lead = text[at]
    if lead < 0x80:
        return 1
    for length in (2, 3, 4):
        try:
            text[at : at + length].decode("utf-8")
            return length
        except UnicodeDecodeError:
            continue
    return 0


def _characters(text: bytes) -> Iterator[Tuple[bytes, bool]]:
    """Each UTF-8 sequence of text, or each byte that begins none, with whether it is valid."""
    at = 0
    while at < len(text):
        length = _sequence_length(text, at)
        yield text[at : at + (length or 1)], length != 0
        at += length or 1


def _escaped(sequence: bytes, valid: bool) -> bool:
    if not valid:
        return True
    if len(sequence) == 1:
        return sequence[0] < 0x20 or sequence[0] == 0x7F
    point = ord(sequence.decode("utf-8"))
    return any(point in acting for acting in _ACTING)


def _hex(sequence: bytes) -> str:
    return "".join(f"\\x{byte:02X}" for byte in sequence)


def shown_bytes(name: bytes) -> str:
    """A name in the system's spelling for a message, as tandorctl shows it."""
    plain = (
        name != b""
        and not any(_escaped(sequence, valid) for sequence, valid in _characters(name))
        and b" (" not in name
        and b'"' not in name
        and not name.startswith(b" ")
        and not name.endswith(b" ")
    )
    if plain:
        return name.decode("utf-8")
    out = []
    for sequence, valid in _characters(name):
        if _escaped(sequence, valid):
            out.append(_hex(sequence))
        else:
            text = sequence.decode("utf-8")
            out.append("\\" + text if text in ('"', "\\") else text)
    return '"' + "".join(out) + '"'
