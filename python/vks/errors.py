"""The package's exceptions: VKSError for a negative result of the library
(with the library's own text), and its kinds for settings, files and a
recording that ended by itself."""

import ctypes
import errno
import os
from typing import Optional

from ._library import library

# The longest error text is far below this.
_TEXT_SIZE = 512


def error_text(value: int, handle=None) -> str:
    """The library's English text of an error value ("" when it has none).

    The library translates only through a live handle; without one a
    temporary handle is made. The texts are Windows-1252."""
    lib = library()
    buffer = ctypes.create_string_buffer(_TEXT_SIZE)
    own = None
    if not handle:
        own = lib.c_CreateVKSFirewire()
        handle = own
    try:
        result = lib.c_TranslateErrorValue(handle, int(value), buffer, _TEXT_SIZE)
        if result == 0 and own is None:
            # The caller's handle is gone: translate through a fresh one.
            return error_text(value)
    finally:
        if own:
            lib.c_DelDevice(own)
    if result <= 0:
        return ""
    return buffer.value.decode("cp1252")


class VKSError(Exception):
    """A call of the library failed.

    value is the library's result (a negative error value, or 0 where the
    call needed more), text the library's text of it, operation the call,
    path the file concerned (or None) and detail what the package adds."""

    def __init__(self, value: int, operation: str = "", handle=None, text: Optional[str] = None,
                 path=None, detail: str = ""):
        self.value = int(value)
        self.operation = operation
        self.text = error_text(self.value, handle) if text is None else text
        self.path = None if path is None else os.fsdecode(path)
        self.detail = detail
        message = "%s%s (%d)" % (operation + ": " if operation else "", self.text.rstrip(), self.value)
        if self.path is not None:
            message += ": %r" % self.path
        if detail:
            message += ": " + detail
        self._message = message
        super().__init__(message)

    def __str__(self) -> str:
        return self._message


class SettingError(VKSError, ValueError):
    """The library refused a setting's value (a ValueError as well)."""


class RecordingFileNotFound(VKSError, FileNotFoundError):
    """A recording file that does not exist (a FileNotFoundError as well)."""

    def __init__(self, value: int, operation: str = "", handle=None, text: Optional[str] = None,
                 path=None, detail: str = ""):
        FileNotFoundError.__init__(self, errno.ENOENT, os.strerror(errno.ENOENT), path)
        VKSError.__init__(self, value, operation, handle, text, path, detail)
        self.errno = errno.ENOENT
        self.strerror = os.strerror(errno.ENOENT)
        self.filename = self.path


class RecordingStopped(VKSError):
    """A recording ended by itself before it was stopped (the library posts
    ERROR_STOPSAVING): the file reached the maximum file size
    (Scanner.max_file_size), a write failed, or the profiles no longer fit the
    recording. statistics holds the counts of the recording (see
    Scanner.statistics); profiles that came after the end are not in the
    file."""

    def __init__(self, path, reason: str, statistics: dict):
        self.reason = reason
        self.statistics = statistics
        super().__init__(100, "SaveProfiles", text="the recording ended by itself", path=path, detail=reason)


# The library's refusals of a setting's value (not of the device's state):
# buffer count, packet size, profile configuration, resolution, reflection,
# feature address, container size, width and rearrangement, and the partial
# profile's window.
_SETTING_VALUE_ERRORS = frozenset(range(-159, -149)) - {-156} | frozenset(range(-355, -349))


def check(result: int, operation: str, handle=None) -> int:
    """result when it is 1 or more; VKSError otherwise (SettingError for a
    value the library refuses)."""
    if result < 1:
        if result in _SETTING_VALUE_ERRORS:
            raise SettingError(result, operation, handle)
        raise VKSError(result, operation, handle)
    return result
