"""Recording: the profiles of a recording file as numpy arrays.

Native recordings and AVI recordings are opened through the library's
LoadProfiles. A native file's records lie back to back behind its header:
they are read straight from the file when they are used, so a recording of
any size opens at once. AVI frames are rebuilt into records by the library,
one GetActualProfile per profile. The console program's ".vk03" files are
read directly.

Only regular files are opened. A file that another program cuts short while
it is open raises VKSError (ERROR_TRANSFER_END_OF_FILE) for the records it
lost."""

import ctypes
import os
import stat
from typing import Iterator, Optional

import numpy as np

from . import constants as C
from ._closing import Closing
from ._library import PartialProfile, library
from .errors import RecordingFileNotFound, VKSError
from .profiles import Window, convert, point_count, record_size
from .timestamps import TIMESTAMP_DTYPE, Timestamp, decode, timestamp
from .vk03 import MAGIC as VK03_MAGIC
from .vk03 import Vk03File

NATIVE = "native"
AVI = "avi"
VK03 = "vk03"

_LONG_HEADER = 0x80
_REARRANGEMENT = 0x40
# Bits of the native flags byte that no recorder sets.
_UNUSED_FLAGS = 0x30


def _native_header_length(flags):
    if not flags & _LONG_HEADER:
        return 2
    return 14 if flags & _REARRANGEMENT else 10


def _native_header_problem(head: bytes) -> Optional[str]:
    """Why the first bytes of a file cannot start a native recording (a text
    file, say), or None. Recorders write the unused flag bits 0, the
    rearrangement bit only with the long header, and scanner type 0 or 1."""
    if len(head) < 2:
        return None  # the library reports a file too short to load
    flags, scanner_type = head[0], head[1]
    if (flags & _UNUSED_FLAGS or (flags & _REARRANGEMENT and not flags & _LONG_HEADER)
            or scanner_type not in (C.SCANNER_TYPE_25, C.SCANNER_TYPE_100)):
        return "not a recording: its first bytes %r are no native, AVI or .vk03 header" % head[:8]
    return None


def _open_regular(path):
    """A descriptor of path for reading; only a regular file is taken, and
    opening never waits (a FIFO without a writer)."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except FileNotFoundError:
        raise RecordingFileNotFound(C.ERROR_FILE_CANNOT_OPEN, "Recording", path=path) from None
    except OSError as error:
        raise VKSError(C.ERROR_FILE_CANNOT_OPEN, "Recording", path=path, detail=error.strerror) from None
    mode = os.fstat(fd).st_mode
    if not stat.S_ISREG(mode):
        os.close(fd)
        kind = "a directory" if stat.S_ISDIR(mode) else "a FIFO" if stat.S_ISFIFO(mode) else "a device or socket"
        raise VKSError(C.ERROR_FILE_CANNOT_OPEN, "Recording", path=path, detail="not a regular file but " + kind)
    return fd


class Recording(Closing):
    """A recording file: len(), indexing (a profile's bytes as uint8, or a
    slice of them as a 2-D array), iteration, values() for X/Z in
    millimetres, to_numpy() for all of them at once, and timestamp() and
    timestamps() for each profile's counter and times.

    reflection selects the reflection converted from PROFILE and
    PARTIAL_PROFILE records. A file that cannot be opened raises VKSError
    naming its path (RecordingFileNotFound, also a FileNotFoundError, when
    it does not exist); one that is no recording raises VKSError with
    ERROR_FILE_WRONG_HEADER. A Recording serves one thread at a time."""

    def __init__(self, path, reflection: int = 0):
        self.path = os.fsdecode(os.fspath(path))
        self.reflection = reflection
        self._lib = None
        self.handle = None
        self._fd = None
        self._vk03 = None
        self._data_offset = 0
        self._count = 0
        self.format = None
        self._fd = _open_regular(path)
        try:
            magic = os.pread(self._fd, 4, 0)
            if magic == VK03_MAGIC:
                self._open_vk03()
            else:
                self._open_library(magic == b"RIFF")
        except BaseException:
            self.close()
            raise

    def _open_vk03(self):
        self.format = VK03
        self._vk03 = Vk03File(self.path, self._fd)
        self.configuration = None
        self.window = None
        self.scanner_type = C.SCANNER_TYPE_100
        self.rearrangement = 0
        self.record_size = self._vk03.record_size
        self.points = self._vk03.points
        self._data_offset = self._vk03.header.data_offset
        self._count = max(0, os.fstat(self._fd).st_size - self._data_offset) // self.record_size

    def _open_library(self, avi):
        self.format = AVI if avi else NATIVE
        if not avi:
            problem = _native_header_problem(os.pread(self._fd, 14, 0))
            if problem is not None:
                raise VKSError(C.ERROR_FILE_WRONG_HEADER, "Recording", path=self.path, detail=problem)
        self._lib = library()
        self.handle = self._lib.c_CreateVKSFirewire()
        if not self.handle:
            raise MemoryError("the library could not create a device handle")
        partial = PartialProfile()
        configuration, scanner_type, rearrangement = ctypes.c_int(), ctypes.c_int(), ctypes.c_uint()
        result = self._lib.c_LoadProfiles(self.handle, os.fsencode(self.path), ctypes.byref(partial),
                                          ctypes.byref(configuration), ctypes.byref(scanner_type),
                                          ctypes.byref(rearrangement))
        if result < 0:
            raise VKSError(result, "LoadProfiles", self.handle, path=self.path)
        self.configuration = C._enum_or_int(C.ProfileConfig, configuration.value)
        self.window = Window(partial.StartPoint, partial.StartPointData, partial.PointCount,
                             partial.PointDataWidth)
        self.scanner_type = C._enum_or_int(C.ScannerType, scanner_type.value)
        self.rearrangement = rearrangement.value
        self.record_size = record_size(self.configuration, self.window)
        self.points = point_count(self.configuration, self.window)
        self._count = result if avi else 0
        if not avi and result > 0:
            # The library checked the header; the records are read here, from
            # the file opened above. The count is taken from the file length,
            # so it is not cut at 32 bits.
            self._lib.c_LoadProfiles(self.handle, None, None, None, None, None)
            self._data_offset = _native_header_length(os.pread(self._fd, 1, 0)[0])
            self._count = (os.fstat(self._fd).st_size - self._data_offset) // self.record_size

    @property
    def is_container(self) -> bool:
        """The recording holds containers, not profiles."""
        return self.rearrangement != 0

    def __len__(self) -> int:
        return self._count

    def _index(self, index: int) -> int:
        if index < 0:
            index += self._count
        if not 0 <= index < self._count:
            raise IndexError("profile %d of %d" % (index, self._count))
        return index

    def _read_file(self, first: int, count: int) -> np.ndarray:
        """count records from record first, read from the file."""
        size = count * self.record_size
        data = os.pread(self._fd, size, self._data_offset + first * self.record_size) if size else b""
        if len(data) != size:
            raise VKSError(C.ERROR_TRANSFER_END_OF_FILE, "Recording", path=self.path,
                           detail="the file was cut short after it was opened: record %d is gone"
                                  % (first + len(data) // self.record_size))
        return np.frombuffer(data, dtype=np.uint8).reshape(count, self.record_size)

    def _read_avi(self, index: int) -> np.ndarray:
        lib = self._lib
        check_position = lib.c_LoadProfilesSetPos(self.handle, index)
        if check_position < 1:
            raise VKSError(check_position, "LoadProfilesSetPos", self.handle, path=self.path)
        buffer = np.empty(self.record_size, dtype=np.uint8)
        configuration = C.PROFILE if self.is_container else self.configuration
        result = lib.c_GetActualProfile(self.handle, buffer.ctypes.data_as(ctypes.c_void_p), self.record_size,
                                        configuration, None)
        if result < 0:
            raise VKSError(result, "GetActualProfile", self.handle, path=self.path)
        return buffer[:result]

    def __getitem__(self, index):
        if isinstance(index, slice):
            start, stop, step = index.indices(self._count)
            indices = range(start, stop, step)
            if self.format != AVI and step == 1:
                return self._read_file(start, len(indices))
            rows = np.empty((len(indices), self.record_size), dtype=np.uint8)
            for row, i in enumerate(indices):
                rows[row] = self[i]
            return rows
        index = self._index(index)
        if self.format == AVI:
            return self._read_avi(index)
        return self._read_file(index, 1)[0]

    def __iter__(self) -> Iterator[np.ndarray]:
        for index in range(self._count):
            yield self[index]

    def values(self, index: int) -> np.ndarray:
        """X and Z in millimetres of one profile, shape (2, points); NaN where
        nothing was measured."""
        if self._vk03 is not None:
            return self._vk03.values(self[index][np.newaxis])[0]
        if self.is_container:
            raise ValueError("%s holds containers; their values are not converted" % self.path)
        return convert(self.handle, self[index], self.configuration, self.window, self.scanner_type,
                       self.reflection)

    def _timestamp_offset(self) -> int:
        if self.is_container:
            raise ValueError("%s holds containers: each of their rows has a timestamp of its own" % self.path)
        if self._vk03 is not None:
            return self._vk03.timestamp_offset
        if self.record_size < C.TIMESTAMP_BLOCK_SIZE:
            raise ValueError("%s: a record of %d bytes holds no timestamp" % (self.path, self.record_size))
        return self.record_size - C.TIMESTAMP_BLOCK_SIZE

    def timestamp(self, index: int) -> Timestamp:
        """The counter, shutter times and CMM fields of one profile (its
        TimestampBlock), whatever values() gives for it."""
        offset = self._timestamp_offset()
        return timestamp(self[index][offset:offset + C.TIMESTAMP_BLOCK_SIZE])

    def timestamps(self) -> np.ndarray:
        """The TimestampBlocks of every profile as a structured array of
        TIMESTAMP_DTYPE (fields counter, shutter_open, shutter_close,
        in_counter, cmm_trigger, cmm_active, cmm_count); the counters show
        which profiles were lost (see timestamps.counter_steps)."""
        offset = self._timestamp_offset()
        result = np.empty(self._count, dtype=TIMESTAMP_DTYPE)
        # In chunks, so that a large recording is not read at once.
        chunk = max(1, (1 << 24) // self.record_size)
        for first in range(0, self._count, chunk):
            rows = self[first:first + chunk]
            result[first:first + len(rows)] = decode(rows[:, offset:offset + C.TIMESTAMP_BLOCK_SIZE])
        return result

    def counters(self) -> np.ndarray:
        """The 24-bit profile counter of every profile."""
        return self.timestamps()["counter"]

    def to_numpy(self, values: str = "raw") -> np.ndarray:
        """Every profile: values="raw" gives the records as (profiles, record
        bytes) uint8, values="mm" X and Z as (profiles, 2, points) float64.

        The records are read from the file at once (a memory map would kill
        the process with SIGBUS if another program cut the file short while
        the map is in use); index or slice the Recording to read a part."""
        if values == "raw":
            return self[:]
        if values != "mm":
            raise ValueError("values is 'raw' or 'mm', not %r" % (values,))
        if self._vk03 is not None:
            return self._vk03.values(self[:])
        result = np.empty((self._count, 2, self.points), dtype=np.float64)
        for index in range(self._count):
            result[index] = self.values(index)
        return result

    def close(self) -> None:
        if self.handle:
            if self.format == AVI:
                self._lib.c_LoadProfiles(self.handle, None, None, None, None, None)
            self._lib.c_DelDevice(self.handle)
            self.handle = None
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None

    def __enter__(self) -> "Recording":
        return self

    def __repr__(self) -> str:
        kind = getattr(self.configuration, "name", self.configuration) if self.format != VK03 else "vk03"
        if self.format != VK03 and self.is_container:
            kind = "containers"
        return "<vks.Recording %r: %s %s, %d profiles of %d points%s>" % (
            self.path, self.format, kind, self._count, self.points, "" if self._fd is not None else ", closed")
