#!/usr/bin/python3
"""vks-live at 500 profiles per second of 1024 points: the server's CPU with
no page open and with one page open in headless Chromium, and the page's
update rate, against a C callback (callback_bench) taking the same stream of
the same simulator. A measurement, not a test.

Usage: bench/live_bench.py [build-dir] [--seconds S]
The build directory (default build/ci) holds libVKS.so and vks4100-sim."""

import argparse
import json
import os
import sys
import tempfile
import time
import urllib.request

from bench_support import SOURCE, fields, run, start, stop
# 190 + 10 units of 10 us: a profile every 2 ms.
SETTINGS = {"resolution": 1024, "profile_config": "PURE_PROFILE", "shutter_time": 190, "idle_time": 10}


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as file:
        fields = file.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def call(url, token, path, body=None):
    origin = url.split("/?")[0]
    request = urllib.request.Request(origin + path, data=None if body is None else json.dumps(body).encode(),
                                     headers={"X-VKS-Token": token, "Origin": origin,
                                              "Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=30) as response:
        return json.load(response)


def measure(pid, url, token, seconds):
    """(CPU percent of one core, profiles per second, frames per second) over seconds."""
    before, status = cpu_seconds(pid), call(url, token, "/api/status")
    started = time.monotonic()
    time.sleep(seconds)
    after, later = cpu_seconds(pid), call(url, token, "/api/status")
    elapsed = time.monotonic() - started
    return (100 * (after - before) / elapsed, (later["received"] - status["received"]) / elapsed,
            (later["frames"] - status["frames"]) / elapsed, later)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE, "build", "ci"))
    parser.add_argument("--seconds", type=float, default=10.0)
    arguments = parser.parse_args()
    bus = tempfile.mkdtemp(prefix="vks-live-bench-")
    environment = dict(os.environ, VKS_BUS_DIR=bus,
                       VKS_LIBRARY=os.path.join(arguments.build, "library", "libVKS.so"))
    simulator, _ = start([os.path.join(arguments.build, "simulator", "vks4100-sim"), "--bus-dir", bus,
                          "--no-bus-limit"], r"^ready", environment)
    live = driver = None
    try:
        # The reference first, alone on the simulator: the C callback at the same pace.
        callback = os.path.join(arguments.build, "bench", "callback_bench")
        reference = fields(run([callback, "--seconds", str(arguments.seconds), "--shutter",
                                str(SETTINGS["shutter_time"]), "--idle", str(SETTINGS["idle_time"])],
                               env=environment), "callback")
        live, match = start([sys.executable, os.path.join(SOURCE, "python", "vks-live"), "--record-dir", bus],
                            r"open (http://\S+token=(\S+))", environment)
        if not match:
            raise SystemExit("vks-live did not start")
        url, token = match.group(1), match.group(2)
        call(url, token, "/api/settings", SETTINGS)
        time.sleep(2)
        alone = measure(live.pid, url, token, arguments.seconds)

        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        for option in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1300,820"):
            options.add_argument(option)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        driver.get(url)
        time.sleep(2)
        drawn = driver.execute_script("return window.vksLive.frames")
        watched = measure(live.pid, url, token, arguments.seconds)
        drawn = (driver.execute_script("return window.vksLive.frames") - drawn) / arguments.seconds
        status = watched[3]
        print("profiles of %d points, %s" % (status["settings"]["resolution"], status["settings"]["profile_config"]))
        print("%-28s %8s %12s %10s" % ("", "CPU %", "profiles/s", "frames/s"))
        print("%-28s %8.1f %12.1f %10.1f" % ("server, no page open", *alone[:3]))
        print("%-28s %8.1f %12.1f %10.1f" % ("server, one page open", *watched[:3]))
        print("page updates/s (frames drawn, counted in the page): %.1f" % drawn)
        print("server CPU per profile with a page open: %.1f us" % (1e4 * watched[0] / max(watched[1], 1)))
        print("lost on the bus %d, thinned for the view %d" % (status["lost_on_bus"], status["dropped_by_view"]))
        c_rate = reference["taken"] / reference["seconds"]
        c_cpu = reference["cpu_seconds"] / max(reference["taken"], 1)
        live_cpu = watched[0] / 100 / max(watched[1], 1)
        print("C callback on the same stream: %.1f profiles/s, CPU %.1f us/profile" % (c_rate, 1e6 * c_cpu))
        print("live-ratio: profiles_over_callback=%.3f cpu_per_profile_over_callback=%.1f page_fps=%.1f"
              % (watched[1] / c_rate, live_cpu / c_cpu, drawn))
    finally:
        if driver is not None:
            driver.quit()
        for process in (live, simulator):
            if process is not None:
                stop(process)


if __name__ == "__main__":
    main()
