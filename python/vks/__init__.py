"""Python access to libVKS: scanners, profile streams, recordings.

    import vks
    with vks.Scanner() as scanner:
        with scanner.stream(vks.PURE_PROFILE, 256, values="mm") as stream:
            x, z = next(stream)
    with vks.Recording("scan.vks") as recording:
        heights = recording.to_numpy("mm")[:, 1]
"""

from .constants import *  # noqa: F401,F403 - the names of VKS.h
from ._library import LibraryNotFound, library_path
from .errors import VKSError, error_text
from .profiles import Window
from .recording import Recording
from .scanner import Recorder, Scanner
from .stream import ProfileStream

__all__ = [name for name in dir() if not name.startswith("_")]
