"""Serial ports with a scanner behind them: the usual device names and the
ports given, each asked in a process of its own, so that a port that never
answers is given up after a deadline and cannot stall the listing."""

import glob
import json
import os
import subprocess
import sys
import time
from typing import List, Optional

from .selector import Selector

CANDIDATE_PATTERNS = ("/dev/ttyS*", "/dev/ttyUSB*", "/dev/ttyACM*")
DEFAULT_PROBE_SECONDS = 8.0
# Children asking ports at once.
PARALLEL_PROBES = 8
_PACKAGE_PARENT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def opens_as_terminal(path: str) -> bool:
    """The path opens now (not held, hardware present) and is a terminal."""
    try:
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return False
    try:
        return os.isatty(fd)
    finally:
        os.close(fd)


def candidates() -> List[str]:
    """The usual serial devices of this machine that open as terminals."""
    found = []
    for pattern in CANDIDATE_PATTERNS:
        found += sorted(glob.glob(pattern), key=lambda path: (len(path), path))
    return [path for path in found if opens_as_terminal(path)]


class Probe:
    """One port asked by a child process (probe.py)."""

    def __init__(self, selector: Selector):
        self.selector = selector
        environment = dict(os.environ)
        environment["PYTHONPATH"] = os.pathsep.join(filter(None, [_PACKAGE_PARENT, environment.get("PYTHONPATH")]))
        self.process = subprocess.Popen([sys.executable, "-m", "vks.cli.probe", selector.name()],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                        env=environment)

    def result(self, deadline: float) -> Optional[dict]:
        """The identity the child read, or None (no scanner, no answer in
        time: the child is then killed)."""
        try:
            output, _ = self.process.communicate(timeout=max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
            return None
        if self.process.returncode != 0:
            return None
        try:
            return json.loads(output)
        except ValueError:
            return None


def probe(selectors: List[Selector], seconds: float = DEFAULT_PROBE_SECONDS) -> List[tuple]:
    """(selector, identity dict) of the ports that answered, in the order
    given; each port has `seconds` from the start of its probe."""
    answered = []
    for first in range(0, len(selectors), PARALLEL_PROBES):
        probes = [Probe(selector) for selector in selectors[first:first + PARALLEL_PROBES]]
        deadline = time.monotonic() + seconds
        for running in probes:
            identity = running.result(deadline)
            if identity is not None:
                answered.append((running.selector, identity))
    return answered
