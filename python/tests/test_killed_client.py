"""A Python process that ends while it streams, killed with any signal as a
notebook kernel restart does, leaves the scanner usable for the next one."""

import os
import select
import signal
import subprocess
import sys
import textwrap

import pytest

import vks
from conftest import PYTHON_DIR, fast

DEADLINE_S = 30

# Streams from the scanner and says so, then waits to be killed.
STREAMING_CHILD = textwrap.dedent("""
    import sys
    import time
    sys.path.insert(0, sys.argv[1])
    import vks
    with vks.Scanner() as scanner:
        scanner.shutter_time = 10
        scanner.idle_time = 10
        with scanner.stream(vks.PURE_PROFILE, 256) as stream:
            stream.take(5)
            print("streaming", flush=True)
            time.sleep(60)
""")


@pytest.mark.parametrize("signal_number", [signal.SIGTERM, signal.SIGKILL, signal.SIGHUP],
                         ids=["SIGTERM", "SIGKILL", "SIGHUP"])
def test_a_killed_client_leaves_the_scanner_usable(simulator, signal_number):
    child = subprocess.Popen([sys.executable, "-c", STREAMING_CHILD, PYTHON_DIR], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=os.environ.copy())
    try:
        ready, _, _ = select.select([child.stdout], [], [], DEADLINE_S)
        line = child.stdout.readline() if ready else b""
        assert line == b"streaming\n", child.stderr.read1(4096) if line == b"" else line
        child.send_signal(signal_number)
        assert child.wait(DEADLINE_S) == -signal_number
    finally:
        if child.poll() is None:
            child.kill()
            child.wait(DEADLINE_S)
        child.stdout.close()
        child.stderr.close()
    with vks.Scanner() as scanner:
        fast(scanner)
        with scanner.stream(vks.PURE_PROFILE, 256) as stream:
            profiles = stream.take(5)
    assert len(profiles) == 5
