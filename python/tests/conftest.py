"""What the suites share: the package from this source tree, the simulator
as a process on a private bus directory, and recordings made from it.

VKS_LIBRARY names the library under test, VKS_SIMULATOR the vks4100-sim
program (CTest sets both)."""

import contextlib
import os
import selectors
import subprocess
import sys
import tempfile
import time

import pytest

PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, PYTHON_DIR)

import vks  # noqa: E402

START_DEADLINE_S = 10
STOP_DEADLINE_S = 10
RECORD_DEADLINE_S = 20


def tool(name):
    """Command line that runs one of the package's commands from this tree."""
    return [sys.executable, os.path.join(PYTHON_DIR, name)]


def read_output(pipe, done, deadline_s):
    """What a process wrote to pipe until done(all of it so far) holds, the
    pipe ends or deadline_s seconds have passed."""
    waiting = selectors.DefaultSelector()
    waiting.register(pipe, selectors.EVENT_READ)
    deadline = time.monotonic() + deadline_s
    output = b""
    while not done(output) and time.monotonic() < deadline:
        if not waiting.select(deadline - time.monotonic()):
            break
        chunk = os.read(pipe.fileno(), 4096)
        if not chunk:
            break
        output += chunk
    waiting.close()
    return output


class Simulator:
    """vks4100-sim serving a scanner on a bus directory of its own; the
    library finds it through VKS_BUS_DIR (see active())."""

    def __init__(self, *options, directory=None):
        """On a new bus directory, or on the given one (which stop() leaves)."""
        program = os.environ.get("VKS_SIMULATOR", "")
        if not program or not os.access(program, os.X_OK):
            pytest.fail("VKS_SIMULATOR does not name the vks4100-sim program (got %r)" % program)
        self._own_directory = directory is None
        self.directory = tempfile.mkdtemp(prefix="vks-pybus-") if directory is None else str(directory)
        self.process = subprocess.Popen([program, "--bus-dir", self.directory, "--no-bus-limit", *options],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        # It prints one line per device, then "ready".
        output = read_output(self.process.stdout, lambda text: b"ready\n" in text.splitlines(keepends=True),
                             START_DEADLINE_S)
        lines = output.splitlines(keepends=True)
        if b"ready\n" in lines:
            # Serial scanners are announced as "serial-port <path>".
            self.serial_ports = [line.split(None, 1)[1].strip().decode() for line in lines
                                 if line.startswith(b"serial-port ")]
            return
        self.stop()
        pytest.fail("vks4100-sim did not start: %s" % output.decode(errors="replace"))

    @contextlib.contextmanager
    def active(self):
        """The library looks for scanners on this simulator's bus."""
        previous = os.environ.get("VKS_BUS_DIR")
        os.environ["VKS_BUS_DIR"] = self.directory
        try:
            yield self
        finally:
            if previous is None:
                os.environ.pop("VKS_BUS_DIR", None)
            else:
                os.environ["VKS_BUS_DIR"] = previous

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(STOP_DEADLINE_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(STOP_DEADLINE_S)
        self.process.stdout.close()
        if self._own_directory:
            try:
                os.rmdir(self.directory)
            except OSError:
                pass


@pytest.fixture(scope="session", autouse=True)
def library_under_test():
    if not os.environ.get("VKS_LIBRARY"):
        pytest.fail("VKS_LIBRARY does not name libVKS.so")
    return vks.library_path()


def serve(*options):
    simulator = Simulator(*options)
    yield simulator
    simulator.stop()


@pytest.fixture(scope="module", params=[100, 25], ids=["type100", "type25"])
def running_simulator_of_type(request):
    for simulator in serve("--type", str(request.param)):
        simulator.type = vks.SCANNER_TYPE_100 if request.param == 100 else vks.SCANNER_TYPE_25
        yield simulator


@pytest.fixture(scope="module")
def running_simulator():
    yield from serve()


@pytest.fixture
def simulator_of_type(running_simulator_of_type):
    """A scanner of each type, one after the other, for one test."""
    with running_simulator_of_type.active():
        yield running_simulator_of_type


@pytest.fixture
def simulator(running_simulator):
    """The scanner of the 100 type, for one test."""
    with running_simulator.active():
        yield running_simulator


def fast(scanner):
    """A profile every 200 us, and receive buffers for the moments the
    interpreter keeps the callback waiting."""
    scanner.shutter_time = 10
    scanner.idle_time = 10
    scanner.buffer_count = 100


def record(path, configuration, resolution, count, file_type=vks.FILE_TYPE_VKS):
    """Records count profiles or more of the running simulator into path and
    returns every profile the stream saw before, during and after the
    recording, by profile counter."""
    with vks.Scanner() as scanner:
        fast(scanner)
        with scanner.stream(configuration, resolution, queue_size=1000000) as stream:
            with scanner.record(path, file_type):
                # The recorder gets each profile before the callback does: the
                # profile whose callback comes just after the save started may
                # have reached the recorder before it, so one more is waited for.
                start = stream.received + 1
                deadline = time.monotonic() + RECORD_DEADLINE_S
                while stream.received < start + count and time.monotonic() < deadline:
                    time.sleep(0.002)
            stream.stop()
            seen = {profile_counter(block): block for block in stream}
    assert stream.dropped == 0
    return seen


def profile_counter(block):
    """24-bit profile counter of the TimestampBlock that ends a profile."""
    end = bytes(block[-16:])
    return end[1] << 16 | end[2] << 8 | end[3]


# Raw values of the simulator's scene (its point records): X runs linearly
# over the points, Z is 32768 (the belt) except where an object passes.
def scene_raw_x(resolution):
    import numpy as np
    step = 60000 // resolution
    return 32768 - 30000 + np.arange(resolution) * step + 1


def millimetres(raw, scanner_type, z):
    """The conversion of the scanner types: 1 um or 5 um a unit, Z offset
    80 mm or 250 mm."""
    if scanner_type == vks.SCANNER_TYPE_100:
        return (raw - 32768) * 0.005 + (250.0 if z else 0.0)
    return (raw - 32768) * 0.001 + (80.0 if z else 0.0)
