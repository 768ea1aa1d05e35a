"""record() and Recording against the simulator: native and AVI recordings
hold exactly the streamed profiles; native files are memory-mapped; .vk03
files are read directly; broken files raise with the library's text."""

import struct

import numpy as np
import pytest

import vks
from conftest import millimetres, profile_counter, record, scene_raw_x

RESOLUTION = 256
PROFILES = 40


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


def test_native_file_is_mapped_and_indexed(recordings):
    path = recordings["pure.vks"][0]
    with vks.Recording(path) as recording:
        rows = recording.to_numpy()
        assert isinstance(rows, np.memmap)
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
        assert isinstance(recording.to_numpy(), np.memmap)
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
