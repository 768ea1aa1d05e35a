"""vks-view: a recording as a PNG picture.

At the top a height map (profiles down, points across, Z as colour, points
without a measurement in a neutral grey, profiles lost on the way as white
gaps) with a colour bar in millimetres; below it one profile as X against Z,
marked on the map by two triangles. Rows are placed by the profile counter,
so the map's Y axis counts profiles (millimetres with --pitch); its X axis
is in millimetres where the points' X is known."""

import sys
import warnings

import numpy as np

from ._commandline import recording_parser
from .counters import place_recording
from .errors import VKSError
from .recording import Recording

# Room for the labels left of the map and right of the colour bar: a
# fraction of the width, or these many pixels in a narrow picture.
LEFT_MARGIN = (0.10, 70)
RIGHT_MARGIN = (0.11, 62)


def layout(width, height):
    """Where the height map, the colour bar and the profile sit in a picture
    of that size, as (left, bottom, width, height) in fractions of it; fixed
    for a size, so that a pixel of the picture belongs to a known profile and
    point."""
    left = max(LEFT_MARGIN[0], LEFT_MARGIN[1] / width)
    right = max(RIGHT_MARGIN[0], RIGHT_MARGIN[1] / width)
    across = 1 - right - 0.03 - left
    return ((left, 0.44, across, 0.49), (1 - right, 0.44, 0.025, 0.49), (left, 0.08, across, 0.22))


HEIGHTMAP_BOX, COLOURBAR_BOX, PROFILE_BOX = layout(1000, 800)
# Colour of points without a measurement and of lost profiles (RGB, 0 to 1).
INVALID_COLOUR = (0.6, 0.6, 0.6)
GAP_COLOUR = (1.0, 1.0, 1.0)
MARKER_COLOUR = (0.85, 0.1, 0.1)
# Text size in points at the default picture size; smaller pictures get
# smaller text, down to MIN_FONT_SIZE.
FONT_SIZE = 10
MIN_FONT_SIZE = 6
DEFAULT_PIXELS = (1000, 800)


class UsageError(ValueError):
    """An option that does not fit the recording (exit code 2)."""


class UnusableRecording(ValueError):
    """A recording with nothing to draw (exit code 1)."""


def parse_arguments(argv):
    parser = recording_parser(
        "vks-view",
        "Renders a recording (native, AVI or .vk03) to a PNG: a height map of every profile with a colour "
        "bar in millimetres, and one profile as X against Z, marked on the map. Rows are placed by the "
        "profile counter: lost profiles show as white gaps. Points without a measurement are grey. "
        "Exit code 2 for options that cannot be used, 1 for a recording that cannot be drawn.")
    parser.add_argument("-p", "--profile", type=int, default=None,
                        help="profile shown below the height map, by its number in the recording (default: "
                             "the one nearest the middle of the scan with most of its points measured)")
    parser.add_argument("--zmin", type=float, help="Z at the low end of the colour scale (default: lowest Z)")
    parser.add_argument("--zmax", type=float, help="Z at the high end of the colour scale (default: highest Z)")
    parser.add_argument("--pitch", type=float,
                        help="distance between two profiles in millimetres: the map's Y axis is in millimetres "
                             "(default: in profiles)")
    parser.add_argument("--size", default="%dx%d" % DEFAULT_PIXELS,
                        help="picture size in pixels, WIDTHxHEIGHT (default %dx%d)" % DEFAULT_PIXELS)
    parser.add_argument("--colormap", default="viridis", help="matplotlib colour map (default viridis)")
    parser.add_argument("--max-rows", type=int, default=2000,
                        help="at most this many rows in the height map; a longer scan shows in each row the "
                             "first profile of its stretch (default 2000)")
    arguments = parser.parse_args(argv)
    try:
        width, height = (int(v) for v in arguments.size.lower().split("x"))
    except ValueError:
        parser.error("--size is WIDTHxHEIGHT, not %r" % arguments.size)
    if not (100 <= width <= 20000 and 100 <= height <= 20000):
        parser.error("--size: each side from 100 to 20000 pixels")
    if arguments.max_rows < 1:
        parser.error("--max-rows must be at least 1")
    for name in ("zmin", "zmax", "pitch"):
        value = getattr(arguments, name)
        if value is not None and not np.isfinite(value):
            parser.error("--%s must be a number" % name)
    if arguments.pitch is not None and arguments.pitch <= 0:
        parser.error("--pitch must be above 0")
    if arguments.zmin is not None and arguments.zmax is not None and arguments.zmax <= arguments.zmin:
        parser.error("--zmax (%g) must be above --zmin (%g)" % (arguments.zmax, arguments.zmin))
    import matplotlib
    if arguments.colormap not in matplotlib.colormaps:
        parser.error("no colour map %r" % arguments.colormap)
    arguments.pixels = (width, height)
    return arguments


def height_map(recording, max_rows, positions):
    """Z of the map's rows as (rows, points) and, per row, the recording's
    profile shown there (-1: none, a gap). Row r stands for the profile
    positions from r x span / rows on and shows the first profile among them."""
    span = int(positions[-1]) + 1
    rows = min(span, max_rows)
    starts = np.floor(np.arange(rows + 1) * (span / rows)).astype(np.int64)
    first = np.searchsorted(positions, starts[:-1], side="left")
    shown = np.where((first < len(positions)) & (positions[np.minimum(first, len(positions) - 1)] < starts[1:]),
                     first, -1)
    z = np.full((rows, recording.points), np.nan)
    for row, index in enumerate(shown):
        if index >= 0:
            z[row] = recording.values(int(index))[1]
    return z, shown, span


def default_profile(z, shown, positions):
    """The shown profile nearest the middle of the scan among those with at
    least half as many measured points as the fullest; None without any."""
    measured = np.isfinite(z).sum(axis=1)
    if measured.max(initial=0) == 0:
        return None
    candidates = np.flatnonzero((shown >= 0) & (measured >= measured.max() / 2))
    middle = positions[-1] / 2
    best = candidates[np.argmin(np.abs(positions[shown[candidates]] - middle))]
    return int(shown[best])


def x_axis(recording, z, shown):
    """Point positions and their X in millimetres (median over the shown
    rows) where that is known and grows with the point; None otherwise."""
    if recording.points < 2:
        return None
    rows = [int(i) for i in shown[shown >= 0]]
    step = max(1, len(rows) // 200)
    x = np.stack([recording.values(i)[0] for i in rows[::step]])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # points never measured
        median = np.nanmedian(x, axis=0)
    known = np.flatnonzero(np.isfinite(median))
    if len(known) < 2 or np.any(np.diff(median[known]) <= 0):
        return None
    return known, median[known]


def font_size(pixels):
    width, height = pixels
    scale = min(width / DEFAULT_PIXELS[0], height / DEFAULT_PIXELS[1], 1.0)
    return max(MIN_FONT_SIZE, FONT_SIZE * scale)


def build_figure(recording, arguments):
    """The picture as a matplotlib figure (the caller closes it)."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib import colors, ticker, transforms

    count = len(recording)
    if count == 0:
        raise UnusableRecording("%s holds no profile" % recording.path)
    if arguments.profile is not None and not -count <= arguments.profile < count:
        raise UsageError("--profile %d: the recording holds %d profiles" % (arguments.profile, count))
    placement = place_recording(recording)
    positions = placement.positions
    z, shown, span = height_map(recording, arguments.max_rows, positions)
    valid = z[np.isfinite(z)]
    if valid.size == 0:
        raise UnusableRecording("%s holds no measured point" % recording.path)
    chosen = default_profile(z, shown, positions) if arguments.profile is None else arguments.profile % count
    zmin = arguments.zmin if arguments.zmin is not None else valid.min()
    zmax = arguments.zmax if arguments.zmax is not None else valid.max()
    if zmax <= zmin:
        if arguments.zmin is not None or arguments.zmax is not None:
            # One bound given, on the wrong side of the measured Z.
            raise UsageError("no colour scale from Z %g to %g mm: give both --zmin and --zmax" % (zmin, zmax))
        zmax = zmin + 1.0  # flat data

    width, height = arguments.pixels
    dpi = 100
    size = font_size(arguments.pixels)
    with matplotlib.rc_context({"font.size": size, "axes.titlesize": size, "axes.labelsize": size,
                                "xtick.labelsize": size * 0.9, "ytick.labelsize": size * 0.9}):
        figure = plt.figure(figsize=(width / dpi, height / dpi), dpi=dpi)
        colour_map = matplotlib.colormaps[arguments.colormap].copy()
        colour_map.set_bad(INVALID_COLOUR)
        unit = arguments.pitch if arguments.pitch is not None else 1.0
        extent = (-0.5, recording.points - 0.5, (span - 0.5) * unit, -0.5 * unit)
        map_box, bar_box, profile_box = layout(width, height)
        top = figure.add_axes(map_box)
        image = top.imshow(np.ma.masked_invalid(z), aspect="auto", interpolation="nearest", cmap=colour_map,
                           norm=colors.Normalize(vmin=zmin, vmax=zmax), extent=extent)
        gaps = np.zeros((len(shown), 1, 4))
        gaps[shown < 0] = GAP_COLOUR + (1.0,)
        top.imshow(gaps, aspect="auto", interpolation="nearest", extent=extent)

        mapping = x_axis(recording, z, shown)
        if mapping is None:
            top.set_xlabel("point")
        else:
            points, x_mm = mapping
            locator = ticker.MaxNLocator(nbins=max(3, int(width / 120)))
            values = [v for v in locator.tick_values(x_mm[0], x_mm[-1]) if x_mm[0] <= v <= x_mm[-1]]
            top.set_xticks(np.interp(values, x_mm, points))
            top.set_xticklabels(["%g" % v for v in values])
            top.set_xlim(-0.5, recording.points - 0.5)
            top.set_xlabel("X [mm]")
        top.yaxis.set_major_locator(ticker.MaxNLocator(nbins=max(3, int(height * map_box[3] / 40))))
        if arguments.pitch is not None:
            top.set_ylabel("Y [mm]")
        else:
            top.set_ylabel("profile" if not placement.by_counter else "profile (by counter)")
        title = "%s: %d profiles of %d points" % (recording.path.rsplit("/", 1)[-1], count, recording.points)
        if placement.lost:
            title += ", %d lost" % placement.lost
        if len(shown) < span:
            title += ", every %.3g. shown" % (span / len(shown))
        top.set_title(title)
        bar = figure.colorbar(image, cax=figure.add_axes(bar_box))
        bar.set_label("Z [mm]")
        bar.ax.yaxis.set_major_locator(ticker.MaxNLocator(nbins=max(3, int(height * bar_box[3] / 40))))

        # The drawn profile: a triangle on each side of the map, at its row.
        y_mark = positions[chosen] * unit
        sides = transforms.blended_transform_factory(top.transAxes, top.transData)
        marker_size = size * 0.9
        top.plot([-0.012], [y_mark], marker=">", color=MARKER_COLOUR, markersize=marker_size, transform=sides,
                 clip_on=False)
        top.plot([1.012], [y_mark], marker="<", color=MARKER_COLOUR, markersize=marker_size, transform=sides,
                 clip_on=False)

        bottom = figure.add_axes(profile_box)
        x_values, z_values = recording.values(chosen)
        bottom.plot(x_values, z_values, ".", markersize=2)
        bottom.xaxis.set_major_locator(ticker.MaxNLocator(nbins=max(3, int(width / 120))))
        bottom.yaxis.set_major_locator(ticker.MaxNLocator(nbins=3))
        bottom.set_xlabel("X [mm]")
        bottom.set_ylabel("Z [mm]")
        where = ("Y %g mm" % y_mark) if arguments.pitch is not None else ("position %d" % positions[chosen])
        bottom.set_title("profile %d (%s), marked on the map" % (chosen, where), color=MARKER_COLOUR)
        bottom.grid(True, linewidth=0.3)
    return figure


def render(recording, arguments):
    import matplotlib.pyplot as plt

    figure = build_figure(recording, arguments)
    try:
        figure.savefig(arguments.output, dpi=100)
    finally:
        plt.close(figure)


def main(argv=None):
    arguments = parse_arguments(argv)
    try:
        with Recording(arguments.recording, reflection=arguments.reflection) as recording:
            render(recording, arguments)
    except UsageError as error:
        print("vks-view: %s" % error, file=sys.stderr)
        return 2
    except (VKSError, ValueError, OSError) as error:
        print("vks-view: %s" % error, file=sys.stderr)
        return 1
    return 0
