"""vks-export and vks-view on recordings made here from the simulator,
checked by tools no one here wrote: Open3D and PCL read the point clouds,
Pillow the picture."""

import csv
import os
import shutil
import struct
import subprocess

import numpy as np
import pytest

import vks
from conftest import profile_counter, record, tool

RESOLUTION = 256
PITCH = 0.5
# Points made invalid (raw Z 0) in the patched recording: profiles 3 to 5,
# points 10 to 19.
HOLE_PROFILES = range(3, 6)
HOLE_POINTS = range(10, 20)
COMMAND_DEADLINE_S = 120


def run(command):
    return subprocess.run(command, capture_output=True, text=True, timeout=COMMAND_DEADLINE_S)


@pytest.fixture(scope="module")
def inputs(running_simulator, tmp_path_factory):
    """Recordings of every input kind, by name: native PURE_PROFILE with a
    hole of invalid points, AVI PROFILE, and a .vk03 file built from the
    native one's values."""
    directory = tmp_path_factory.mktemp("tools")
    native = str(directory / "scan.vks")
    avi = str(directory / "scan.avi")
    with running_simulator.active():
        record(native, vks.PURE_PROFILE, RESOLUTION, 60)
        record(avi, vks.PROFILE, RESOLUTION, 30, vks.FILE_TYPE_AVI)
    # Z of PURE_PROFILE point p: little-endian 16 bits at 4 p + 2 of a record
    # behind the 10-byte header.
    record_size = 4 * RESOLUTION + 16
    with open(native, "r+b") as file:
        for profile in HOLE_PROFILES:
            for point in HOLE_POINTS:
                file.seek(10 + profile * record_size + 4 * point + 2)
                file.write(b"\0\0")
    vk03 = str(directory / "scan.vk03")
    with vks.Recording(native) as recording, open(vk03, "wb") as file:
        file.write(b"VK03PROF" + struct.pack("<I", 0) + struct.pack("<6I", 20, 10, RESOLUTION, 1, 1, 0))
        for values in recording.to_numpy("mm")[:20]:
            x, z = values
            raw_z = np.where(np.isnan(z), 0, np.round((z - 86.16) / 0.005)).astype(">u2")
            raw_x = np.where(np.isnan(z), 0, np.round((x + 163.84) / 0.005)).astype(">u2")
            file.write(raw_z.tobytes() + raw_x.tobytes() + bytes(2 * RESOLUTION))
    return {"native": native, "avi": avi, "vk03": vk03}


def positions_by_counter(recording):
    """Each profile's place from the first one, by its profile counter (a
    .vk03 file built here carries none: by its number then)."""
    counters = [profile_counter(recording[index]) for index in range(len(recording))]
    if len(set(counters)) < len(counters):
        return np.arange(len(counters))
    return np.array([(counter - counters[0]) % (1 << 24) for counter in counters])


def expected_points(path):
    """(n, 3) X/Y/Z of every measured point, by the package's own reading;
    Y from the profile counter, so that profiles lost on the bus stay gaps."""
    with vks.Recording(path) as recording:
        values = recording.to_numpy("mm")
        positions = positions_by_counter(recording)
    profile, point = np.nonzero(np.isfinite(values[:, 1]))
    xyz = np.column_stack((values[profile, 0, point], positions[profile] * PITCH, values[profile, 1, point]))
    return xyz, profile, point


def export(path, output, *options):
    result = run(tool("vks-export") + [path, "-o", output, "--pitch", str(PITCH), *options])
    assert result.returncode == 0, result.stderr
    return result


def test_invalid_points_are_left_out(inputs, tmp_path):
    output = str(tmp_path / "cloud.csv")
    export(inputs["native"], output)
    with vks.Recording(inputs["native"]) as recording:
        total = len(recording) * RESOLUTION
    with open(output, newline="") as file:
        rows = list(csv.DictReader(file))
    assert len(rows) == total - len(HOLE_PROFILES) * len(HOLE_POINTS)
    written = {(int(r["profile"]), int(r["point"])) for r in rows}
    assert (4, 15) not in written and (4, 9) in written and (2, 15) in written


@pytest.mark.parametrize("kind", ["native", "avi", "vk03"])
def test_csv_holds_the_values(inputs, tmp_path, kind):
    output = str(tmp_path / "cloud.csv")
    export(inputs[kind], output)
    xyz, profile, point = expected_points(inputs[kind])
    with open(output, newline="") as file:
        reader = csv.reader(file)
        assert next(reader) == ["profile", "point", "x_mm", "y_mm", "z_mm"]
        rows = np.array([[float(v) for v in row] for row in reader])
    np.testing.assert_array_equal(rows[:, 0], profile)
    np.testing.assert_array_equal(rows[:, 1], point)
    np.testing.assert_allclose(rows[:, 2:], xyz, atol=1e-6)


@pytest.mark.parametrize("kind", ["native", "avi", "vk03"])
@pytest.mark.parametrize("form", ["ply", "ply-ascii"])
def test_open3d_reads_the_cloud(inputs, tmp_path, kind, form):
    import open3d

    output = str(tmp_path / "cloud.ply")
    export(inputs[kind], output, "--format", form)
    cloud = open3d.io.read_point_cloud(output, format="ply")
    points = np.asarray(cloud.points)
    xyz, _, _ = expected_points(inputs[kind])
    assert points.shape == xyz.shape
    np.testing.assert_allclose(cloud.get_min_bound(), xyz.min(axis=0), atol=1e-6)
    np.testing.assert_allclose(cloud.get_max_bound(), xyz.max(axis=0), atol=1e-6)
    np.testing.assert_allclose(points, xyz, atol=1e-6)


@pytest.mark.parametrize("form", ["ply", "ply-ascii"])
def test_pcl_converts_the_cloud(inputs, tmp_path, form):
    converter = shutil.which("pcl_ply2pcd")
    assert converter, "pcl-tools is not installed (scripts/setup.sh installs it)"
    cloud = str(tmp_path / "cloud.ply")
    converted = str(tmp_path / "cloud.pcd")
    export(inputs["native"], cloud, "--format", form)
    result = run([converter, "-format", "0", cloud, converted])
    assert result.returncode == 0, result.stdout + result.stderr
    with open(converted, encoding="ascii") as file:
        header = dict(line.split(" ", 1) for line in file.read().splitlines()[1:11])
    xyz, _, _ = expected_points(inputs["native"])
    assert header["FIELDS"] == "x y z"
    assert int(header["POINTS"]) == len(xyz)
    # ASCII data: the points come back in the order they were written.
    with open(converted, encoding="ascii") as file:
        data = np.loadtxt(file, skiprows=11)
    np.testing.assert_allclose(data, xyz, atol=1e-5)


def test_export_refuses_what_it_cannot_read(tmp_path):
    result = run(tool("vks-export") + [str(tmp_path / "missing.vks"), "-o", str(tmp_path / "out.ply")])
    assert result.returncode == 1
    assert "Cannot open file" in result.stderr
    assert not os.path.exists(tmp_path / "out.ply")


# ---- vks-view ----

def pixel_of(width, height, row, rows, point, points):
    """Pixel (x, y from the top) at the middle of a height-map cell."""
    from vks.view import HEIGHTMAP_BOX

    left, bottom, box_width, box_height = HEIGHTMAP_BOX
    x = (left + (point + 0.5) / points * box_width) * width
    y = (1 - bottom - box_height + (row + 0.5) / rows * box_height) * height
    return int(x), int(y)


def colour_of(z, zmin, zmax):
    import matplotlib

    return tuple(round(255 * c) for c in matplotlib.colormaps["viridis"]((z - zmin) / (zmax - zmin))[:3])


def view(path, output, *options):
    result = run(tool("vks-view") + [path, "-o", output, *options])
    assert result.returncode == 0, result.stderr
    from PIL import Image

    return Image.open(output).convert("RGB")


@pytest.mark.parametrize("kind", ["native", "avi", "vk03"])
def test_picture_shows_z_as_colour(inputs, tmp_path, kind):
    width, height, zmin, zmax = 900, 700, 245.0, 285.0
    image = view(inputs[kind], str(tmp_path / "view.png"), "--size", "%dx%d" % (width, height),
                 "--zmin", str(zmin), "--zmax", str(zmax))
    assert image.size == (width, height)
    with vks.Recording(inputs[kind]) as recording:
        z = recording.to_numpy("mm")[:, 1]
        positions = positions_by_counter(recording)
    # The highest point of the scene, and a point on the belt; rows lie by
    # their profile counter.
    for row, point in [np.unravel_index(np.nanargmax(z), z.shape), (len(z) - 1, 2)]:
        shown = image.getpixel(pixel_of(width, height, positions[row], positions[-1] + 1, point, z.shape[1]))
        expected = colour_of(z[row, point], zmin, zmax)
        assert all(abs(a - b) <= 2 for a, b in zip(shown, expected)), (row, point, shown, expected)


def test_invalid_points_are_grey(inputs, tmp_path):
    from vks.view import INVALID_COLOUR

    width, height = 1000, 800
    image = view(inputs["native"], str(tmp_path / "view.png"))
    assert image.size == (width, height)
    with vks.Recording(inputs["native"]) as recording:
        positions = positions_by_counter(recording)
    rows = positions[-1] + 1
    grey = tuple(round(255 * c) for c in INVALID_COLOUR)
    assert image.getpixel(pixel_of(width, height, positions[4], rows, 15, RESOLUTION)) == grey
    assert image.getpixel(pixel_of(width, height, positions[4], rows, 25, RESOLUTION)) != grey


@pytest.mark.parametrize("options, message", [
    (["--profile", "100000"], "holds"),
    (["--size", "wide"], "--size"),
])
def test_view_refuses_bad_options(inputs, tmp_path, options, message):
    result = run(tool("vks-view") + [inputs["native"], "-o", str(tmp_path / "v.png"), *options])
    assert result.returncode != 0
    assert message in result.stderr


def test_view_of_a_missing_file_gives_the_library_text(tmp_path):
    result = run(tool("vks-view") + [str(tmp_path / "missing.avi"), "-o", str(tmp_path / "v.png")])
    assert result.returncode == 1
    assert "Cannot open file (-55)" in result.stderr
