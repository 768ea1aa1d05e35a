"""Where vks-export and vks-view put each profile: by its profile counter,
so that profiles lost on the bus stay gaps; and how vks-view labels, marks
and refuses. Recordings are made from the simulator and then given counters
and holes of known shape; Python's csv and Pillow read the results."""

import csv
import shutil
import struct
import subprocess

import numpy as np
import pytest

import vks
from conftest import record, tool
from vks.counters import COUNTER_MODULUS, place

RESOLUTION = 256
PROFILES = 60
HEADER = 10  # of a native PURE_PROFILE recording
RECORD = 4 * RESOLUTION + 16
PITCH = 0.25
COMMAND_DEADLINE_S = 120


def run(command):
    return subprocess.run(command, capture_output=True, text=True, timeout=COMMAND_DEADLINE_S)


def rewrite(source, target, counters, keep, empty=()):
    """A copy of the native recording source holding the profiles keep (in
    that order), profile i with counter counters[i]; the points of the
    profiles in empty measure nothing."""
    with open(source, "rb") as file:
        data = file.read()
    header, records = data[:HEADER], data[HEADER:]
    with open(target, "wb") as file:
        file.write(header)
        for index in keep:
            body = bytearray(records[index * RECORD:(index + 1) * RECORD])
            body[-16:-12] = struct.pack(">I", (0x5A << 24) | counters[index])
            if index in empty:
                for point in range(RESOLUTION):
                    body[4 * point + 2:4 * point + 4] = b"\0\0"
            file.write(body)
    return target


@pytest.fixture(scope="module")
def scan(running_simulator, tmp_path_factory):
    directory = tmp_path_factory.mktemp("geometry")
    native = str(directory / "scan.vks")
    with running_simulator.active():
        record(native, vks.PURE_PROFILE, RESOLUTION, PROFILES)
    return native, directory


# name: (first counter, profiles kept, lost, empty profiles)
GAPPED = [i for i in range(PROFILES) if i not in (10, 11, 12, 13, 14, 30)]
VARIANTS = {
    "whole": (1000, list(range(PROFILES)), 0),
    "gapped": (1000, GAPPED, 6),
    # The counter wraps after the 20th profile; a gap follows the wrap.
    "wrapped": (COUNTER_MODULUS - 20, [i for i in range(PROFILES) if i not in (24, 25, 26)], 3),
}


def variant(scan, name, empty=()):
    native, directory = scan
    first, keep, _ = VARIANTS[name]
    counters = [(first + i) % COUNTER_MODULUS for i in range(PROFILES)]
    return rewrite(native, str(directory / ("%s-%d.vks" % (name, len(empty)))), counters, keep, empty)


@pytest.mark.parametrize("counters, positions, lost, by_counter", [
    ([5, 6, 7], [0, 1, 2], 0, True),
    ([5, 6, 9, 10], [0, 1, 4, 5], 2, True),
    ([COUNTER_MODULUS - 2, COUNTER_MODULUS - 1, 0, 3], [0, 1, 2, 5], 2, True),
    ([7, 7, 8], [0, 1, 2], 0, False),          # a counter repeats
    ([9, 4, 5], [0, 1, 2], 0, False),          # runs backwards
    ([], [], 0, True),
])
def test_profiles_are_placed_by_their_counter(counters, positions, lost, by_counter):
    placement = place(counters)
    assert list(placement.positions) == positions
    assert (placement.lost, placement.by_counter) == (lost, by_counter)


@pytest.mark.parametrize("name", list(VARIANTS))
def test_export_keeps_lost_profiles_as_gaps(scan, tmp_path, name):
    path = variant(scan, name)
    _, keep, lost = VARIANTS[name]
    output = str(tmp_path / "cloud.csv")
    result = run(tool("vks-export") + [path, "-o", output, "--pitch", str(PITCH)])
    assert result.returncode == 0, result.stderr
    assert "%d profiles, %d lost" % (len(keep), lost) in result.stdout
    with open(output, newline="") as file:
        rows = list(csv.DictReader(file))
    y_of_profile = {int(r["profile"]): float(r["y_mm"]) for r in rows}
    # Profile k of the file was profile keep[k] of the scan.
    for profile, y in y_of_profile.items():
        assert y == pytest.approx((keep[profile] - keep[0]) * PITCH), profile
    # The scan keeps its length.
    assert max(y_of_profile.values()) == pytest.approx((PROFILES - 1) * PITCH)


def test_export_of_repeating_counters_says_so(scan, tmp_path):
    native, directory = scan
    path = rewrite(native, str(directory / "repeating.vks"), [77] * PROFILES, list(range(PROFILES)))
    result = run(tool("vks-export") + [path, "-o", str(tmp_path / "cloud.csv")])
    assert result.returncode == 0, result.stderr
    assert "counters repeat" in result.stdout


# ---- vks-view ----

def box_pixel(box, width, height, fx, fy):
    """Pixel at fractions (fx across, fy down) of a box of the figure."""
    left, bottom, box_width, box_height = box
    return int((left + fx * box_width) * width), int((1 - bottom - box_height + fy * box_height) * height)


def view(path, output, *options):
    result = run(tool("vks-view") + [path, "-o", output, *options])
    assert result.returncode == 0, result.stderr
    from PIL import Image

    return Image.open(output).convert("RGB")


def test_map_rows_lie_by_counter_and_lost_profiles_are_white(scan, tmp_path):
    from vks.view import GAP_COLOUR, HEIGHTMAP_BOX

    path = variant(scan, "gapped")
    width, height = 800, 600
    image = view(path, str(tmp_path / "v.png"), "--size", "%dx%d" % (width, height), "--pitch", str(PITCH))
    white = tuple(round(255 * c) for c in GAP_COLOUR)
    # Positions 10 to 14 and 30 are lost; their neighbours are not.
    for position, lost in [(12, True), (30, True), (9, False), (15, False), (31, False)]:
        pixel = box_pixel(HEIGHTMAP_BOX, width, height, 0.5, (position + 0.5) / PROFILES)
        assert (image.getpixel(pixel) == white) == lost, position


def test_drawn_profile_is_marked_at_its_row(scan, tmp_path):
    from vks.view import HEIGHTMAP_BOX, MARKER_COLOUR

    path = variant(scan, "gapped")
    width, height = 800, 600
    # Profile 20 of the file lies at position 26 of the scan.
    image = view(path, str(tmp_path / "v.png"), "--size", "%dx%d" % (width, height), "--profile", "20")
    red = np.array([round(255 * c) for c in MARKER_COLOUR])
    x_left, y = box_pixel(HEIGHTMAP_BOX, width, height, 0.0, (26 + 0.5) / PROFILES)
    x_right, _ = box_pixel(HEIGHTMAP_BOX, width, height, 1.0, 0.0)
    pixels = np.asarray(image).astype(int)
    for x, side in [(x_left - 5, "left"), (x_right + 5, "right")]:
        near = pixels[y - 2:y + 3, x - 4:x + 5]
        assert np.any(np.abs(near - red).sum(axis=2) < 60), side
        # Not at another row.
        far = pixels[y + 30:y + 35, x - 4:x + 5]
        assert not np.any(np.abs(far - red).sum(axis=2) < 60), side


def figure_of(path, *options):
    from vks.view import build_figure, parse_arguments

    arguments = parse_arguments([path, "-o", "unused.png", *options])
    recording = vks.Recording(path)
    return build_figure(recording, arguments), recording


def test_default_profile_is_not_an_empty_one(scan):
    import matplotlib.pyplot as plt

    # The middle of the scan measures nothing.
    path = variant(scan, "whole", empty=set(range(20, 41)))
    figure, recording = figure_of(path)
    try:
        profile_axes = figure.axes[-1]
        z = profile_axes.lines[0].get_ydata()
        assert np.isfinite(z).sum() > RESOLUTION // 2
    finally:
        plt.close(figure)
        recording.close()


def test_map_x_axis_is_in_millimetres(scan):
    import matplotlib.pyplot as plt

    path = variant(scan, "whole")
    figure, recording = figure_of(path)
    try:
        top = figure.axes[0]
        assert top.get_xlabel() == "X [mm]"
        x = np.nanmedian(recording.to_numpy("mm")[:, 0], axis=0)
        ticks = top.get_xticks()
        labels = [float(label.get_text()) for label in top.get_xticklabels()]
        assert len(labels) >= 3
        for position, label in zip(ticks, labels):
            assert np.interp(position, np.arange(RESOLUTION), x) == pytest.approx(label, abs=0.01)
    finally:
        plt.close(figure)
        recording.close()


@pytest.mark.parametrize("size", ["500x400", "1000x800", "300x900"])
def test_labels_do_not_overlap(scan, size):
    import matplotlib.pyplot as plt

    path = variant(scan, "gapped")
    figure, recording = figure_of(path, "--size", size, "--pitch", str(PITCH))
    try:
        figure.canvas.draw()
        renderer = figure.canvas.get_renderer()
        texts = []
        for axes in figure.axes:
            shown = [axes.title, axes.xaxis.label, axes.yaxis.label]
            for axis in (axes.xaxis, axes.yaxis):
                low, high = sorted(axis.get_view_interval())
                margin = (high - low) * 1e-9
                shown += [tick.label1 for tick in axis.get_major_ticks()
                          if low - margin <= tick.get_loc() <= high + margin]
            texts += [(text.get_text(), text.get_window_extent(renderer)) for text in shown
                      if text.get_visible() and text.get_text()]
        width, height = figure.canvas.get_width_height()
        for name, box in texts:
            assert box.x0 >= 0 and box.y0 >= 0 and box.x1 <= width and box.y1 <= height, name
        for i, (first, a) in enumerate(texts):
            for second, b in texts[i + 1:]:
                assert not a.overlaps(b), (first, second)
    finally:
        plt.close(figure)
        recording.close()


@pytest.mark.parametrize("options, message", [
    (["--zmin", "300", "--zmax", "200"], "--zmax"),
    (["--zmin", "100000"], "give both"),
    (["--pitch", "0"], "--pitch"),
    (["--pitch", "nan"], "--pitch"),
    (["--profile", "100000"], "holds"),
    (["--colormap", "no-such-map"], "colour map"),
    (["--size", "wide"], "--size"),
])
def test_bad_options_exit_with_2(scan, tmp_path, options, message):
    path = variant(scan, "whole")
    output = tmp_path / "v.png"
    result = run(tool("vks-view") + [path, "-o", str(output), *options])
    assert result.returncode == 2, result.stderr
    assert message in result.stderr
    assert not output.exists()


def test_a_recording_without_a_measured_point_exits_with_1(scan, tmp_path):
    path = variant(scan, "whole", empty=set(range(PROFILES)))
    output = tmp_path / "v.png"
    result = run(tool("vks-view") + [path, "-o", str(output)])
    assert result.returncode == 1
    assert "no measured point" in result.stderr
    assert not output.exists()
    shutil.rmtree(tmp_path, ignore_errors=True)
