"""vks-live in headless Chromium against the simulator: what the page draws
and counts, what its controls do to the scanner and the disk, and that a
page of another origin can neither watch nor drive."""

import http.server
import os
import threading
import time

import pytest

import vks
from live_support import Live

PAGE_DEADLINE_S = 30
CHROMEDRIVER = "/usr/bin/chromedriver"


@pytest.fixture(scope="module")
def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    if not os.access(CHROMEDRIVER, os.X_OK):
        pytest.fail("chromium-driver is not installed (scripts/setup.sh installs it)")
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1300,820"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_script_timeout(PAGE_DEADLINE_S)
    yield driver
    driver.quit()


@pytest.fixture
def live(simulator, tmp_path):
    server = Live(record_dir=tmp_path)
    server.wait_for(lambda s: s["state"] == "streaming", "a streaming scanner")
    yield server
    server.stop()


def wait_until(browser, script, what):
    """The first truthy result of script in the page."""
    deadline = time.monotonic() + PAGE_DEADLINE_S
    while time.monotonic() < deadline:
        result = browser.execute_script(script)
        if result:
            return result
        time.sleep(0.1)
    raise AssertionError("the page never showed %s" % what)


def open_page(browser, live):
    browser.get(live.url)
    wait_until(browser, "return window.vksLive && window.vksLive.frames > 2", "frames")


def text(browser, element):
    return browser.find_element("id", element).text


# Reads, in one go so that no frame is drawn in between, the canvas pixel of
# every 8th measured point, and of a place in the same column at least 12
# pixels away from every point of the profile.
PROBE = """
const plot = window.vksLive.plot, context = plot.canvas.getContext("2d");
const pixel = (x, y) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3));
const drawn = [];
for (let i = 0; i < plot.x.length; i++) if (!Number.isNaN(plot.z[i])) drawn.push(plot.toPixel(plot.x[i], plot.z[i]));
const points = [], empty = [];
for (let k = 0; k < drawn.length; k += 8) {
  const [px, py] = drawn[k];
  points.push(pixel(px, py));
  const near = drawn.filter(([qx]) => Math.abs(qx - px) <= 2).map(([, qy]) => qy);
  for (let y = plot.box.top + 2; y < plot.box.bottom - 2; y += 3) {
    if (near.every((qy) => Math.abs(qy - y) >= 12)) { empty.push(pixel(px, y)); break; }
  }
}
return {points, empty, colour: window.vksLive.profileColour, measured: drawn.length};
"""


def test_profile_canvas_draws_the_profile(browser, live):
    open_page(browser, live)
    probe = browser.execute_script(PROBE)
    assert probe["measured"] > 100
    assert probe["points"] and all(p == probe["colour"] for p in probe["points"])
    assert probe["empty"] and all(p != probe["colour"] for p in probe["empty"])
    shot = browser.get_screenshot_as_png()
    assert shot.startswith(b"\x89PNG")
    path = os.environ.get("VKS_LIVE_SCREENSHOT")
    if path:
        with open(path, "wb") as file:
            file.write(shot)


def test_profile_counter_advances(browser, live):
    open_page(browser, live)
    first = int(text(browser, "received"))
    later = int(wait_until(browser, "const n = +document.getElementById('received').textContent;"
                                    "return n > %d ? n : 0;" % (first + 200), "the counter advancing"))
    assert later > first
    assert text(browser, "state") == "streaming"
    assert "VKS4100-100" in text(browser, "identity")


def test_shutter_time_typed_on_the_page_reaches_the_scanner(browser, live):
    open_page(browser, live)
    field = browser.find_element("id", "shutter")
    field.clear()
    field.send_keys("345")
    browser.find_element("id", "apply").click()
    wait_until(browser, "return document.getElementById('settings-message').textContent.startsWith('applied')",
               "the settings applied")
    assert live.stop() == 0
    with vks.Scanner() as scanner:
        assert scanner.shutter_time == 345


def test_shutter_the_scanner_refuses_shows_its_error(browser, live):
    open_page(browser, live)
    field = browser.find_element("id", "resolution")
    field.clear()
    field.send_keys("300")
    browser.find_element("id", "apply").click()
    wait_until(browser, "return document.getElementById('settings-message').className.includes('error')",
               "an error")
    assert "The requested resolution is not supported" in text(browser, "settings-message")
    assert live.status()["settings"]["resolution"] == 256


def test_recording_from_the_page_loads_with_its_count(browser, live):
    open_page(browser, live)
    name = browser.find_element("id", "record-name")
    name.clear()
    name.send_keys("from-page.vks")
    browser.find_element("id", "record-start").click()
    wait_until(browser, "const t = document.getElementById('record-state').textContent;"
                        "const m = t.match(/recording from-page.vks: (\\d+) profiles, (\\d+) bytes/);"
                        "return m && +m[1] > 300 && +m[2] > 0;", "the recording growing")
    browser.find_element("id", "record-stop").click()
    message = wait_until(browser, "const t = document.getElementById('record-message').textContent;"
                                  "return t.includes('stored') ? t : '';", "the recording stopped")
    count = int(message.split(": ")[1].split(" ")[0])
    with vks.Recording(os.path.join(live.record_dir, "from-page.vks")) as recording:
        assert len(recording) == count
    assert count > 300


EVIL_PAGE = """<!DOCTYPE html><html><body><script>
const target = "%(origin)s", token = "%(token)s";
window.results = {};
const note = (name, value) => { window.results[name] = value; };
const socket = new WebSocket(`ws://${location.hostname}:%(port)d/ws?token=${token}`);
socket.onopen = () => note("socket", "open");
socket.onclose = () => { if (!window.results.socket) note("socket", "refused"); };
const attempt = (name, path, body, options) => fetch(target + path, Object.assign({method: "POST", body}, options))
  .then((r) => note(name, r.type === "opaque" ? "opaque" : "status " + r.status), () => note(name, "failed"));
attempt("simple", "/api/settings?token=" + token, '{"shutter_time": 7}',
        {mode: "no-cors", headers: {"Content-Type": "text/plain"}});
attempt("preflighted", "/api/settings", '{"shutter_time": 7}',
        {headers: {"Content-Type": "application/json", "X-VKS-Token": token}});
attempt("recording", "/api/recording?token=" + token, '{"action": "start", "name": "evil.vks"}',
        {mode: "no-cors", headers: {"Content-Type": "text/plain"}});
</script></body></html>"""


def test_another_origin_and_a_missing_token_are_refused(browser, live):
    browser.get(live.url.split("?")[0])
    assert "token of this run is missing" in browser.page_source
    # A page of another origin in the same browser, which even knows the token.
    page = (EVIL_PAGE % {"origin": live.origin, "token": live.token, "port": live.port}).encode()

    class Evil(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *_):
            pass

    evil = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Evil)
    thread = threading.Thread(target=evil.serve_forever, daemon=True)
    thread.start()
    try:
        before = live.status()
        browser.get("http://127.0.0.1:%d/" % evil.server_address[1])
        results = wait_until(browser, "const r = window.results;"
                                      "return r && r.socket && r.simple && r.preflighted && r.recording ? r : null;",
                             "the attempts ended")
    finally:
        evil.shutdown()
        thread.join()
    assert results["socket"] == "refused"
    assert results["preflighted"] == "failed"
    after = live.status()
    assert after["settings"] == before["settings"]
    assert after["recording"] is None
    assert not os.path.exists(os.path.join(live.record_dir, "evil.vks"))
