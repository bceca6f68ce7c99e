"""The exceptions of the tandor package: each one carries its reason."""

from typing import Optional

from . import _names


class TandorError(Exception):
    """Base of every failure this package reports."""


class LibraryNotFound(TandorError):
    """The Tandor library could not be loaded."""


class OpenError(TandorError):
    """The port would not open.

    ``code`` is the platform's error code (errno, or GetLastError on
    Windows), 0 for a name the package refused itself (holding a NUL, with
    no spelling in the file system's encoding); the message names the port
    (escaped as tandorctl shows it), the baud rate and the reason in the
    words tandorctl uses, e.g. "cannot open port /dev/ttyUSB0 at 9600 baud:
    no such port".
    """

    def __init__(self, message: str, port: str, baud: int, code: int) -> None:
        super().__init__(message)
        self.port = port
        self.baud = baud
        self.code = code


class PortClosed(TandorError):
    """The port object was used after it was closed."""


class PortBusy(TandorError):
    """No longer raised: a process may hold many ports at once.

    Kept so that scripts written when a second open failed, and that catch
    it, still run.
    """


class PortGone(TandorError):
    """The device went away (unplugged, hung up): only closing the port helps."""

    def __init__(self, port: str) -> None:
        super().__init__(f"the port {_names.shown(port)} went away")
        self.port = port


class WriteFailed(TandorError):
    """The port refused to send a request."""

    def __init__(self, message: str, code: int) -> None:
        super().__init__(message)
        self.code = code


class AnswerError(TandorError):
    """The controller's answer was missing, damaged or a refusal.

    Raised as itself for frame data that did not come as frame data.
    ``reason`` is the library's words for how the exchange ended ("no
    answer within the reply wait", "answers arrive after the reply wait:
    only earlier requests' answers came", ...), "" where it gave none.
    """

    def __init__(self, message: str, what: str, reason: str = "") -> None:
        super().__init__(message)
        self.what = what
        self.reason = reason


class NoAnswer(AnswerError):
    """The controller did not answer within the library's wait."""

    def __init__(self, what: str, detail: str = "", reason: str = "") -> None:
        super().__init__(f"{what}: the controller did not answer{detail}", what, reason)


class BadAnswer(AnswerError):
    """Bytes came, but no valid answer: damaged, or for another command."""

    def __init__(self, what: str, detail: str = "", reason: str = "") -> None:
        super().__init__(f"{what}: the controller's answer was damaged or not for this command{detail}", what, reason)


class CommandRefused(AnswerError):
    """A text command was answered with a status other than "OK"."""

    def __init__(self, what: str, status: int, word: Optional[str]) -> None:
        shown = word if word is not None else f"status {status}"
        super().__init__(f"{what}: the controller answered {shown}", what)
        self.status = status
        self.word = shown
