"""The package's words for a port error are tandorctl's and Sedrake's.

tandorctl and Sedrake take theirs from common/port_error_text.h; the package
keeps a copy (it is compiled into nothing). This reads the header's two
tables, as the preprocessor would pick them, and compares them with the copy.
"""

import errno
import re
from typing import Dict

import pytest

from tandor import _port_words

from conftest import SOURCE

HEADER = SOURCE / "common" / "port_error_text.h"
ENTRY = re.compile(r'^\s*\{(-?\w+),\s*"([^"]*)"\},')
CONDITION = re.compile(r"^#\s*if\s+defined\((\w+)\)")


def header_table(defined: Dict[str, bool]) -> Dict[int, str]:
    """The entries the preprocessor keeps when the macros in defined are set."""
    table: Dict[int, str] = {}
    taken = [True]  # one flag per open #if, whether its current branch is taken
    for line in HEADER.read_text().splitlines():
        condition = CONDITION.match(line)
        if condition:
            taken.append(taken[-1] and defined.get(condition.group(1), False))
        elif line.startswith("#else"):
            outer = taken[-2]
            taken[-1] = outer and not taken[-1]
        elif line.startswith("#endif"):
            taken.pop()
        elif all(taken) and (entry := ENTRY.match(line)):
            name, text = entry.groups()
            table[int(name) if name.lstrip("-").isdigit() else getattr(errno, name)] = text
    return table


@pytest.mark.parametrize(
    "defined, copy",
    [
        ({"_WIN32": True}, _port_words._WINDOWS_WORDS),
        ({"_WIN32": False, "__linux__": True}, _port_words._POSIX_WORDS),
    ],
    ids=["windows", "linux"],
)
def test_same_words_as_tandorctl(defined: Dict[str, bool], copy: Dict[int, str]) -> None:
    table = header_table(defined)
    assert len(table) >= 8
    assert copy == table


def test_codes_without_words_get_the_systems_message() -> None:
    assert _port_words.port_failure_words(0) == "no reason given by the system"
    assert _port_words.port_failure_words(errno.EPIPE) == "Broken pipe"
