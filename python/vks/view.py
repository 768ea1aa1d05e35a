"""vks-view: a recording as a PNG picture.

At the top a height map (profiles down, points across, Z as colour, points
without a measurement in a neutral grey) with a colour bar in millimetres;
below it one profile as X against Z."""

import sys

import numpy as np

from ._commandline import recording_parser
from .errors import VKSError
from .recording import Recording

# Where the parts sit in the picture, as (left, bottom, width, height) in
# fractions of the figure; fixed, so that a pixel of the picture belongs to
# a known profile and point.
HEIGHTMAP_BOX = (0.08, 0.44, 0.78, 0.50)
COLOURBAR_BOX = (0.88, 0.44, 0.025, 0.50)
PROFILE_BOX = (0.08, 0.07, 0.78, 0.23)
# Colour of points without a measurement (RGB, 0 to 1).
INVALID_COLOUR = (0.6, 0.6, 0.6)


def parse_arguments(argv):
    parser = recording_parser(
        "vks-view",
        "Renders a recording (native, AVI or .vk03) to a PNG: a height map of every profile with a colour "
        "bar in millimetres, and one profile as X against Z. Points without a measurement are grey.")
    parser.add_argument("-p", "--profile", type=int, default=None,
                        help="profile shown below the height map (default: the middle one)")
    parser.add_argument("--zmin", type=float, help="Z at the low end of the colour scale (default: lowest Z)")
    parser.add_argument("--zmax", type=float, help="Z at the high end of the colour scale (default: highest Z)")
    parser.add_argument("--size", default="1000x800", help="picture size in pixels, WIDTHxHEIGHT (default 1000x800)")
    parser.add_argument("--colormap", default="viridis", help="matplotlib colour map (default viridis)")
    parser.add_argument("--max-rows", type=int, default=2000,
                        help="at most this many profiles in the height map; longer recordings show evenly "
                             "spaced profiles (default 2000)")
    arguments = parser.parse_args(argv)
    try:
        width, height = (int(v) for v in arguments.size.lower().split("x"))
    except ValueError:
        parser.error("--size is WIDTHxHEIGHT, not %r" % arguments.size)
    if not (100 <= width <= 20000 and 100 <= height <= 20000):
        parser.error("--size: each side from 100 to 20000 pixels")
    if arguments.max_rows < 1:
        parser.error("--max-rows must be at least 1")
    arguments.pixels = (width, height)
    return arguments


def height_map(recording, max_rows):
    """Z of the shown profiles as (rows, points) and their profile numbers."""
    count = len(recording)
    indices = np.unique(np.linspace(0, count - 1, min(count, max_rows)).round().astype(int))
    z = np.empty((len(indices), recording.points), dtype=np.float64)
    for row, index in enumerate(indices):
        z[row] = recording.values(int(index))[1]
    return z, indices


def render(recording, arguments):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib import colors

    count = len(recording)
    if count == 0:
        raise ValueError("%s holds no profile" % recording.path)
    chosen = count // 2 if arguments.profile is None else arguments.profile
    if not -count <= chosen < count:
        raise ValueError("profile %d: the recording holds %d profiles" % (chosen, count))
    chosen %= count
    z, indices = height_map(recording, arguments.max_rows)
    valid = z[np.isfinite(z)]
    zmin = arguments.zmin if arguments.zmin is not None else (valid.min() if valid.size else 0.0)
    zmax = arguments.zmax if arguments.zmax is not None else (valid.max() if valid.size else 1.0)
    if zmax <= zmin:
        zmax = zmin + 1.0

    width, height = arguments.pixels
    dpi = 100
    figure = plt.figure(figsize=(width / dpi, height / dpi), dpi=dpi)
    if arguments.colormap not in matplotlib.colormaps:
        raise ValueError("no colour map %r" % arguments.colormap)
    colour_map = matplotlib.colormaps[arguments.colormap].copy()
    colour_map.set_bad(INVALID_COLOUR)
    top = figure.add_axes(HEIGHTMAP_BOX)
    image = top.imshow(np.ma.masked_invalid(z), aspect="auto", interpolation="nearest", cmap=colour_map,
                       norm=colors.Normalize(vmin=zmin, vmax=zmax),
                       extent=(-0.5, recording.points - 0.5, len(indices) - 0.5, -0.5))
    top.set_xlabel("point")
    top.set_ylabel("profile")
    if len(indices) < count:
        top.set_ylabel("profile (every %.3g.)" % (count / len(indices)))
    top.set_title("%s: %d profiles of %d points" % (recording.path.rsplit("/", 1)[-1], count, recording.points),
                  fontsize=10)
    bar = figure.colorbar(image, cax=figure.add_axes(COLOURBAR_BOX))
    bar.set_label("Z [mm]")

    bottom = figure.add_axes(PROFILE_BOX)
    x_mm, z_mm = recording.values(chosen)
    bottom.plot(x_mm, z_mm, ".", markersize=2)
    bottom.set_xlabel("X [mm]")
    bottom.set_ylabel("Z [mm]")
    bottom.set_title("profile %d" % chosen, fontsize=10)
    bottom.grid(True, linewidth=0.3)
    figure.savefig(arguments.output, dpi=dpi)
    plt.close(figure)


def main(argv=None):
    arguments = parse_arguments(argv)
    try:
        with Recording(arguments.recording, reflection=arguments.reflection) as recording:
            render(recording, arguments)
    except (VKSError, ValueError, OSError) as error:
        print("vks-view: %s" % error, file=sys.stderr)
        return 1
    return 0
