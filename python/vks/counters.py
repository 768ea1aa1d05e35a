"""Where the profiles of a recording lie along the scan, by the profile
counter in each profile's TimestampBlock (its last 16 bytes). The counter
advances by one for every profile the scanner takes, also for those lost on
the way, and wraps at 2**24; so lost profiles show as gaps."""

from collections import namedtuple

import numpy as np

COUNTER_MODULUS = 1 << 24
_BLOCK = 16
_CHUNK = 4096

# positions: each profile's place, in profiles from the first one; lost: the
# gaps between them; by_counter: False when the counters could not be used
# (a counter repeats or runs backwards), and positions are the indices then.
Placement = namedtuple("Placement", "positions lost by_counter")


def profile_counters(rows):
    """The 24-bit profile counters of records given as a 2-D uint8 array,
    one record a row."""
    rows = np.asarray(rows)
    if rows.ndim != 2 or rows.shape[1] < _BLOCK:
        raise ValueError("records of %r bytes hold no TimestampBlock" % (rows.shape[1:],))
    word = rows[:, -_BLOCK:-_BLOCK + 4].astype(np.int64)
    return word[:, 1] << 16 | word[:, 2] << 8 | word[:, 3]


def place(counters):
    """The Placement of profiles with these counters, in recording order. A
    step of half the counter's range or more is taken as running backwards."""
    counters = np.asarray(counters, dtype=np.int64)
    if len(counters) == 0:
        return Placement(np.zeros(0, dtype=np.int64), 0, True)
    steps = np.diff(counters) % COUNTER_MODULUS
    if np.any(steps == 0) or np.any(steps >= COUNTER_MODULUS // 2):
        return Placement(np.arange(len(counters), dtype=np.int64), 0, False)
    positions = np.concatenate((np.zeros(1, dtype=np.int64), np.cumsum(steps)))
    return Placement(positions, int(positions[-1]) + 1 - len(counters), True)


def place_recording(recording):
    """The Placement of a Recording's profiles (containers and records too
    short for a TimestampBlock are placed by their index)."""
    count = len(recording)
    if recording.is_container or recording.record_size < _BLOCK or count == 0:
        return Placement(np.arange(count, dtype=np.int64), 0, count == 0)
    # In chunks, so that a recording read profile by profile (AVI) is not
    # held in memory whole.
    counters = np.concatenate([profile_counters(recording[start:start + _CHUNK])
                               for start in range(0, count, _CHUNK)])
    return place(counters)
