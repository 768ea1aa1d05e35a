"""Python access to libVKS: scanners, profile streams, recordings.

    import vks
    with vks.Scanner() as scanner:
        with scanner.stream(vks.PURE_PROFILE, 256, values="mm") as stream:
            x, z = next(stream)
    with vks.Recording("scan.vks") as recording:
        heights = recording.to_numpy("mm")[:, 1]
        counters = recording.counters()

The library is the one installed with the package, else the file the
environment variable VKS_LIBRARY names, else the one the dynamic loader
finds. The library reads its settings (trace) from the INI file that the
environment variable VKS_INI names.
"""

from . import timestamps
from .constants import *  # noqa: F401,F403 - the names of VKS.h
from ._library import LibraryNotFound, library_path
from .errors import RecordingFileNotFound, RecordingStopped, SettingError, VKSError, error_text
from .profiles import Window
from .recording import Recording
from .scanner import DEFAULT_BAUD_RATE, Recorder, Scanner, ScannerInfo, interfaces
from .stream import ProfileStream
from .timestamps import Timestamp

__all__ = [name for name in dir() if not name.startswith("_")]
