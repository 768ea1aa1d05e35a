"""vks summary: what a recording file holds."""

import os

import numpy as np

from ..constants import TIMESTAMP_BLOCK_SIZE
from ..counters import place_recording

# The cycle-time stamps wrap after this many seconds.
CYCLE_SECONDS = 128.0


def time_span(recording):
    """Seconds from the first profile's shutter opening to the last one's,
    by the TimestampBlocks (None when the records hold none); the stamps
    wrap every 128 s, so a step between neighbours is taken modulo that."""
    if recording.is_container or len(recording) == 0:
        return None
    try:
        opened = recording.timestamps()["shutter_open"]
    except ValueError:
        return None
    return float(np.sum(np.diff(opened) % CYCLE_SECONDS))


def _lost(recording, placement):
    """The gaps in the profile counters, counted as lost profiles."""
    if placement.by_counter:
        return str(placement.lost)
    if recording.is_container or recording.record_size < TIMESTAMP_BLOCK_SIZE:
        return "unknown (the records hold no profile counter)"
    return "unknown (the profile counters repeat or run backwards)"


def describe(recording):
    """(label, text) lines of an open Recording."""
    placement = place_recording(recording)
    span = time_span(recording)
    configuration = getattr(recording.configuration, "name", recording.configuration)
    lines = [
        ("file", recording.path),
        ("file type", recording.format),
        ("size", "%d bytes" % os.path.getsize(recording.path)),
        ("profile configuration", "unknown" if configuration is None else str(configuration)),
        ("scanner type", getattr(recording.scanner_type, "name", str(recording.scanner_type))),
        ("profiles", str(len(recording))),
        ("points per profile", str(recording.points)),
        ("lost profiles", _lost(recording, placement)),
        ("time span", "unknown" if span is None else "%.3f s" % span),
    ]
    return lines
