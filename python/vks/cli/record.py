"""vks record: a recording of a given length, with its progress on a
terminal and one summary line at the end."""

import os
import signal
import time

from .. import constants as C
from ..errors import RecordingStopped
from ..profiles import full_window, record_size
from ..recording import Recording, _native_header_length

PROGRESS_INTERVAL_S = 0.2
# How often the count is looked at: at the scanner's fastest pace a few
# profiles come in between.
POLL_INTERVAL_S = 0.002


class Outcome:
    """What a recording came to: the profiles in the file, the scanner's
    counts, and whether it was interrupted or ended by itself."""

    def __init__(self):
        self.profiles = 0
        self.seconds = 0.0
        self.lost = 0
        self.dropped = 0
        self.interrupted = False
        self.stopped = None  # the RecordingStopped of a recording that ended by itself


def file_type_of(path: str, name=None) -> C.FileType:
    if name is None:
        name = "avi" if path.lower().endswith(".avi") else "vks"
    return C.FILE_TYPE_AVI if name == "avi" else C.FILE_TYPE_VKS


def _record_size(scanner) -> int:
    configuration = scanner.profile_config
    if configuration == C.PARTIAL_PROFILE:
        return record_size(configuration, scanner.partial_profile)
    # Serial scanners have no reflection setting: their records are of the first.
    reflection = scanner.main_reflection if not scanner.serial else 0
    return record_size(configuration, full_window(configuration, scanner.resolution, reflection))


class _Stop:
    """Ctrl-C and SIGTERM end the recording instead of the program while it
    runs."""

    def __init__(self):
        self.requested = False
        self._previous = {}

    def __enter__(self):
        for number in (signal.SIGINT, signal.SIGTERM):
            self._previous[number] = signal.signal(number, self._request)
        return self

    def _request(self, *_):
        self.requested = True

    def __exit__(self, *_):
        for number, handler in self._previous.items():
            signal.signal(number, handler)


def _cut_to(path: str, count: int, size: int) -> None:
    """A native file cut to its first count records (the recorder runs on
    for a moment after the count is reached)."""
    with open(path, "rb") as file:
        header = _native_header_length(file.read(1)[0])
    if os.path.getsize(path) > header + count * size:
        os.truncate(path, header + count * size)


def record(scanner, path, file_type, count=None, seconds=None, progress=None) -> Outcome:
    """Records from the connected scanner until count profiles are in the
    file or seconds have passed (or Ctrl-C, or the recording ends by
    itself). progress(outcome) is called while it runs."""
    size = _record_size(scanner)
    outcome = Outcome()
    start = time.monotonic()
    next_progress = start
    with _Stop() as stop:
        recorder = scanner.record(path, file_type)
        while True:
            statistics = scanner.statistics()
            outcome.profiles = statistics["BytesWritten"] // size
            outcome.lost, outcome.dropped = statistics["ProfilesLostOnBus"], statistics["ProfilesDroppedByRecorder"]
            outcome.seconds = time.monotonic() - start
            enough = ((count is not None and outcome.profiles >= count)
                      or (seconds is not None and outcome.seconds >= seconds))
            if enough or stop.requested or recorder.stopped_by_itself:
                break
            if progress is not None and time.monotonic() >= next_progress:
                progress(outcome)
                next_progress += PROGRESS_INTERVAL_S
            time.sleep(POLL_INTERVAL_S)
        outcome.interrupted = stop.requested
        try:
            recorder.stop()
        except RecordingStopped as stopped:
            outcome.stopped = stopped
    statistics = scanner.statistics()
    outcome.lost, outcome.dropped = statistics["ProfilesLostOnBus"], statistics["ProfilesDroppedByRecorder"]
    if count is not None and file_type == C.FILE_TYPE_VKS:
        _cut_to(path, count, size)
    with Recording(path) as written:
        outcome.profiles = len(written)
    return outcome


def progress_text(path: str, outcome: Outcome) -> str:
    return "recording %s: %d profiles, %.1f s, %d lost on the bus, %d dropped by the recorder" % (
        path, outcome.profiles, outcome.seconds, outcome.lost, outcome.dropped)


def summary_text(path: str, outcome: Outcome) -> str:
    text = "recorded %d profiles to %s in %.1f s: %d lost on the bus, %d dropped by the recorder" % (
        outcome.profiles, path, outcome.seconds, outcome.lost, outcome.dropped)
    if outcome.interrupted:
        text += " (interrupted)"
    return text
