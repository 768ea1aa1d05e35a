"""What the Python benchmark scripts share: starting a program that announces
itself on standard output, the simulator on a bus directory of its own, and
reading the "label: key=value ..." lines that the benchmark programs print."""

import os
import re
import subprocess
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
START_DEADLINE_S = 20


def start(command, pattern, environment=None):
    """Starts command and reads its output until a line matches pattern (or
    the deadline passes): (process, match or None)."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               env=environment)
    deadline = time.monotonic() + START_DEADLINE_S
    for line in process.stdout:
        match = re.search(pattern, line)
        if match or time.monotonic() > deadline:
            return process, match
    return process, None


def stop(process):
    process.terminate()
    try:
        process.wait(START_DEADLINE_S)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Simulator:
    """vks4100-sim of a build directory on a bus directory of its own, paced
    by shutter and idle time (the bus limit lifted); environment() gives what
    a client needs to find it and the library."""

    def __init__(self, build, *options):
        self.build = build
        self.bus = tempfile.mkdtemp(prefix="vks-bench-bus-")
        self.process, ready = start([os.path.join(build, "simulator", "vks4100-sim"), "--bus-dir", self.bus,
                                     "--no-bus-limit", *options], r"^ready")
        if not ready:
            stop(self.process)
            raise SystemExit("vks4100-sim did not start")

    def environment(self):
        return dict(os.environ, VKS_BUS_DIR=self.bus,
                    VKS_LIBRARY=os.path.join(self.build, "library", "libVKS.so"))

    def __enter__(self):
        return self

    def __exit__(self, *_):
        stop(self.process)


def fields(text, label):
    """The key=value pairs of the last line "label: ..." of text, numbers as
    float; a SystemExit when there is none."""
    found = None
    for line in text.splitlines():
        if line.startswith(label + ":"):
            found = line[len(label) + 1:]
    if found is None:
        raise SystemExit("no line %r in:\n%s" % (label, text))
    pairs = {}
    for word in found.split():
        key, _, value = word.partition("=")
        try:
            pairs[key] = float(value)
        except ValueError:
            pairs[key] = value
    return pairs


def run(command, **options):
    """Runs command and gives its standard output; a SystemExit with its
    output when it fails."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **options)
    if result.returncode != 0:
        raise SystemExit("%s failed (%d):\n%s" % (" ".join(command), result.returncode, result.stdout))
    return result.stdout
