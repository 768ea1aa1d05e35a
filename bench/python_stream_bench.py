#!/usr/bin/python3
"""Profiles per second through vks.Scanner().stream() against a C callback on
the same simulated scanner, at increasing rates of PURE_PROFILE of 1024
points, in raw and millimetre mode.

For each rate the simulator is paced by shutter and idle time; callback_bench
(a C callback that counts, and converts in mm mode) takes the stream for the
measured seconds, then this process takes it through a ProfileStream whose
consumer only takes each item. Printed per rate: profiles/s of both, their
ratio, profiles dropped by the Python queue and lost on the bus. The last line
per mode names the lowest rate at which the queue dropped profiles.

Usage: bench/python_stream_bench.py [build-dir] [--seconds S] [--rates R,R,...] [--modes raw,mm]
                                     [--buffers N]   (the library's receive buffers, both sides)"""

import argparse
import os
import sys
import time

from bench_support import SOURCE, Simulator, fields, run

WARM_UP_S = 0.5
# Dropped by the queue above this share of what was received counts as
# "drops" (a single profile in a start-up hiccup does not).
DROP_SHARE = 0.001


def period(rate):
    """(shutter, idle) in 10 us units for about rate profiles per second."""
    units = max(1, round(100000 / rate))
    shutter = max(1, units // 2)
    return shutter, units - shutter


def python_rate(vks, shutter, idle, mode, seconds, buffers):
    """(profiles/s taken, received, dropped by the queue, lost on the bus)."""
    with vks.Scanner() as scanner:
        scanner.shutter_time = shutter
        scanner.idle_time = idle
        scanner.buffer_count = buffers
        with scanner.stream(vks.PURE_PROFILE, 1024, values=mode) as stream:
            warm = time.monotonic() + WARM_UP_S
            while time.monotonic() < warm:
                stream.get()
            received, dropped = stream.counts()
            lost = scanner.statistics()["ProfilesLostOnBus"]
            taken = 0
            started = time.monotonic()
            end = started + seconds
            while time.monotonic() < end:
                stream.get()
                taken += 1
            elapsed = time.monotonic() - started
            received_after, dropped_after = stream.counts()
            lost_after = scanner.statistics()["ProfilesLostOnBus"]
    return taken / elapsed, received_after - received, dropped_after - dropped, lost_after - lost


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE, "build-bench"))
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--rates", default="1000,2500,5000,10000,20000,50000")
    parser.add_argument("--modes", default="raw,mm")
    parser.add_argument("--buffers", type=int, default=20)
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    with Simulator(build) as simulator:
        os.environ.update(simulator.environment())
        sys.path.insert(0, os.path.join(SOURCE, "python"))
        import vks
        for mode in arguments.modes.split(","):
            first_drop = None
            for rate in (int(r) for r in arguments.rates.split(",")):
                shutter, idle = period(rate)
                reference = fields(run([os.path.join(build, "bench", "callback_bench"), "--seconds",
                                        str(arguments.seconds), "--shutter", str(shutter), "--idle", str(idle),
                                        "--values", mode, "--buffers", str(arguments.buffers)],
                                       env=simulator.environment()), "callback")
                c_rate = reference["taken"] / reference["seconds"]
                taken, received, dropped, lost = python_rate(vks, shutter, idle, mode, arguments.seconds,
                                                              arguments.buffers)
                drops = dropped > DROP_SHARE * max(received, 1)
                if drops and first_drop is None:
                    first_drop = 100000 // (shutter + idle)
                print("python-stream: mode=%s rate=%d python_per_second=%.0f c_per_second=%.0f ratio=%.3f "
                      "received=%d dropped=%d lost_on_bus=%d c_lost_on_bus=%d"
                      % (mode, 100000 // (shutter + idle), taken, c_rate, taken / c_rate, received, dropped, lost,
                         reference["lost_on_bus"]), flush=True)
            print("python-stream-drops: mode=%s first_dropping_rate=%s" % (mode, first_drop or "none"), flush=True)


if __name__ == "__main__":
    main()
