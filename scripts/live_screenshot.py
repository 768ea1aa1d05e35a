#!/usr/bin/python3
"""Takes docs/vks-live.png: vks-live against the simulator in headless
Chromium. The page counts its updates per second once a second, so the
picture is taken only after the counter shows a rate, the height map has
filled and the current profile crosses an object.

Usage: scripts/live_screenshot.py [build-dir] [-o FILE]
The build directory (default build/ci) holds libVKS.so and vks4100-sim."""

import argparse
import os
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "bench"))
from bench_support import start, stop  # noqa: E402

PAGE_DEADLINE_S = 60
# Frames drawn before the picture: the height map scrolls one row a frame.
FRAMES_SHOWN = 300
# The current profile crosses an object of the simulator's scene: its Z
# spans more than this many millimetres.
OBJECT_SHOWN = ("return (() => { const z = Array.from(window.vksLive.plot.z).filter(Number.isFinite);"
                " return z.length > 0 && Math.max(...z) - Math.min(...z) > 10; })()")
ATTEMPTS = 20
WIDTH, HEIGHT = 1290, 740


def wait_until(browser, script, what):
    deadline = time.monotonic() + PAGE_DEADLINE_S
    while time.monotonic() < deadline:
        if browser.execute_script(script):
            return
        time.sleep(0.1)
    sys.exit("live_screenshot: the page never showed %s" % what)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE, "build", "ci"))
    parser.add_argument("-o", "--output", default=os.path.join(SOURCE, "docs", "vks-live.png"))
    arguments = parser.parse_args()
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    bus = tempfile.mkdtemp(prefix="vks-screenshot-")
    environment = dict(os.environ, VKS_BUS_DIR=bus,
                       VKS_LIBRARY=os.path.join(arguments.build, "library", "libVKS.so"))
    simulator, ready = start([os.path.join(arguments.build, "simulator", "vks4100-sim"), "--bus-dir", bus],
                             r"^ready", environment)
    live = browser = None
    try:
        if not ready:
            sys.exit("live_screenshot: the simulator did not start")
        live, match = start([sys.executable, os.path.join(SOURCE, "python", "vks-live"), "--record-dir", bus],
                            r"open (http://\S+)", environment)
        if not match:
            sys.exit("live_screenshot: vks-live did not start")
        options = webdriver.ChromeOptions()
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--hide-scrollbars", "--window-size=%d,%d" % (WIDTH, HEIGHT + 200)):
            options.add_argument(argument)
        browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        # The picture is of the page alone, at this size.
        browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})
        browser.get(match.group(1))
        wait_until(browser, "return window.vksLive && window.vksLive.frames > %d" % FRAMES_SHOWN, "the frames")
        # The rate shown is counted over a whole second of drawing.
        wait_until(browser, "return window.vksLive.fps() > 0 && document.getElementById('fps').textContent !== '0'",
                   "a page update rate")
        # The profile drawn may change while the picture is taken: taken
        # again until an object is in view before and after.
        for _ in range(ATTEMPTS):
            wait_until(browser, OBJECT_SHOWN, "an object in the current profile")
            browser.save_screenshot(arguments.output)
            if browser.execute_script(OBJECT_SHOWN):
                break
        print("live_screenshot: %s, page updates/s %s" % (arguments.output,
                                                          browser.execute_script("return window.vksLive.fps()")))
    finally:
        if browser is not None:
            browser.quit()
        for process in (live, simulator):
            if process is not None:
                stop(process)


if __name__ == "__main__":
    main()
