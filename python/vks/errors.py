"""VKSError: a negative result of the library, with the library's own text."""

import ctypes

from ._library import library

# The longest error text is far below this.
_TEXT_SIZE = 512


def error_text(value, handle=None):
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
    """A call of the library failed: value is the library's result (a negative
    error value, or 0 where the call needed more), text the library's text."""

    def __init__(self, value, operation="", handle=None, text=None):
        self.value = int(value)
        self.operation = operation
        self.text = error_text(self.value, handle) if text is None else text
        where = operation + ": " if operation else ""
        super().__init__("%s%s (%d)" % (where, self.text.rstrip(), self.value))


def check(result, operation, handle=None):
    """result when it is 1 or more; VKSError otherwise."""
    if result < 1:
        raise VKSError(result, operation, handle)
    return result
