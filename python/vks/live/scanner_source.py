"""Profiles of a connected scanner, with reconnection when it goes away.

A scanner that sends nothing for a while is asked for a register; when that
fails (or its transfer stopped by itself) it counts as lost: the stream and
any recording are ended, the handle is given up, and a connection is tried
again every second with the settings the page had chosen."""

import ctypes
import os
import time

from .. import constants as C
from .._library import library
from ..errors import VKSError
from ..profiles import convert, full_window
from ..recording import Recording
from ..scanner import Scanner
from .checks import CONFIGURATION_NAMES
from .errors import Refused

RECONNECT_INTERVAL_S = 1.0
# No profile for this long: the scanner is asked whether it is still there.
SILENT_LIMIT_S = 2.0
# Profiles waiting between two frames; more are dropped (and counted).
QUEUE_SIZE = 256
# Receive buffers of the library, for the moments the interpreter keeps the
# callback waiting.
BUFFER_COUNT = 64
SERIAL_BAUD = 115200

# void/int prototypes of the serial calls the package does not declare.
_GetProfile = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)
_GetActualProfile = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                     ctypes.POINTER(ctypes.c_uint))
_SetDeviceInterface = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint, ctypes.c_int)


class ScannerSource:
    """interface: the scanner's interface as listed (None: the first);
    serial_port: a COM number (1 to 16) for a scanner behind a serial port."""

    def __init__(self, interface=None, serial_port=None, baud=SERIAL_BAUD, record_dir="."):
        self._interface = interface
        self._serial_port = serial_port
        self._baud = baud
        self.record_dir = record_dir
        self._scanner = None
        self._stream = None
        self._wanted = None
        self._identity = None
        self._state = "connecting"
        self._message = "looking for a scanner"
        self._next_attempt = 0.0
        self._last_profile = 0.0
        self._seen = 0
        self.received = 0
        self._dropped_by_view = 0
        self._dropped_before = 0
        self._statistics = {}
        self._recorder = None
        self._recording = None
        self._last_recording = None
        self._window = None
        self._scanner_type = None
        self._serial_buffer = None

    # ---- life cycle ----
    def open(self):
        self._connect(time.monotonic())

    def close(self):
        if self._recorder is not None:
            self._end_recording("vks-live stopped")
        self._release()

    def _release(self):
        scanner, self._scanner, self._stream = self._scanner, None, None
        if scanner is not None:
            try:
                scanner.close()
            except VKSError:
                pass

    def _connect(self, now):
        self._next_attempt = now + RECONNECT_INTERVAL_S
        scanner = Scanner(self._interface, serial=self._serial_port is not None)
        try:
            if self._serial_port is None:
                scanner.connect()
            else:
                self._connect_serial(scanner)
            self._scanner = scanner
            self._identity = self._read_identity(scanner)
            if self._wanted is None:
                self._wanted = self._current_settings(scanner)
            else:
                scanner.shutter_time = self._wanted["shutter_time"]
                scanner.idle_time = self._wanted["idle_time"]
            self._start_stream(self._wanted["profile_config"], self._wanted["resolution"])
        except VKSError as error:
            self._scanner = None
            self._stream = None
            try:
                scanner.close()
            except VKSError:
                pass
            self._state = "connecting" if self._identity is None else "lost"
            self._message = "no scanner: %s" % error
            return
        self._state = "streaming"
        self._message = "connected"
        self._last_profile = now

    def _connect_serial(self, scanner):
        """The package's Scanner connects serial scanners without a baud
        rate; the port and rate are set here instead."""
        lib = library()
        set_interface = _SetDeviceInterface(("c_SetDeviceInterface", lib))
        result = set_interface(scanner.handle, self._serial_port, self._baud)
        if result < 1:
            raise VKSError(result, "SetDeviceInterface", scanner.handle)
        result = lib.c_Connect(scanner.handle)
        if result < 1:
            raise VKSError(result, "Connect", scanner.handle)
        scanner.interface = self._serial_port

    @staticmethod
    def _read_identity(scanner):
        identity = {"name": scanner.name, "vendor": scanner.vendor, "interface": scanner.interface}
        try:
            identity["versions"] = list(scanner.versions)
        except VKSError:
            pass
        identity["scanner_type"] = 25 if scanner.scanner_type == C.SCANNER_TYPE_25 else 100
        try:
            identity["resolutions"] = [r for r in scanner.resolutions if r]
        except VKSError:
            identity["resolutions"] = []
        return identity

    def _current_settings(self, scanner):
        resolution = scanner.resolution
        if not resolution and self._identity["resolutions"]:
            resolution = self._identity["resolutions"][0]
        return {"shutter_time": scanner.shutter_time, "idle_time": scanner.idle_time,
                "profile_config": C.PURE_PROFILE, "resolution": resolution}

    # ---- streaming ----
    def _start_stream(self, configuration, resolution):
        scanner = self._scanner
        self._scanner_type = scanner.scanner_type
        if self._serial_port is not None:
            # A serial scanner sends a profile when asked, as PURE_PROFILE.
            self._window = full_window(C.PURE_PROFILE, resolution)
            self._serial_buffer = (ctypes.c_ubyte * (4 * max(resolution, 1) + C.TIMESTAMP_BLOCK_SIZE))()
            return
        try:
            scanner.buffer_count = BUFFER_COUNT
        except VKSError:
            pass
        stream = scanner.stream(configuration, resolution, queue_size=QUEUE_SIZE)
        self._window = (scanner.partial_profile if configuration == C.PARTIAL_PROFILE
                        else full_window(configuration, resolution))
        self._stream = stream
        self._seen = 0

    def _stop_stream(self):
        stream, self._stream = self._stream, None
        if stream is not None:
            self._account(stream)
            self._dropped_before = self._dropped_by_view
            stream.stop()

    def _account(self, stream):
        """Adds what the stream received since the last look to the counts
        of every stream of this run."""
        received, dropped = stream.counts()
        self.received += received - self._seen
        self._seen = received
        self._dropped_by_view = self._dropped_before + dropped

    def collect(self, now):
        if self._scanner is None:
            if now >= self._next_attempt:
                self._connect(now)
            return [], None
        if self._serial_port is not None:
            blocks = self._collect_serial()
        else:
            blocks = self._collect_stream()
        if blocks:
            self._last_profile = now
            if self._state != "streaming":
                self._state, self._message = "streaming", "profiles are coming"
        elif now - self._last_profile > SILENT_LIMIT_S:
            self._check_alive(now)
        if not blocks:
            return [], None
        configuration = self._wanted["profile_config"] if self._serial_port is None else C.PURE_PROFILE
        handle, window, scanner_type = self._scanner.handle, self._window, self._scanner_type
        return blocks, lambda block: convert(handle, block, configuration, window, scanner_type)

    def _collect_stream(self):
        stream = self._stream
        if stream is None:
            return []
        blocks = []
        for _ in range(QUEUE_SIZE):
            try:
                block = stream.get(timeout=0)
            except TimeoutError:
                break
            if block is None:
                break
            blocks.append(block)
        self._account(stream)
        return blocks

    def _collect_serial(self):
        lib = library()
        handle = self._scanner.handle
        if _GetProfile(("c_GetProfile", lib))(handle) < 1:
            return []
        buffer = self._serial_buffer
        size = _GetActualProfile(("c_GetActualProfile", lib))(handle, ctypes.addressof(buffer), len(buffer),
                                                               C.PURE_PROFILE, None)
        if size < 1:
            return []
        self.received += 1
        return [bytes(buffer)[:size]]

    def _check_alive(self, now):
        scanner = self._scanner
        reason = None
        try:
            scanner.get_feature(C.FEATURE_FUNCTION_SHUTTERTIME)
            if self._stream is not None and not scanner.transferring:
                reason = "the transfer stopped"
        except VKSError as error:
            reason = str(error)
        if reason is None:
            self._state, self._message = "waiting", "connected, but no profile for %.0f s" % (
                now - self._last_profile)
            return
        self._lost(now, "the scanner is gone (%s)" % reason)

    def _lost(self, now, message):
        if self._recorder is not None:
            self._end_recording("ended: the scanner was lost")
        if self._stream is not None:
            try:
                self._stop_stream()
            except VKSError:
                pass
        self._release()
        self._state, self._message = "lost", message
        self._next_attempt = now + RECONNECT_INTERVAL_S

    def note_conversion_error(self, error):
        self._message = "a profile could not be converted: %s" % error

    # ---- status ----
    def status(self):
        statistics = {}
        if self._scanner is not None:
            try:
                statistics = self._scanner.statistics()
            except VKSError:
                pass
        self._statistics = statistics or self._statistics
        wanted = self._wanted or {}
        settings = {name: wanted[name] for name in ("shutter_time", "idle_time", "resolution") if name in wanted}
        if "profile_config" in wanted:
            settings["profile_config"] = CONFIGURATION_NAMES.get(wanted["profile_config"], wanted["profile_config"])
        return {
            "source": "serial" if self._serial_port is not None else "scanner",
            "state": self._state,
            "message": self._message,
            "identity": self._identity,
            "settings": settings,
            "received": self.received,
            "transfer_received": self._statistics.get("ProfilesReceived", 0),
            "lost_on_bus": self._statistics.get("ProfilesLostOnBus", 0),
            "dropped_by_recorder": self._statistics.get("ProfilesDroppedByRecorder", 0),
            "dropped_by_view": self._dropped_by_view,
            "recording": self._recording_status(),
            "last_recording": self._last_recording,
            "record_dir": os.path.abspath(self.record_dir),
        }

    def _recording_status(self):
        if self._recording is None:
            return None
        status = dict(self._recording)
        try:
            status["bytes"] = os.path.getsize(self._recording["path"])
        except OSError:
            status["bytes"] = 0
        written = self._statistics.get("BytesWritten", 0)
        size = self._recording["record_size"]
        status["profiles"] = written // size if size else 0
        return status

    # ---- control ----
    def _need_scanner(self):
        if self._scanner is None:
            raise Refused("no scanner is connected (%s)" % self._message)

    def control_settings(self, wanted):
        self._need_scanner()
        scanner = self._scanner
        old = dict(self._wanted)
        stream_change = {name: wanted[name] for name in ("profile_config", "resolution")
                         if name in wanted and wanted[name] != old[name]}
        if stream_change and self._recorder is not None:
            raise Refused("stop the recording before changing the resolution or profile configuration")
        if stream_change and self._serial_port is not None and stream_change.get("profile_config", 2) != 2:
            raise Refused("a serial scanner sends PURE_PROFILE only")
        try:
            for name in ("shutter_time", "idle_time"):
                if name in wanted:
                    setattr(scanner, name, wanted[name])
                    self._wanted[name] = getattr(scanner, name)
            if stream_change:
                self._restart(stream_change.get("profile_config", self._wanted["profile_config"]),
                              stream_change.get("resolution", self._wanted["resolution"]))
                self._wanted.update(stream_change)
        except VKSError as error:
            self._restore(old)
            raise Refused("the scanner refused: %s" % error) from error
        return {"settings": self.status()["settings"]}

    def _restart(self, configuration, resolution):
        self._stop_stream()
        self._start_stream(configuration, resolution)

    def _restore(self, old):
        """Puts the settings of before a refused request back."""
        scanner = self._scanner
        try:
            scanner.shutter_time = old["shutter_time"]
            scanner.idle_time = old["idle_time"]
            if self._stream is None or (old["profile_config"], old["resolution"]) != (
                    self._stream.configuration, self._stream.resolution):
                self._restart(old["profile_config"], old["resolution"])
        except VKSError as error:
            self._message = "settings could not be restored: %s" % error
        self._wanted = old

    def control_record_start(self, path, file_type, name):
        self._need_scanner()
        if self._recorder is not None:
            raise Refused("a recording is running already (%s)" % self._recording["name"])
        if self._serial_port is not None:
            raise Refused("vks-live records IEEE 1394 scanners only")
        if os.path.lexists(path):
            raise Refused("%s exists already in the recording directory" % name)
        self._recorder = self._scanner.record(path, file_type)
        self._recording = {"name": name, "path": path, "record_size": self._record_size(),
                           "started": time.time()}
        return {"recording": self._recording_status()}

    def _record_size(self):
        configuration = self._wanted["profile_config"]
        size = self._window.point_count * self._window.point_data_width
        if configuration in (C.PURE_PROFILE, C.QUARTER_PROFILE):
            size += C.TIMESTAMP_BLOCK_SIZE
        return size

    def control_record_stop(self):
        if self._recorder is None:
            raise Refused("no recording is running")
        self._end_recording("stopped")
        return {"last_recording": self._last_recording}

    def _end_recording(self, how):
        recorder, self._recorder = self._recorder, None
        recording, self._recording = self._recording, None
        result = {"name": recording["name"], "how": how}
        try:
            recorder.stop()
        except VKSError as error:
            result["error"] = str(error)
        try:
            with Recording(recording["path"]) as stored:
                result["profiles"] = len(stored)
        except (VKSError, OSError, ValueError) as error:
            result["error"] = "the file does not load: %s" % error
        try:
            result["bytes"] = os.path.getsize(recording["path"])
        except OSError:
            result["bytes"] = 0
        self._last_recording = result
