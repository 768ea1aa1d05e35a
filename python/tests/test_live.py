"""vks-live over plain HTTP and websocket against the simulator: the safety
rules (Host, Origin, token, checked values and file names, each refusal
changing nothing), the frames it sends, playback of a recording, and a
scanner that leaves the bus and comes back."""

import asyncio
import os
import subprocess

import aiohttp
import numpy as np
import pytest

import vks
from conftest import START_DEADLINE_S, Simulator, millimetres, record, scene_raw_x
from live_support import Live
from vks.live import frames

FRAME_DEADLINE_S = 30


@pytest.fixture
def live(simulator, tmp_path):
    record_dir = tmp_path / "recordings"
    record_dir.mkdir()
    (record_dir / "taken.vks").write_bytes(b"")
    server = Live(record_dir=record_dir)
    server.wait_for(lambda s: s["state"] == "streaming", "a streaming scanner")
    yield server
    server.stop()


def receive_frames(live, count, origin=True):
    """The next count binary frames of the websocket, parsed."""
    async def run():
        headers = {"Origin": live.origin if origin is True else origin}
        async with aiohttp.ClientSession() as session:
            async with session.ws_connect("%s/ws?token=%s" % (live.origin, live.token), headers=headers) as socket:
                received = []
                while len(received) < count:
                    message = await socket.receive(timeout=FRAME_DEADLINE_S)
                    if message.type == aiohttp.WSMsgType.BINARY:
                        received.append(frames.parse(message.data))
                    elif message.type != aiohttp.WSMsgType.TEXT:
                        raise AssertionError("websocket ended: %r" % (message,))
                return received
    return asyncio.run(run())


WRONG_TOKEN = "x" * 32
# (what, method, path, body, request options, expected status, text in the answer)
REFUSED = [
    ("page without token", "GET", "/", None, dict(token=None, origin=None), 403, "token"),
    ("page with a wrong token", "GET", "/?token=" + WRONG_TOKEN, None, dict(token=None, origin=None), 403, "token"),
    ("page for another Host", "GET", "/", None, dict(origin=None, host="scanner.example:80"), 403, "Host"),
    ("status read by another page", "GET", "/api/status", None, dict(origin="http://evil.example"), 403, "Origin"),
    ("settings without Origin", "POST", "/api/settings", {"shutter_time": 7}, dict(origin=None), 403, "Origin"),
    ("settings from another port", "POST", "/api/settings", {"shutter_time": 7},
     dict(origin="http://127.0.0.1:1"), 403, "Origin"),
    ("settings from an opaque origin", "POST", "/api/settings", {"shutter_time": 7}, dict(origin="null"), 403,
     "Origin"),
    ("settings without token", "POST", "/api/settings", {"shutter_time": 7}, dict(token=None), 403, "token"),
    ("settings with a wrong token", "POST", "/api/settings", {"shutter_time": 7}, dict(token=WRONG_TOKEN), 403,
     "token"),
    ("settings as a form", "POST", "/api/settings", "shutter_time=7",
     dict(headers={"Content-Type": "application/x-www-form-urlencoded"}), 400, "JSON"),
    ("settings not JSON", "POST", "/api/settings", "{shutter_time: 7",
     dict(headers={"Content-Type": "application/json"}), 400, "JSON"),
    ("no setting", "POST", "/api/settings", {}, {}, 400, "no setting"),
    ("unknown setting", "POST", "/api/settings", {"laser": 1}, {}, 400, "unknown setting"),
    ("negative shutter", "POST", "/api/settings", {"shutter_time": -5}, {}, 400, "between"),
    ("shutter past the register", "POST", "/api/settings", {"shutter_time": 2 ** 25}, {}, 400, "between"),
    ("fractional idle time", "POST", "/api/settings", {"idle_time": 12.7}, {}, 400, "whole number"),
    ("shutter as text", "POST", "/api/settings", {"shutter_time": "100"}, {}, 400, "whole number"),
    ("shutter as a truth value", "POST", "/api/settings", {"shutter_time": True}, {}, 400, "whole number"),
    ("unknown configuration", "POST", "/api/settings", {"profile_config": "VIDEO"}, {}, 400, "profile_config"),
    ("a good value with a bad one", "POST", "/api/settings", {"shutter_time": 7, "resolution": 0}, {}, 400,
     "between"),
    ("resolution the scanner refuses", "POST", "/api/settings", {"shutter_time": 7, "resolution": 300}, {}, 409,
     "The requested resolution is not supported"),
    ("recording up the tree", "POST", "/api/recording", {"action": "start", "name": "../escaped.vks"}, {}, 400,
     "plain file name"),
    ("recording at an absolute path", "POST", "/api/recording", {"action": "start", "name": "/tmp/escaped.vks"},
     {}, 400, "plain file name"),
    ("recording in a subdirectory", "POST", "/api/recording", {"action": "start", "name": "sub/escaped.vks"}, {},
     400, "plain file name"),
    ("hidden recording", "POST", "/api/recording", {"action": "start", "name": ".escaped.vks"}, {}, 400,
     "plain file name"),
    ("recording with a NUL", "POST", "/api/recording", {"action": "start", "name": "a\u0000.vks"}, {}, 400,
     "plain file name"),
    ("recording of an unknown type", "POST", "/api/recording", {"action": "start", "name": "scan.txt"}, {}, 400,
     ".vks or .avi"),
    ("recording over a file", "POST", "/api/recording", {"action": "start", "name": "taken.vks"}, {}, 400,
     "exists already"),
    ("recording name too long", "POST", "/api/recording", {"action": "start", "name": "a" * 200 + ".vks"}, {},
     400, "plain file name"),
    ("recording from another page", "POST", "/api/recording", {"action": "start", "name": "evil.vks"},
     dict(origin="http://evil.example"), 403, "Origin"),
    ("stop without a recording", "POST", "/api/recording", {"action": "stop"}, {}, 409, "no recording"),
    ("unknown action", "POST", "/api/recording", {"action": "delete", "name": "taken.vks"}, {}, 400, "action"),
]


def test_refused_requests_change_nothing(live, tmp_path):
    before = live.status()
    for what, method, path, body, options, expected, text in REFUSED:
        code, answer = live.request(method, path, body, **options)
        shown = answer["error"] if isinstance(answer, dict) and "error" in answer else answer
        assert (code, text in str(shown)) == (expected, True), (what, code, shown)
    after = live.status()
    assert after["settings"] == before["settings"]
    assert after["recording"] is None
    assert after["state"] == "streaming"
    assert sorted(os.listdir(live.record_dir)) == ["taken.vks"]
    assert not os.path.exists(tmp_path / "escaped.vks")


def test_page_and_own_requests_are_served(live):
    """The counterpart of the refusals: the same requests, as the page makes
    them, go through (also under the name localhost)."""
    code, page = live.request("GET", "/?token=" + live.token, token=None, origin=None,
                              host="localhost:%d" % live.port)
    assert code == 200 and "<canvas id=\"profile\"" in page
    code, answer = live.post("/api/settings", {"shutter_time": 77, "idle_time": 12})
    assert code == 200, answer
    assert answer["settings"]["shutter_time"] == 77 and answer["settings"]["idle_time"] == 12


@pytest.mark.parametrize("origin", ["http://evil.example", "null"])
def test_websocket_from_another_page_is_refused(live, origin):
    with pytest.raises(aiohttp.WSServerHandshakeError) as raised:
        receive_frames(live, 1, origin=origin)
    assert raised.value.status == 403


@pytest.mark.parametrize("resolution, configuration", [(256, "PURE_PROFILE"), (1024, "QUARTER_PROFILE"),
                                                       (512, "PROFILE")])
def test_frames_carry_the_scanners_profile_in_millimetres(live, resolution, configuration):
    code, answer = live.post("/api/settings", {"resolution": resolution, "profile_config": configuration})
    assert code == 200, answer
    # Frames of the former resolution may still be on their way.
    received = [f for f in receive_frames(live, 12) if f[2].size == resolution]
    assert received, "no frame of %d points" % resolution
    expected_x = millimetres(scene_raw_x(resolution), vks.SCANNER_TYPE_100, z=False)
    for _, _, x, z, rows in received:
        measured = ~np.isnan(z)
        assert measured.sum() > resolution // 2
        np.testing.assert_allclose(x[measured], expected_x[measured], atol=1e-3)
        assert np.nanmin(z) >= 250.0 - 1e-3
        assert rows.shape[1] == resolution and 1 <= rows.shape[0] <= frames.MAX_ROWS_PER_FRAME
    counts = [f[1] for f in received]
    assert counts == sorted(counts)


def test_replay_plays_the_recordings_profiles_and_refuses_control(simulator, tmp_path):
    path = str(tmp_path / "played.vks")
    record(path, vks.PURE_PROFILE, 256, 40)
    with vks.Recording(path) as recording:
        # Frames carry single precision.
        stored = recording.to_numpy("mm").astype(np.float32)
    server = Live("--replay", path, "--replay-rate", "400", record_dir=tmp_path)
    try:
        status = server.wait_for(lambda s: s["received"] > 0, "replayed profiles")
        assert status["source"] == "replay"
        for _, _, x, z, _ in receive_frames(server, 5):
            matches = [i for i in range(len(stored)) if np.array_equal(stored[i, 1], z, equal_nan=True)]
            assert matches, "a frame's profile is none of the recording's"
            np.testing.assert_array_equal(stored[matches[0], 0], x)
        code, answer = server.post("/api/settings", {"shutter_time": 50})
        assert code == 409 and "playing back" in answer["error"]
        code, answer = server.post("/api/recording", {"action": "start", "name": "again.vks"})
        assert code == 409
    finally:
        assert server.stop() == 0


def test_unreadable_replay_file_is_reported(tmp_path):
    path = tmp_path / "text.vks"
    path.write_text("not a recording\n")
    from conftest import tool
    result = subprocess.run(tool("vks-live") + ["--replay", str(path)], capture_output=True, text=True,
                            timeout=START_DEADLINE_S)
    assert result.returncode == 1
    assert result.stderr.startswith("vks-live: ") and result.stdout == ""


def test_scanner_that_leaves_the_bus_is_shown_lost_and_comes_back(tmp_path, monkeypatch):
    bus = tmp_path / "bus"
    bus.mkdir()
    monkeypatch.setenv("VKS_BUS_DIR", str(bus))
    first = Simulator("--remove-after-frames", "3000", directory=bus)
    server = None
    try:
        server = Live(record_dir=tmp_path)
        server.post("/api/settings", {"shutter_time": 55})
        lost = server.wait_for(lambda s: s["state"] == "lost", "the scanner lost")
        assert "gone" in lost["message"]
        first.stop()
        first = Simulator(directory=bus)
        back = server.wait_for(lambda s: s["state"] == "streaming" and s["received"] > lost["received"] + 100,
                               "the scanner back")
        # The page's settings are given to the scanner that came back.
        assert back["settings"]["shutter_time"] == 55
    finally:
        if server is not None:
            assert server.stop() == 0
        first.stop()
