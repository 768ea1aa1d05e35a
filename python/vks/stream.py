"""ProfileStream: profiles of a running transfer as numpy arrays.

The library calls the profile callback on its receive thread. The callback
only copies the bytes into a bounded queue (and counts what does not fit);
converting and everything else happens on the caller's thread when the
profile is taken out of the queue."""

import atexit
import collections
import ctypes
import threading
import time

import numpy as np

from . import constants as C
from ._library import ProfileCallbackCdecl, library
from .errors import VKSError, check
from .profiles import convert, full_window

RAW = "raw"
MILLIMETRES = "mm"


class ProfileStream:
    """A transfer of profiles of one configuration and resolution.

    Iterating yields one array per profile: with values="raw" the profile's
    bytes (uint8), with values="mm" X and Z in millimetres (shape (2, points),
    NaN where nothing was measured). At most queue_size profiles wait in the
    queue; profiles that arrive while it is full are dropped and counted in
    dropped. Iteration ends once the stream is stopped and the queue is
    empty; a profile that does not come within timeout seconds raises
    TimeoutError."""

    def __init__(self, scanner, configuration, resolution, values=RAW, queue_size=256, timeout=5.0,
                 transfer=C.CONTINUOUS_TRANSFER, reflection=0):
        if values not in (RAW, MILLIMETRES):
            raise ValueError("values is 'raw' or 'mm', not %r" % (values,))
        if queue_size < 1:
            raise ValueError("queue_size must be at least 1")
        self._scanner = scanner
        self.configuration = configuration
        self.resolution = resolution
        self.values = values
        self.timeout = timeout
        self.reflection = reflection
        self._transfer = transfer
        self._capacity = queue_size
        self._queue = collections.deque()
        self._lock = threading.Lock()
        self._ready = threading.Condition(self._lock)
        self._received = 0
        self._dropped = 0
        self._running = False
        # Kept alive as long as the library may call it.
        self._callback = ProfileCallbackCdecl(self._on_profile)
        self._window = None
        self._scanner_type = None

    # ---- receive thread ----
    def _on_profile(self, data, size, _user):
        block = ctypes.string_at(data, size) if data else b""
        with self._lock:
            self._received += 1
            if len(self._queue) >= self._capacity:
                self._dropped += 1
                return
            self._queue.append(block)
            self._ready.notify()

    # ---- caller's thread ----
    def start(self):
        scanner = self._scanner
        scanner.profile_config = self.configuration
        scanner.resolution = self.resolution
        if self.values == MILLIMETRES:
            self._scanner_type = scanner.scanner_type
            if self.configuration == C.PARTIAL_PROFILE:
                self._window = scanner.partial_profile
            else:
                self._window = full_window(self.configuration, self.resolution, self.reflection)
        lib = library()
        check(lib.c_RegisterCallback(scanner.handle, C.CALLBACK_TYPE_CDECL, self._callback, None),
              "RegisterCallback", scanner.handle)
        result = lib.c_TransferProfiles(scanner.handle, self._transfer, 1)
        if result < 1:
            lib.c_RegisterCallback(scanner.handle, C.CALLBACK_TYPE_CDECL, ProfileCallbackCdecl(), None)
            raise VKSError(result, "TransferProfiles", scanner.handle)
        self._running = True
        scanner._streams.add(self)
        # The receive thread must not call into an interpreter that is shutting down.
        atexit.register(self.stop)
        return self

    def stop(self):
        """Stops the transfer; profiles already queued can still be taken."""
        if not self._running:
            return
        scanner = self._scanner
        lib = library()
        self._running = False
        scanner._streams.discard(self)
        atexit.unregister(self.stop)
        result = lib.c_TransferProfiles(scanner.handle, self._transfer, 0)
        # After the stop no receive thread runs: the callback can go.
        lib.c_RegisterCallback(scanner.handle, C.CALLBACK_TYPE_CDECL, ProfileCallbackCdecl(), None)
        with self._lock:
            self._ready.notify_all()
        check(result, "TransferProfiles", scanner.handle)

    @property
    def running(self):
        return self._running

    @property
    def received(self):
        """Profiles the callback was given."""
        with self._lock:
            return self._received

    @property
    def dropped(self):
        """Profiles dropped because the queue was full."""
        with self._lock:
            return self._dropped

    def counts(self):
        """(received, dropped), taken together."""
        with self._lock:
            return self._received, self._dropped

    def statistics(self):
        """The library's counts of this transfer (received and lost on the bus)."""
        return self._scanner.statistics()

    def get(self, timeout=None):
        """The next profile as an array; None when the stream has stopped and
        nothing is queued; TimeoutError when none comes in time."""
        timeout = self.timeout if timeout is None else timeout
        deadline = time.monotonic() + timeout
        with self._lock:
            while not self._queue:
                if not self._running:
                    return None
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no profile within %.3g s" % timeout)
                self._ready.wait(left)
            block = self._queue.popleft()
        return self._to_array(block)

    def take(self, count, timeout=None):
        """The next count profiles as a list of arrays."""
        profiles = []
        for _ in range(count):
            profile = self.get(timeout)
            if profile is None:
                break
            profiles.append(profile)
        return profiles

    def _to_array(self, block):
        if self.values == RAW:
            return np.frombuffer(block, dtype=np.uint8)
        return convert(self._scanner.handle, block, self.configuration, self._window, self._scanner_type,
                       self.reflection)

    def __iter__(self):
        return self

    def __next__(self):
        profile = self.get()
        if profile is None:
            raise StopIteration
        return profile

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()
