"""Profile layouts and their conversion to X/Z in millimetres through the
library's own conversion (ConvertProfile2Values, ConvertPartProfile2Values)."""

import ctypes
from collections import namedtuple

import numpy as np

from . import constants as C
from ._library import PartialProfile, c_double_p, library
from .errors import VKSError

# Window of the points and point bytes a profile holds.
Window = namedtuple("Window", "start_point start_point_data point_count point_data_width")

_CONVERSION_XZ = 0x1800  # result bits of pX and pZ


def record_size(configuration: int, window: "Window") -> int:
    """Bytes of one profile of that configuration and window; containers and
    partial profiles have no trailer of their own."""
    size = window.point_count * window.point_data_width
    if configuration in (C.PURE_PROFILE, C.QUARTER_PROFILE):
        size += C.TIMESTAMP_BLOCK_SIZE
    return size


def full_window(configuration: int, resolution: int, reflection: int = 0) -> "Window":
    """The window of a full profile of that configuration (as the recorder
    writes it into its header)."""
    if configuration == C.PROFILE:
        return Window(0, 0, resolution, 64)
    if configuration == C.QUARTER_PROFILE:
        return Window(0, reflection * 16, resolution, 16)
    if configuration in (C.PURE_PROFILE, C.PURE_PROFILE_CSV):
        return Window(0, reflection * 16 + 4, resolution, 4)
    raise ValueError("no full window for profile configuration %r" % configuration)


def _as_pointer(data):
    """Pointer to the bytes of data (bytes or a contiguous numpy array) and
    the object that keeps them alive during the call."""
    if isinstance(data, (bytes, bytearray)):
        array = np.frombuffer(data, dtype=np.uint8)
    else:
        array = np.ascontiguousarray(data, dtype=np.uint8)
    return array.ctypes.data_as(ctypes.c_void_p), array


def point_count(configuration: int, window: "Window") -> int:
    """Points a conversion yields: a partial profile loses the points its
    TimestampBlock takes."""
    if configuration != C.PARTIAL_PROFILE:
        return window.point_count
    if window.point_data_width == 0:
        return 0
    taken = -(-C.TIMESTAMP_BLOCK_SIZE // window.point_data_width)
    return max(0, window.point_count - taken)


def convert(handle, data, configuration: int, window: "Window", scanner_type: int,
            reflection: int = 0) -> np.ndarray:
    """X and Z in millimetres of one profile as an array of shape (2, points);
    points without a measurement (raw Z 0, which the conversion leaves at
    0.0) are NaN in both rows.

    handle is any live device handle; the conversion does not use the device.
    For PURE_PROFILE and QUARTER_PROFILE the record holds one reflection
    only, so reflection applies to PROFILE and PARTIAL_PROFILE data."""
    lib = library()
    points = point_count(configuration, window)
    size = record_size(configuration, window)
    if len(data) < size:
        raise ValueError("a profile of this layout has %d bytes, not %d" % (size, len(data)))
    x = np.zeros(max(points, 1), dtype=np.float64)
    z = np.zeros(max(points, 1), dtype=np.float64)
    pointer, keep = _as_pointer(data)
    px = x.ctypes.data_as(c_double_p)
    pz = z.ctypes.data_as(c_double_p)
    if configuration == C.PARTIAL_PROFILE:
        partial = PartialProfile(*window)
        result = lib.c_ConvertPartProfile2Values(handle, pointer, ctypes.byref(partial), scanner_type,
                                                 reflection, 1, None, None, None, px, pz, None, None)
    else:
        if configuration == C.PURE_PROFILE_CSV:
            configuration = C.PURE_PROFILE
        if configuration != C.PROFILE:
            reflection = 0
        result = lib.c_ConvertProfile2Values(handle, pointer, window.point_count, configuration,
                                             scanner_type, reflection, 1, None, None, None, px, pz,
                                             None, None)
    del keep
    if result < 0:
        raise VKSError(result, "ConvertProfile2Values", handle)
    if points and result & _CONVERSION_XZ != _CONVERSION_XZ:
        raise ValueError("reflection %d is not part of this profile's window" % reflection)
    values = np.stack((x[:points], z[:points]))
    if configuration == C.PROFILE and reflection == 3 and points:
        # The TimestampBlock takes the place of the last point's reflection 3.
        values[:, -1] = 0.0
    values[:, values[1] == 0.0] = np.nan
    return values
