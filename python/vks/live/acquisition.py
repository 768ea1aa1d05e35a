"""The acquisition thread: the one thread that calls the library.

It takes the profiles that came since the last frame, converts the newest
and a few evenly chosen others to millimetres, hands the frame to the server
and, twice a second, the status. Control requests are queued to it and run
one after the other between frames, so settings changes never overlap. The
sources (a scanner, a recording played back) say where profiles come from."""

import concurrent.futures
import queue
import threading
import time

from ..errors import VKSError
from . import frames
from .errors import BadRequest, Refused

FRAME_INTERVAL_S = 1 / 40
STATUS_INTERVAL_S = 0.5
# Profiles per second are counted over this window.
RATE_WINDOW_S = 1.0
STOP_DEADLINE_S = 10


class RateMeter:
    """Profiles per second from a growing count, over the last window."""

    def __init__(self):
        self._samples = []

    def add(self, now, count):
        self._samples.append((now, count))
        while len(self._samples) > 2 and now - self._samples[1][0] >= RATE_WINDOW_S:
            self._samples.pop(0)

    def rate(self):
        if len(self._samples) < 2:
            return 0.0
        (t0, c0), (t1, c1) = self._samples[0], self._samples[-1]
        return (c1 - c0) / (t1 - t0) if t1 > t0 else 0.0

    def reset(self):
        self._samples.clear()


class Acquisition:
    """Runs a source on its own thread; publish_frame(bytes) and
    publish_status(dict) are called on that thread."""

    def __init__(self, source, publish_frame, publish_status):
        self.source = source
        self._publish_frame = publish_frame
        self._publish_status = publish_status
        self._commands = queue.Queue()
        self._stopping = threading.Event()
        self._status_lock = threading.Lock()
        self._status = {"state": "starting"}
        self._frame_number = 0
        self._rate = RateMeter()
        self._thread = threading.Thread(target=self._run, name="vks-live acquisition", daemon=True)

    def start(self):
        self._thread.start()

    def stop(self):
        self._stopping.set()
        self._commands.put(None)
        self._thread.join(STOP_DEADLINE_S)

    def status(self):
        with self._status_lock:
            return dict(self._status)

    def submit(self, name, *arguments):
        """Runs the source's control operation name on the acquisition thread;
        the returned future gives its result (a dict) or raises BadRequest or
        Refused."""
        future = concurrent.futures.Future()
        if self._stopping.is_set():
            future.set_exception(Refused("vks-live is stopping"))
        else:
            self._commands.put((future, name, arguments))
        return future

    # ---- the thread ----
    def _run(self):
        try:
            self.source.open()
            next_frame = next_status = time.monotonic()
            while not self._stopping.is_set():
                now = time.monotonic()
                if now >= next_frame:
                    self._frame(now)
                    next_frame = max(next_frame + FRAME_INTERVAL_S, now)
                if now >= next_status:
                    self._send_status()
                    next_status = now + STATUS_INTERVAL_S
                wait = max(0.0, min(next_frame, next_status) - time.monotonic())
                try:
                    command = self._commands.get(timeout=wait)
                except queue.Empty:
                    continue
                if command is not None:
                    self._execute(*command)
        finally:
            self.source.close()
            self._drain_commands()

    def _drain_commands(self):
        while True:
            try:
                command = self._commands.get_nowait()
            except queue.Empty:
                return
            if command is not None:
                command[0].set_exception(Refused("vks-live is stopping"))

    def _execute(self, future, name, arguments):
        if not future.set_running_or_notify_cancel():
            return
        try:
            result = getattr(self.source, "control_" + name)(*arguments)
        except (BadRequest, Refused) as error:
            future.set_exception(error)
        except VKSError as error:
            future.set_exception(Refused(str(error)))
        except Exception as error:  # a fault here must not end the thread
            future.set_exception(Refused("%s: %s" % (type(error).__name__, error)))
        else:
            future.set_result(result)
        self._send_status()

    def _frame(self, now):
        items, to_values = self.source.collect(now)
        self._rate.add(now, self.source.received)
        if not items:
            return
        try:
            chosen = frames.pick_rows(len(items))
            newest = to_values(items[-1])
            rows = [newest[1] if index == len(items) - 1 else to_values(items[index])[1] for index in chosen]
        except (VKSError, ValueError) as error:
            self.source.note_conversion_error(error)
            return
        self._frame_number += 1
        self._publish_frame(frames.build(self._frame_number, self.source.received, newest, rows))

    def _send_status(self):
        status = self.source.status()
        status["rate"] = round(self._rate.rate(), 1)
        status["frames"] = self._frame_number
        with self._status_lock:
            self._status = status
        self._publish_status(status)
