"""The TimestampBlock that ends every profile and container row, decoded.

Its 16 bytes (big-endian): the profile counter word (lower 24 bits: the
profile counter, one more per profile, wrapping at 2**24), the cycle-time
stamp of the shutter opening, the input counter (16 bits), the CMM word
(bit 15 trigger flag, bit 14 active flag, bits 13-0 output pulse count) and
the cycle-time stamp of the shutter closing. A cycle-time stamp is seconds
(bits 31-25, wrapping after 127), cycles of 1/8000 s (bits 24-12) and
offsets of 1/24576000 s (bits 11-0)."""

from typing import NamedTuple

import numpy as np

from .constants import TIMESTAMP_BLOCK_SIZE

# The profile counter wraps at this value.
COUNTER_MODULUS = 1 << 24

# One decoded block per element.
TIMESTAMP_DTYPE = np.dtype([("counter", np.uint32), ("shutter_open", np.float64), ("shutter_close", np.float64),
                            ("in_counter", np.uint16), ("cmm_trigger", np.bool_), ("cmm_active", np.bool_),
                            ("cmm_count", np.uint16)])


class Timestamp(NamedTuple):
    """One decoded TimestampBlock; the times are in seconds of the scanner's
    cycle timer (they wrap after 128 s)."""
    counter: int
    shutter_open: float
    shutter_close: float
    in_counter: int
    cmm_trigger: bool
    cmm_active: bool
    cmm_count: int


def _cycle_time(words):
    words = np.asarray(words).astype(np.int64)
    return ((words >> 25).astype(np.float64) + ((words >> 12) & 0x1FFF).astype(np.float64) * 0.000125
            + (words & 0xFFF).astype(np.float64) / 24576000.0)


def decode(blocks) -> np.ndarray:
    """The TimestampBlocks of blocks (shape (n, 16), or (16,) for one) as a
    structured array of TIMESTAMP_DTYPE."""
    blocks = np.asarray(blocks, dtype=np.uint8)
    if blocks.shape[-1:] != (TIMESTAMP_BLOCK_SIZE,):
        raise ValueError("a TimestampBlock has %d bytes, not %r" % (TIMESTAMP_BLOCK_SIZE, blocks.shape[-1:]))
    words = np.ascontiguousarray(blocks).view(">u4").reshape(blocks.shape[:-1] + (4,)).astype(np.int64)
    result = np.empty(blocks.shape[:-1], dtype=TIMESTAMP_DTYPE)
    result["counter"] = words[..., 0] & 0xFFFFFF
    result["shutter_open"] = _cycle_time(words[..., 1])
    result["shutter_close"] = _cycle_time(words[..., 3])
    result["in_counter"] = words[..., 2] >> 16
    result["cmm_trigger"] = (words[..., 2] >> 15) & 1
    result["cmm_active"] = (words[..., 2] >> 14) & 1
    result["cmm_count"] = words[..., 2] & 0x3FFF
    return result


def timestamp(block) -> Timestamp:
    """One TimestampBlock (16 bytes) as a Timestamp."""
    fields = decode(np.frombuffer(bytes(block), dtype=np.uint8) if isinstance(block, (bytes, bytearray))
                    else block)
    if fields.shape != ():
        raise ValueError("one TimestampBlock of %d bytes expected" % TIMESTAMP_BLOCK_SIZE)
    return Timestamp(int(fields["counter"]), float(fields["shutter_open"]), float(fields["shutter_close"]),
                     int(fields["in_counter"]), bool(fields["cmm_trigger"]), bool(fields["cmm_active"]),
                     int(fields["cmm_count"]))


def trailer(record):
    """The TimestampBlock of a profile's record: its last 16 bytes."""
    if len(record) < TIMESTAMP_BLOCK_SIZE:
        raise ValueError("a record of %d bytes holds no TimestampBlock" % len(record))
    return record[-TIMESTAMP_BLOCK_SIZE:]


def counter_steps(counters) -> np.ndarray:
    """The profile numbers of consecutive counters, counted from the first:
    the counter's wrap at 2**24 is undone, so gaps (lost profiles) stay gaps.
    Assumes fewer than 2**24 profiles are lost between two neighbours."""
    counters = np.asarray(counters, dtype=np.int64)
    if counters.size == 0:
        return counters
    steps = np.diff(counters) % COUNTER_MODULUS
    return np.concatenate(([0], np.cumsum(steps)))
