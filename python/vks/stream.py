"""ProfileStream: profiles of a running transfer as numpy arrays.

The library calls the profile callback on its receive thread. The callback
only copies the bytes into a bounded queue (and counts what does not fit);
converting and everything else happens on the caller's thread when the
profile is taken out of the queue.

A stream that is no longer referenced (abandoned after a break out of its
loop, or collected with its scanner) stops its transfer, so that the next
stream of the scanner starts.

The receive thread is not a Python thread: every call into Python from it
would create a Python thread state and delete it on return (with its frame
stack, mapped and unmapped each time), which costs several times what the
callback itself does. The inbox keeps the receive thread's state for the
whole transfer and deletes it once the transfer has stopped (up to Python
3.11: later versions unbind a deleted state from the thread that deletes it,
so there every call makes its own state as before)."""

import atexit
import collections
import ctypes
import sys
import threading
import time
import weakref
from typing import List, Optional, Tuple, Union

import numpy as np

from . import constants as C
from ._library import ProfileCallbackCdecl, library
from .errors import VKSError, check
from .profiles import convert, full_window
from .timestamps import Timestamp, timestamp, trailer

RAW = "raw"
MILLIMETRES = "mm"

# Streams whose transfer runs; stopped when the interpreter exits, because
# the receive thread must not call into an interpreter that is shutting down.
_running_streams = weakref.WeakSet()
# Callbacks of transfers that could not be stopped (a stop refused inside
# another device's callback): the library may still call them, so they stay.
_kept_callbacks = []

_KEEP_THREAD_STATES = sys.version_info < (3, 12)
# The thread-state calls of the interpreter, as functions of their own (the
# types set here are not those of ctypes.pythonapi, which others may use).
_python_api = ctypes.PyDLL(ctypes.pythonapi._name, handle=ctypes.pythonapi._handle)
_gil_ensure = _python_api.PyGILState_Ensure
_current_thread_state = _python_api.PyThreadState_Get
_current_thread_state.restype = ctypes.c_void_p
_clear_thread_state = _python_api.PyThreadState_Clear
_delete_thread_state = _python_api.PyThreadState_Delete
for _function in (_clear_thread_state, _delete_thread_state):
    _function.argtypes = [ctypes.c_void_p]
    _function.restype = None


@atexit.register
def _stop_running_streams():
    for stream in list(_running_streams):
        try:
            stream.stop()
        except Exception:
            pass


class _Inbox:
    """The queue between the receive thread and the caller. The callback
    holds only this, not the stream, so that a stream nobody references is
    collected at once."""

    def __init__(self, capacity):
        self.capacity = capacity
        self.queue = collections.deque()
        self.lock = threading.Lock()
        self.ready = threading.Condition(self.lock)
        self.received = 0
        self.dropped = 0
        self.running = False
        # Threads the callback has run on, and the kept states of those that
        # are not Python threads.
        self.threads = set()
        self.thread_states = []

    def on_profile(self, data, size, _user):
        if _KEEP_THREAD_STATES and threading.get_ident() not in self.threads:
            self._keep_thread_state()
        block = ctypes.string_at(data, size) if data else b""
        with self.lock:
            self.received += 1
            if len(self.queue) >= self.capacity:
                self.dropped += 1
                return
            self.queue.append(block)
            self.ready.notify()

    def _keep_thread_state(self):
        """On the first call from a thread: unless it is a Python thread (a
        serial scanner's profile is passed on the caller's thread), one more
        hold of its thread state keeps that state when the call returns."""
        ident = threading.get_ident()
        self.threads.add(ident)
        if any(thread.ident == ident for thread in threading.enumerate()):
            return
        _gil_ensure()
        with self.lock:
            self.thread_states.append(_current_thread_state())

    def release_thread_states(self):
        """Deletes the kept thread states; only once no thread can call
        on_profile any more (the transfer has stopped)."""
        with self.lock:
            states, self.thread_states = self.thread_states, []
            self.threads = set()
        for state in states:
            _clear_thread_state(state)
            _delete_thread_state(state)


Item = Union[np.ndarray, Tuple[np.ndarray, Timestamp]]


class ProfileStream:
    """A transfer of profiles of one configuration and resolution.

    Iterating yields one array per profile: with values="raw" the profile's
    bytes (uint8), with values="mm" X and Z in millimetres (shape (2, points),
    NaN where nothing was measured). With timestamps=True each item is a
    pair (array, Timestamp): the profile's counter, shutter times and CMM
    fields from its TimestampBlock, in either mode.

    At most queue_size profiles wait in the queue; profiles that arrive while
    it is full are dropped and counted in dropped. Iteration ends once the
    stream is stopped and the queue is empty; a profile that does not come
    within timeout seconds raises TimeoutError. Leaving the with-block,
    stop(), or dropping the last reference to the stream stops the
    transfer."""

    def __init__(self, scanner, configuration: int, resolution: int, values: str = RAW, queue_size: int = 256,
                 timeout: float = 5.0, transfer: int = C.CONTINUOUS_TRANSFER, reflection: int = 0,
                 timestamps: bool = False):
        if values not in (RAW, MILLIMETRES):
            raise ValueError("values is 'raw' or 'mm', not %r" % (values,))
        if isinstance(queue_size, bool) or not isinstance(queue_size, int):
            raise TypeError("queue_size must be an int, not %s" % type(queue_size).__name__)
        if queue_size < 1:
            raise ValueError("queue_size must be at least 1")
        self._running = False
        self._scanner = scanner
        self.configuration = C._enum_or_int(C.ProfileConfig, configuration)
        self.resolution = resolution
        self.values = values
        self.timeout = timeout
        self.reflection = reflection
        self.timestamps = bool(timestamps)
        self._transfer = C._enum_or_int(C.TransferType, transfer)
        self._inbox = _Inbox(queue_size)
        # Kept alive as long as the library may call it.
        self._callback = ProfileCallbackCdecl(self._inbox.on_profile)
        self._window = None
        self._scanner_type = None

    def start(self) -> "ProfileStream":
        """Sets the configuration and resolution and starts the transfer."""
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
            self._inbox.release_thread_states()
            raise VKSError(result, "TransferProfiles", scanner.handle)
        self._running = True
        with self._inbox.lock:
            self._inbox.running = True
        scanner._streams.add(self)
        _running_streams.add(self)
        return self

    def stop(self) -> None:
        """Stops the transfer; profiles already queued can still be taken."""
        if not self._running:
            return
        scanner = self._scanner
        lib = library()
        self._running = False
        scanner._streams.discard(self)
        _running_streams.discard(self)
        result = lib.c_TransferProfiles(scanner.handle, self._transfer, 0)
        if result < 1 and lib.c_IsTransferingProfiles(scanner.handle) > 0:
            # The transfer runs on: its receive thread may still call back.
            _kept_callbacks.append(self._callback)
        else:
            # After the stop no receive thread runs: the callback and the
            # thread state kept for it can go.
            lib.c_RegisterCallback(scanner.handle, C.CALLBACK_TYPE_CDECL, ProfileCallbackCdecl(), None)
            self._inbox.release_thread_states()
        with self._inbox.lock:
            self._inbox.running = False
            self._inbox.ready.notify_all()
        check(result, "TransferProfiles", scanner.handle)

    def __del__(self):
        if getattr(self, "_running", False) and getattr(self._scanner, "handle", None):
            try:
                self.stop()
            except Exception:
                pass

    @property
    def running(self) -> bool:
        """The transfer runs."""
        return self._running

    @property
    def received(self) -> int:
        """Profiles the callback was given."""
        with self._inbox.lock:
            return self._inbox.received

    @property
    def dropped(self) -> int:
        """Profiles dropped because the queue was full."""
        with self._inbox.lock:
            return self._inbox.dropped

    @property
    def queued(self) -> int:
        """Profiles waiting in the queue."""
        with self._inbox.lock:
            return len(self._inbox.queue)

    def counts(self) -> Tuple[int, int]:
        """(received, dropped), taken together."""
        with self._inbox.lock:
            return self._inbox.received, self._inbox.dropped

    def statistics(self) -> dict:
        """The library's counts of this transfer (received and lost on the bus)."""
        return self._scanner.statistics()

    def get(self, timeout: Optional[float] = None) -> Optional[Item]:
        """The next profile (see the class for its form); None when the
        stream has stopped and nothing is queued; TimeoutError when none
        comes in time."""
        timeout = self.timeout if timeout is None else timeout
        deadline = time.monotonic() + timeout
        inbox = self._inbox
        with inbox.lock:
            while not inbox.queue:
                if not inbox.running:
                    return None
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no profile within %.3g s" % timeout)
                inbox.ready.wait(left)
            block = inbox.queue.popleft()
        profile = self._to_array(block)
        if self.timestamps:
            return profile, timestamp(trailer(block))
        return profile

    def take(self, count: int, timeout: Optional[float] = None) -> List[Item]:
        """The next count profiles as a list."""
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

    def __next__(self) -> Item:
        profile = self.get()
        if profile is None:
            raise StopIteration
        return profile

    def __enter__(self) -> "ProfileStream":
        return self

    def __exit__(self, *_) -> None:
        self.stop()

    def __repr__(self) -> str:
        received, dropped = self.counts()
        configuration = getattr(self.configuration, "name", self.configuration)
        return "<vks.ProfileStream %s, %d points, %s, %s: %d received, %d queued, %d dropped>" % (
            configuration, self.resolution, "millimetres" if self.values == MILLIMETRES else "raw",
            "running" if self._running else "stopped", received, self.queued, dropped)
