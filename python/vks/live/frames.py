"""The binary frame the page draws: the newest profile as X/Z and a few
height-map rows chosen from the profiles that came since the last frame.

Layout, little-endian: the magic b"VKL1", then five uint32 (frame number,
profiles received modulo 2**32, points of the profile, height-map rows,
points per row), then float32 X of every point, float32 Z of every point and
float32 Z of every row, point by point. NaN marks a point without a
measurement."""

import struct

import numpy as np

MAGIC = b"VKL1"
HEADER = struct.Struct("<4s5I")
# At most this many height-map rows per frame: a fast scanner's rows are
# thinned evenly rather than queued.
MAX_ROWS_PER_FRAME = 4


def pick_rows(count, limit=MAX_ROWS_PER_FRAME):
    """Indices of at most limit of count new profiles, evenly spread and
    always ending with the newest."""
    if count <= limit:
        return list(range(count))
    step = count / limit
    return [count - 1 - int(i * step) for i in reversed(range(limit))]


def build(number, received, profile, rows):
    """One frame: profile is (2, points) X/Z in mm or None, rows a list of Z
    arrays of equal length."""
    points = 0 if profile is None else profile.shape[1]
    width = len(rows[0]) if rows else 0
    parts = [HEADER.pack(MAGIC, number & 0xFFFFFFFF, received & 0xFFFFFFFF, points, len(rows), width)]
    if profile is not None:
        parts.append(np.ascontiguousarray(profile, dtype="<f4").tobytes())
    for row in rows:
        parts.append(np.ascontiguousarray(row, dtype="<f4").tobytes())
    return b"".join(parts)


def parse(frame):
    """The parts of a frame (for tests and the benchmark): number, received,
    X, Z and the rows as a (rows, width) array."""
    magic, number, received, points, count, width = HEADER.unpack_from(frame)
    if magic != MAGIC:
        raise ValueError("not a frame")
    values = np.frombuffer(frame, dtype="<f4", offset=HEADER.size)
    if values.size != 2 * points + count * width:
        raise ValueError("frame of %d values, header says %d" % (values.size, 2 * points + count * width))
    return number, received, values[:points], values[points:2 * points], values[2 * points:].reshape(count, width)
