"""Reader of the console program's ".vk03" output files.

Layout (little-endian): "VK03", the record kind "PROF" or "AVRG", the note's
length L and its L bytes, the parameter size 20, then rate, resolution,
shutter time, idle time and measuring area (32 bits each), then the records
up to the end of the file. "PROF" records are containers as received, read
here row by row: one row of 6 x resolution bytes is one profile, with the Z
block (resolution big-endian 16-bit values) from byte 0 and the X block from
byte 2 x resolution; its last 16 bytes are its TimestampBlock. "AVRG"
records are 24 bytes: a row's mean Z (double) and its TimestampBlock."""

import os
import struct
from collections import namedtuple

import numpy as np

MAGIC = b"VK03"
KIND_PROFILES = b"PROF"
KIND_AVERAGES = b"AVRG"
_PARAMETER_SIZE = 20
_AVERAGE_RECORD = 24
# A scanner offers at most 4096 points per profile; anything larger is a
# damaged header.
_MAX_RESOLUTION = 4096

# The console program's scaling (that of the 100 type): raw 0 is no point.
_MM_PER_UNIT = 0.005
_Z_OFFSET = 86.16
_X_OFFSET = -163.84

Header = namedtuple("Header", "kind note rate resolution shutter_time idle_time measure_area data_offset")


class FormatError(ValueError):
    """The file is not a well-formed .vk03 file."""


def read_header(path, fd=None):
    """The header of the .vk03 file path (read through fd when given)."""
    own = fd is None
    if own:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        size = os.fstat(fd).st_size
        head = os.pread(fd, 12, 0)
        if len(head) < 12 or head[:4] != MAGIC:
            raise FormatError("%s: not a VK03 file" % path)
        kind = head[4:8]
        if kind not in (KIND_PROFILES, KIND_AVERAGES):
            raise FormatError("%s: unknown record kind %r" % (path, kind))
        (note_length,) = struct.unpack("<I", head[8:12])
        if 12 + note_length + 4 + _PARAMETER_SIZE > size:
            raise FormatError("%s: note of %d bytes passes the end of the file" % (path, note_length))
        note = os.pread(fd, note_length, 12)
        parameters = os.pread(fd, 4 + _PARAMETER_SIZE, 12 + note_length)
    finally:
        if own:
            os.close(fd)
    if len(note) != note_length or len(parameters) != 4 + _PARAMETER_SIZE:
        raise FormatError("%s: the file was cut short while it was read" % path)
    (parameter_size,) = struct.unpack("<I", parameters[:4])
    if parameter_size != _PARAMETER_SIZE:
        raise FormatError("%s: parameter block of %d bytes, not %d" % (path, parameter_size, _PARAMETER_SIZE))
    rate, resolution, shutter, idle, area = struct.unpack("<5I", parameters[4:])
    if kind == KIND_PROFILES and not 8 <= resolution <= _MAX_RESOLUTION:
        raise FormatError("%s: resolution %d" % (path, resolution))
    return Header(kind.decode(), note.decode("cp1252"), rate, resolution, shutter, idle, area,
                  12 + note_length + 4 + _PARAMETER_SIZE)


class Vk03File:
    """Layout of the records of a .vk03 file: header, record size, points,
    and where the TimestampBlock of a record lies."""

    def __init__(self, path, fd=None):
        self.header = read_header(path, fd)
        h = self.header
        if h.kind == KIND_PROFILES.decode():
            self.record_size = 6 * h.resolution
            self.points = h.resolution
            # A row ends with its TimestampBlock.
            self.timestamp_offset = self.record_size - 16
        else:
            self.record_size = _AVERAGE_RECORD
            self.points = 1
            # The mean Z, then the TimestampBlock.
            self.timestamp_offset = 8

    def values(self, rows):
        """X and Z in millimetres of rows (shape (n, record size)) as
        (n, 2, points); NaN where nothing was measured. Averaged files give
        one point per row at X 0 (the band's position is not in the file)."""
        rows = np.asarray(rows)
        if self.header.kind == KIND_AVERAGES.decode():
            z = np.ascontiguousarray(rows[:, :8]).view("<f8").reshape(-1, 1)
            x = np.where(np.isnan(z), np.nan, 0.0)
            return np.stack((x, z), axis=1)
        n = self.points
        raw_z = np.ascontiguousarray(rows[:, :2 * n]).view(">u2").astype(np.float64)
        raw_x = np.ascontiguousarray(rows[:, 2 * n:4 * n]).view(">u2").astype(np.float64)
        invalid = raw_z == 0
        z = raw_z * _MM_PER_UNIT + _Z_OFFSET
        x = raw_x * _MM_PER_UNIT + _X_OFFSET
        z[invalid] = np.nan
        x[invalid] = np.nan
        return np.stack((x, z), axis=1)
