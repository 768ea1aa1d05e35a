"""record() and Recording against the simulator: native and AVI recordings
hold exactly the streamed profiles; native files are memory-mapped; .vk03
files are read directly; broken files raise with the library's text."""

import errno
import os
import struct
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import vks
from conftest import (PYTHON_DIR, RECORD_DEADLINE_S, fast, millimetres, profile_counter, record, scene_raw_x,
                      tool)

RESOLUTION = 256
PROFILES = 40
OPEN_DEADLINE_S = 30
COMMAND_DEADLINE_S = 120


@pytest.fixture(scope="module")
def recordings(running_simulator, tmp_path_factory):
    """(path, configuration, profiles the stream saw by counter) of recordings
    made from the simulator."""
    directory = tmp_path_factory.mktemp("recordings")
    made = {}
    with running_simulator.active():
        for name, configuration, file_type in [("pure.vks", vks.PURE_PROFILE, vks.FILE_TYPE_VKS),
                                               ("full.vks", vks.PROFILE, vks.FILE_TYPE_VKS),
                                               ("quarter.vks", vks.QUARTER_PROFILE, vks.FILE_TYPE_VKS),
                                               ("pure.avi", vks.PURE_PROFILE, vks.FILE_TYPE_AVI),
                                               ("full.avi", vks.PROFILE, vks.FILE_TYPE_AVI)]:
            path = str(directory / name)
            made[name] = (path, configuration, record(path, configuration, RESOLUTION, PROFILES, file_type))
    return made


@pytest.mark.parametrize("name", ["pure.vks", "full.vks", "quarter.vks", "pure.avi", "full.avi"])
def test_recording_holds_the_streamed_profiles(recordings, name):
    path, configuration, seen = recordings[name]
    with vks.Recording(path) as recording:
        assert recording.format == ("avi" if name.endswith(".avi") else "native")
        assert recording.configuration == configuration
        assert recording.scanner_type == vks.SCANNER_TYPE_100
        assert recording.points == RESOLUTION
        assert len(recording) >= 1
        counters = []
        for profile in recording:
            counter = profile_counter(profile)
            assert counter in seen, "a record that was never streamed"
            np.testing.assert_array_equal(profile, seen[counter])
            counters.append(counter)
    # Every profile that came while it recorded, once, in order.
    assert counters == sorted(c for c in seen if counters[0] <= c <= counters[-1])
    assert len(counters) >= PROFILES


@pytest.mark.parametrize("name", ["pure.vks", "full.vks", "quarter.vks", "pure.avi", "full.avi"])
def test_values_in_millimetres(recordings, name):
    path = recordings[name][0]
    with vks.Recording(path) as recording:
        values = recording.to_numpy("mm")
        assert values.shape == (len(recording), 2, RESOLUTION)
        expected_x = millimetres(scene_raw_x(RESOLUTION), vks.SCANNER_TYPE_100, z=False)
        np.testing.assert_allclose(values[:, 0], np.broadcast_to(expected_x, values[:, 0].shape), atol=1e-9)
        np.testing.assert_array_equal(values[-1], recording.values(-1))
        assert np.nanmin(values[:, 1]) == pytest.approx(250.0)


def test_native_file_is_read_and_indexed(recordings):
    path = recordings["pure.vks"][0]
    with vks.Recording(path) as recording:
        rows = recording.to_numpy()
        assert rows.shape == (len(recording), 4 * RESOLUTION + 16)
        np.testing.assert_array_equal(recording[-1], rows[len(recording) - 1])
        np.testing.assert_array_equal(recording[1:4], np.stack([recording[1], recording[2], recording[3]]))
        with pytest.raises(IndexError):
            recording[len(recording)]
        with pytest.raises(IndexError):
            recording[-len(recording) - 1]


def test_avi_slices_match_items(recordings):
    with vks.Recording(recordings["full.avi"][0]) as recording:
        np.testing.assert_array_equal(recording[-3:], np.stack([recording[i] for i in (-3, -2, -1)]))


def native_header_pure(points):
    # Long header of a PURE_PROFILE recording: flags, scanner type 1, start
    # point, start point data 4, point count, 4 bytes a point.
    return bytes([0x80, 1]) + struct.pack("<4H", 0, 4, points, 4)


def test_a_gigabyte_opens_without_reading_it(tmp_path):
    # A sparse file: only the header is written.
    path = tmp_path / "large.vks"
    size = 1 << 30
    with open(path, "wb") as file:
        file.write(native_header_pure(RESOLUTION))
        file.truncate(10 + size)
    record = 4 * RESOLUTION + 16
    with vks.Recording(path) as recording:
        assert len(recording) == size // record
        assert not recording[-1].any()
        # Raw 0 is no measurement.
        assert np.isnan(recording.values(-1)).all()


@pytest.mark.parametrize("content, value, text", [
    (None, -55, "Cannot open file"),
    (b"\x03\x01" + bytes(2000), -56, "The file header of the file to be loaded is wrong"),
    (b"\x80\x01\x00", -56, "The file header of the file to be loaded is wrong"),
])
def test_broken_file_raises_with_library_text(tmp_path, content, value, text):
    path = tmp_path / "broken.vks"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(vks.VKSError) as raised:
        vks.Recording(path)
    assert raised.value.value == value
    assert raised.value.text == text


def test_header_only_is_empty(tmp_path):
    path = tmp_path / "empty.vks"
    path.write_bytes(native_header_pure(RESOLUTION) + bytes(100))
    with vks.Recording(path) as recording:
        assert len(recording) == 0
        assert list(recording) == []
        assert recording.to_numpy("mm").shape == (0, 2, RESOLUTION)


def vk03_file(path, kind, records, resolution=8, note=b"belt 3"):
    header = b"VK03" + kind + struct.pack("<I", len(note)) + note
    header += struct.pack("<6I", 20, 10, resolution, 100, 100, 2)
    path.write_bytes(header + b"".join(records))


def vk03_row(z_raw, x_raw):
    # Z block, X block, third block whose last 16 bytes are the TimestampBlock.
    n = len(z_raw)
    return struct.pack(">%dH" % n, *z_raw) + struct.pack(">%dH" % n, *x_raw) + bytes(2 * n - 16) + bytes(16)


def test_vk03_profiles(tmp_path):
    path = tmp_path / "chute-2024-05-06-01-01-laser.vk03"
    z = [0, 1000, 32768, 65535, 2, 3, 4, 5]
    x = [7, 32768, 0, 100, 1, 1, 1, 1]
    # One container of two rows, and a row cut short at the end.
    vk03_file(path, b"PROF", [vk03_row(z, x), vk03_row(z[::-1], x[::-1]), bytes(20)])
    with vks.Recording(path) as recording:
        assert recording.format == "vk03"
        assert len(recording) == 2
        values = recording.to_numpy("mm")
    assert values.shape == (2, 2, 8)
    assert np.isnan(values[0, :, 0]).all(), "raw Z 0 is no point"
    assert values[0, 1, 1] == pytest.approx(1000 * 0.005 + 86.16)
    assert values[0, 0, 1] == pytest.approx(32768 * 0.005 - 163.84)
    assert values[0, 1, 2] == pytest.approx(250.0)
    assert values[0, 0, 2] == pytest.approx(-163.84), "raw X 0 with a Z is a point"
    np.testing.assert_array_equal(values[1, :, ::-1], values[0])


def test_vk03_averages(tmp_path):
    path = tmp_path / "averaged.vk03"
    vk03_file(path, b"AVRG", [struct.pack("<d", 91.5) + bytes(16), struct.pack("<d", float("nan")) + bytes(16)])
    with vks.Recording(path) as recording:
        values = recording.to_numpy("mm")
    assert values.shape == (2, 2, 1)
    assert values[0, 1, 0] == 91.5 and values[0, 0, 0] == 0.0
    assert np.isnan(values[1]).all()


@pytest.mark.parametrize("content", [
    b"VK03PROF" + struct.pack("<I", 1000) + b"short",
    b"VK03PROF" + struct.pack("<I", 0) + struct.pack("<6I", 20, 10, 0, 1, 1, 1),
    b"VK03XXXX" + struct.pack("<I", 0) + struct.pack("<6I", 20, 10, 8, 1, 1, 1),
    b"VK03PROF" + struct.pack("<I", 0) + struct.pack("<6I", 16, 10, 8, 1, 1, 1),
])
def test_vk03_broken_header(tmp_path, content):
    path = tmp_path / "broken.vk03"
    path.write_bytes(content)
    with pytest.raises(ValueError):
        vks.Recording(path)


@pytest.mark.parametrize("name", ["pure.vks", "full.vks", "quarter.vks", "pure.avi", "full.avi"])
def test_each_profile_has_its_counter_and_timestamp(recordings, name):
    with vks.Recording(recordings[name][0]) as recording:
        stamps = recording.timestamps()
        expected = [profile_counter(profile) for profile in recording]
        np.testing.assert_array_equal(recording.counters(), expected)
        assert stamps.shape == (len(recording),)
        last = recording.timestamp(-1)
        assert last.counter == expected[-1]
        assert last.shutter_open == stamps["shutter_open"][-1]
        assert last.shutter_close == stamps["shutter_close"][-1]
        # Millimetres keep the counter: values and timestamp of one index belong together.
        assert recording.values(-1).shape == (2, RESOLUTION)


@pytest.mark.parametrize("counters, steps", [
    ([5, 6, 7], [0, 1, 2]),
    ([5, 6, 9], [0, 1, 4]),
    ([2**24 - 2, 2**24 - 1, 0, 3], [0, 1, 2, 5]),
    ([0], [0]),
    ([], []),
])
def test_counter_steps_keep_gaps_across_the_wrap(counters, steps):
    np.testing.assert_array_equal(vks.timestamps.counter_steps(counters), steps)


def test_vk03_timestamps(tmp_path):
    path = tmp_path / "stamped.vk03"
    stamp = struct.pack(">IIHHI", 0x01000005, 0x02001000, 7, 0xC102, 0x00000C00)
    row = vk03_row([1] * 8, [1] * 8)[:-16] + stamp
    vk03_file(path, b"PROF", [row])
    average = struct.pack("<d", 91.5) + stamp
    averages = tmp_path / "stamped-avrg.vk03"
    vk03_file(averages, b"AVRG", [average, average])
    with vks.Recording(path) as recording, vks.Recording(averages) as averaged:
        for stamped in (recording, averaged):
            assert stamped.timestamp(0) == vks.Timestamp(5, 1.000125, 0.000125, 7, True, True, 258)
        np.testing.assert_array_equal(averaged.counters(), [5, 5])


def test_missing_file_is_a_file_not_found_error(tmp_path):
    path = tmp_path / "absent.vks"
    with pytest.raises(FileNotFoundError) as raised:
        vks.Recording(path)
    error = raised.value
    assert isinstance(error, vks.VKSError) and error.value == vks.ERROR_FILE_CANNOT_OPEN
    assert error.errno == errno.ENOENT and error.filename == str(path)
    assert str(path) in str(error)


def open_in_thread(path):
    """What vks.Recording(path) raised, or a note that it did not return."""
    outcome = []

    def run():
        try:
            vks.Recording(path).close()
            outcome.append(None)
        except Exception as error:
            outcome.append(error)

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    thread.join(OPEN_DEADLINE_S)
    assert outcome, "opening %s did not return" % path
    return outcome[0]


@pytest.mark.parametrize("kind", ["fifo", "directory"])
def test_only_regular_files_are_opened(tmp_path, kind):
    path = tmp_path / ("special." + "vks")
    if kind == "fifo":
        os.mkfifo(path)
    else:
        path.mkdir()
    error = open_in_thread(path)
    assert isinstance(error, vks.VKSError) and error.value == vks.ERROR_FILE_CANNOT_OPEN
    assert str(path) in str(error) and "not a regular file" in str(error)


TEXTS = [
    b"hello world\n",
    b"Hello\n",
    b"\n\n\nscan of 3 May\n",
    b"# exported points\n" + b"1.0,2.0,3.0\n" * 3000,
    b"\xef\xbb\xbfx;y;z\n",
    "Messung \u00e4\u00f6\u00fc\n".encode() * 5000,
]


@pytest.mark.parametrize("name", ["text.vks", "text.avi"])
@pytest.mark.parametrize("content", TEXTS, ids=range(len(TEXTS)))
def test_text_file_is_no_recording(tmp_path, name, content):
    path = tmp_path / name
    path.write_bytes(content)
    with pytest.raises(vks.VKSError) as raised:
        vks.Recording(path)
    assert raised.value.value == vks.ERROR_FILE_WRONG_HEADER
    assert str(path) in str(raised.value)


def test_commands_refuse_a_text_file(tmp_path):
    path = tmp_path / "notes.vks"
    path.write_bytes(TEXTS[3])
    for command, output in (("vks-export", "out.ply"), ("vks-view", "out.png")):
        done = subprocess.run(tool(command) + [str(path), "-o", str(tmp_path / output)], capture_output=True,
                              text=True, timeout=COMMAND_DEADLINE_S)
        assert done.returncode == 1, done.stdout + done.stderr
        assert str(path) in done.stderr
        assert not (tmp_path / output).exists()


# Reads a native recording that another program cuts short after it was
# opened; run in a process of its own, because a fault kills it (SIGBUS).
TRUNCATION_SCRIPT = r"""
import os, sys
sys.path.insert(0, sys.argv[1])
import vks
path, access = sys.argv[2], sys.argv[3]
with vks.Recording(path) as recording:
    count = len(recording)
    with open(path, "r+b") as other:
        other.truncate(10 + 2 * recording.record_size)
    try:
        {"index": lambda: recording[count - 1],
         "slice": lambda: recording[1:count],
         "iterate": lambda: list(recording),
         "values": lambda: recording.values(count - 1),
         "raw": lambda: recording.to_numpy(),
         "millimetres": lambda: recording.to_numpy("mm"),
         "timestamps": lambda: recording.timestamps()}[access]()
    except vks.VKSError as error:
        print(error.value, error)
    print(recording[1].shape, count)
"""


@pytest.mark.parametrize("access", ["index", "slice", "iterate", "values", "raw", "millimetres", "timestamps"])
def test_file_cut_short_while_open_raises(tmp_path, access):
    path = tmp_path / "shrinking.vks"
    record = 4 * RESOLUTION + 16
    path.write_bytes(native_header_pure(RESOLUTION) + bytes(range(256)) * (record * 64 // 256))
    done = subprocess.run([sys.executable, "-c", TRUNCATION_SCRIPT, PYTHON_DIR, str(path), access],
                          capture_output=True, text=True, timeout=COMMAND_DEADLINE_S)
    assert done.returncode == 0, "exit %d: %s" % (done.returncode, done.stderr)
    lines = done.stdout.splitlines()
    assert lines[0].startswith("%d " % vks.ERROR_TRANSFER_END_OF_FILE) and str(path) in lines[0]
    assert lines[1] == "(%d,) 64" % record


def test_recording_that_ends_by_itself_raises(running_simulator, tmp_path):
    path = tmp_path / "limited.vks"
    record = 4 * RESOLUTION + 16
    with running_simulator.active(), vks.Scanner() as scanner:
        fast(scanner)
        scanner.resolution = RESOLUTION
        scanner.profile_config = vks.PURE_PROFILE
        with pytest.raises(vks.RecordingStopped) as raised:
            with scanner.record(path, max_file_size=20 * record) as recorder:
                deadline = time.monotonic() + RECORD_DEADLINE_S
                while not recorder.stopped_by_itself and time.monotonic() < deadline:
                    time.sleep(0.01)
                assert recorder.stopped_by_itself
                assert "ended by itself" in repr(recorder)
        assert scanner.max_file_size == 20 * record
        assert not scanner.transferring
        assert vks.ERROR_STOPSAVING in scanner.notifications()
        assert scanner.notifications() == []
    stopped = raised.value
    assert "maximum file size of %d bytes" % (20 * record) in str(stopped) and str(path) in str(stopped)
    with vks.Recording(path) as recording:
        assert len(recording) * record == stopped.statistics["BytesWritten"] > 20 * record


def test_recording_ended_by_itself_warns_when_the_block_fails(running_simulator, tmp_path):
    path = tmp_path / "limited.vks"
    with running_simulator.active(), vks.Scanner() as scanner:
        fast(scanner)
        with pytest.raises(KeyError), pytest.warns(RuntimeWarning, match="maximum file size"):
            with scanner.record(path, max_file_size=1) as recorder:
                deadline = time.monotonic() + RECORD_DEADLINE_S
                while not recorder.stopped_by_itself and time.monotonic() < deadline:
                    time.sleep(0.01)
                raise KeyError("the caller's own failure")


def test_recording_repr(recordings):
    path = recordings["pure.vks"][0]
    recording = vks.Recording(path)
    count = len(recording)
    assert repr(recording) == "<vks.Recording %r: native PURE_PROFILE, %d profiles of %d points>" % (
        path, count, RESOLUTION)
    assert recording.configuration is vks.ProfileConfig.PURE_PROFILE
    recording.close()
    assert repr(recording).endswith(", closed>")
