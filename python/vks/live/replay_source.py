"""Profiles of a recording, played back at the pace they were recorded.

The pace comes from the shutter-open cycle times of the records' timestamp
trailers; records without a trailer (partial profiles, .vk03 files) or with
unusable times play at a fixed rate. Playback starts over at the end."""

import os
import statistics

import numpy as np

from .. import constants as C
from ..recording import Recording
from .checks import CONFIGURATION_NAMES
from .errors import Refused

DEFAULT_RATE = 200.0
RATE_LIMITS = (0.1, 100000.0)
# Records looked at for the pace.
PACE_SAMPLE = 200
# At most this many records are taken in one frame when playback falls behind.
MAX_STEP = 100000
_CYCLE_WRAP_S = 128.0


def cycle_time_s(quadlet):
    """An IEEE 1394 cycle time in seconds: 7 bits seconds, 13 bits cycles
    of 1/8000 s, 12 bits offset of 1/24576000 s."""
    return (quadlet >> 25) + ((quadlet >> 12) & 0x1FFF) / 8000.0 + (quadlet & 0xFFF) / 24576000.0


def recorded_rate(recording):
    """Profiles per second of the recording from its timestamp trailers, or
    None when they do not tell."""
    if recording.format == "vk03" or recording.configuration not in (C.PROFILE, C.PURE_PROFILE,
                                                                      C.QUARTER_PROFILE):
        return None
    count = min(len(recording), PACE_SAMPLE)
    if count < 2:
        return None
    times = []
    for index in range(count):
        record = np.asarray(recording[index], dtype=np.uint8)
        trailer = bytes(record[-C.TIMESTAMP_BLOCK_SIZE:])
        times.append(cycle_time_s(int.from_bytes(trailer[4:8], "big")))
    steps = [(b - a) % _CYCLE_WRAP_S for a, b in zip(times, times[1:])]
    steps = [step for step in steps if step > 0]
    if not steps:
        return None
    rate = 1.0 / statistics.median(steps)
    return rate if RATE_LIMITS[0] <= rate <= RATE_LIMITS[1] else None


class ReplaySource:
    def __init__(self, path, rate=None):
        self.path = path
        self._fixed_rate = rate
        self._recording = None
        self.rate = None
        self._position = 0.0
        self._last = None
        self.received = 0
        self._message = ""

    def open(self):
        if self._recording is not None:
            return
        recording = Recording(self.path)
        if recording.is_container:
            recording.close()
            raise ValueError("%s holds containers; vks-live plays back profiles" % self.path)
        if len(recording) == 0:
            recording.close()
            raise ValueError("%s holds no profile" % self.path)
        self._recording = recording
        self.rate = self._fixed_rate or recorded_rate(recording) or DEFAULT_RATE
        self._message = "playing %d profiles at %.1f profiles/s" % (len(recording), self.rate)

    def close(self):
        if self._recording is not None:
            self._recording.close()
            self._recording = None

    def collect(self, now):
        if self._last is None:
            self._last = now
            return [], None
        target = self._position + (now - self._last) * self.rate
        self._last = now
        first, last = int(self._position), int(target)
        self._position = target
        if last <= first:
            return [], None
        first = max(first, last - MAX_STEP)
        count = len(self._recording)
        self.received += last - first
        recording = self._recording
        return [index % count for index in range(first, last)], recording.values

    def note_conversion_error(self, error):
        self._message = "a profile could not be converted: %s" % error

    def status(self):
        recording = self._recording
        settings = {}
        if recording is not None and recording.configuration is not None:
            settings = {"profile_config": CONFIGURATION_NAMES.get(recording.configuration, recording.configuration),
                        "resolution": recording.points}
        return {
            "source": "replay",
            "state": "replay",
            "message": self._message,
            "identity": {"name": os.path.basename(self.path), "vendor": "recording",
                         "interface": None, "scanner_type": 25 if recording and
                         recording.scanner_type == C.SCANNER_TYPE_25 else 100},
            "settings": settings,
            "received": self.received,
            "transfer_received": self.received,
            "lost_on_bus": 0,
            "dropped_by_recorder": 0,
            "dropped_by_view": 0,
            "recording": None,
            "last_recording": None,
            "record_dir": None,
        }

    def _refuse(self, *_):
        raise Refused("a recording is playing back: there is no scanner to control")

    control_settings = control_record_start = control_record_stop = _refuse
