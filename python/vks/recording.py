"""Recording: the profiles of a recording file as numpy arrays.

Native recordings and AVI recordings are opened through the library's
LoadProfiles. A native file's records lie back to back behind its header, so
they are memory-mapped: a recording of any size opens at once and a profile
is read only when it is used. AVI frames are rebuilt into records by the
library, one GetActualProfile per profile. The console program's ".vk03"
files are read directly."""

import ctypes
import os

import numpy as np

from . import constants as C
from ._library import PartialProfile, library
from .errors import VKSError
from .profiles import Window, convert, point_count, record_size
from .vk03 import MAGIC as VK03_MAGIC
from .vk03 import Vk03File

NATIVE = "native"
AVI = "avi"
VK03 = "vk03"

_LONG_HEADER = 0x80
_REARRANGEMENT = 0x40


def _native_header_length(flags):
    if not flags & _LONG_HEADER:
        return 2
    return 14 if flags & _REARRANGEMENT else 10


class Recording:
    """A recording file: len(), indexing (a profile's bytes as uint8, or a
    slice of them as a 2-D array), iteration, values() for X/Z in
    millimetres and to_numpy() for all of them at once.

    reflection selects the reflection converted from PROFILE and
    PARTIAL_PROFILE records. A Recording serves one thread at a time."""

    def __init__(self, path, reflection=0):
        self.path = os.fspath(path)
        self.reflection = reflection
        self._lib = None
        self.handle = None
        self._rows = None
        self._vk03 = None
        try:
            with open(self.path, "rb") as file:
                magic = file.read(4)
        except OSError:
            # The library reports a file it cannot open with its own error.
            magic = b""
        if magic == VK03_MAGIC:
            self._open_vk03()
        else:
            self._open_library(magic == b"RIFF")

    # ---- opening ----
    def _open_vk03(self):
        self.format = VK03
        self._vk03 = Vk03File(self.path)
        self.configuration = None
        self.window = None
        self.scanner_type = C.SCANNER_TYPE_100
        self.rearrangement = 0
        self.record_size = self._vk03.record_size
        self.points = self._vk03.points
        self._count = self._vk03.count
        self._rows = self._vk03.rows

    def _open_library(self, avi):
        self.format = AVI if avi else NATIVE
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
            error = VKSError(result, "LoadProfiles", self.handle)
            self.close()
            raise error
        self.configuration = configuration.value
        self.window = Window(partial.StartPoint, partial.StartPointData, partial.PointCount,
                             partial.PointDataWidth)
        self.scanner_type = scanner_type.value
        self.rearrangement = rearrangement.value
        self.record_size = record_size(self.configuration, self.window)
        self.points = point_count(self.configuration, self.window)
        self._count = result if avi else 0
        if not avi and result > 0:
            # The library checked the header; the records are mapped instead
            # of read through the library. The count is taken from the file
            # length, so it is not cut at 32 bits.
            self._lib.c_LoadProfiles(self.handle, None, None, None, None, None)
            with open(self.path, "rb") as file:
                header_length = _native_header_length(file.read(1)[0])
            self._count = (os.path.getsize(self.path) - header_length) // self.record_size
            self._rows = np.memmap(self.path, dtype=np.uint8, mode="r", offset=header_length,
                                   shape=(self._count, self.record_size))
        elif result == 0:
            self._rows = np.zeros((0, self.record_size), dtype=np.uint8)

    @property
    def is_container(self):
        """The recording holds containers, not profiles."""
        return self.rearrangement != 0

    # ---- access ----
    def __len__(self):
        return self._count

    def _index(self, index):
        if index < 0:
            index += self._count
        if not 0 <= index < self._count:
            raise IndexError("profile %d of %d" % (index, self._count))
        return index

    def _read_avi(self, index):
        lib = self._lib
        check_position = lib.c_LoadProfilesSetPos(self.handle, index)
        if check_position < 1:
            raise VKSError(check_position, "LoadProfilesSetPos", self.handle)
        buffer = np.empty(self.record_size, dtype=np.uint8)
        configuration = C.PROFILE if self.is_container else self.configuration
        result = lib.c_GetActualProfile(self.handle, buffer.ctypes.data_as(ctypes.c_void_p), self.record_size,
                                        configuration, None)
        if result < 0:
            raise VKSError(result, "GetActualProfile", self.handle)
        return buffer[:result]

    def __getitem__(self, index):
        if isinstance(index, slice):
            indices = range(*index.indices(self._count))
            if self._rows is not None:
                return self._rows[index]
            rows = np.empty((len(indices), self.record_size), dtype=np.uint8)
            for row, i in enumerate(indices):
                rows[row] = self._read_avi(i)
            return rows
        index = self._index(index)
        if self._rows is not None:
            return self._rows[index]
        return self._read_avi(index)

    def __iter__(self):
        for index in range(self._count):
            yield self[index]

    def values(self, index):
        """X and Z in millimetres of one profile, shape (2, points); NaN where
        nothing was measured."""
        if self._vk03 is not None:
            return self._vk03.values(self[index][np.newaxis])[0]
        if self.is_container:
            raise ValueError("%s holds containers; their values are not converted" % self.path)
        return convert(self.handle, self[index], self.configuration, self.window, self.scanner_type,
                       self.reflection)

    def to_numpy(self, values="raw"):
        """Every profile: values="raw" gives the records as (profiles, record
        bytes) uint8 (memory-mapped for native and .vk03 files), values="mm"
        X and Z as (profiles, 2, points) float64."""
        if values == "raw":
            return self[:]
        if values != "mm":
            raise ValueError("values is 'raw' or 'mm', not %r" % (values,))
        if self._vk03 is not None:
            return self._vk03.values(self._rows)
        result = np.empty((self._count, 2, self.points), dtype=np.float64)
        for index in range(self._count):
            result[index] = self.values(index)
        return result

    # ---- life cycle ----
    def close(self):
        if self.handle:
            if self.format == AVI:
                self._lib.c_LoadProfiles(self.handle, None, None, None, None, None)
            self._lib.c_DelDevice(self.handle)
            self.handle = None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass
