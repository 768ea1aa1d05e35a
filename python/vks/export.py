"""vks-export: a recording as a point cloud (PLY, binary or ASCII) or CSV.

Each measured point becomes (X, Y, Z) in millimetres: X across the profile,
Y the profile's place along the scan times the pitch, Z up. The place comes
from the profile counter, so profiles lost on the way leave gaps of their
size instead of shortening the scan. Points without a measurement are left
out. Profiles are converted and written one at a time, so the size
of a recording does not matter."""

import os
import shutil
import sys
import tempfile

import numpy as np

from ._commandline import recording_parser
from .counters import place_recording
from .errors import VKSError
from .recording import Recording

FORMATS = ("ply", "ply-ascii", "csv")
_CSV_HEADER = "profile,point,x_mm,y_mm,z_mm\n"


def parse_arguments(argv):
    parser = recording_parser(
        "vks-export",
        "Writes the measured points of a recording (native, AVI or .vk03) as a PLY point cloud or as CSV: "
        "X across, the profile's place by its profile counter times the pitch along (Y; lost profiles stay "
        "gaps), Z up, in millimetres; points without a measurement are left out. Prints how many points "
        "were written and how many profiles were lost.")
    parser.add_argument("-f", "--format", choices=FORMATS,
                        help="ply (binary), ply-ascii or csv (default: from the output's extension, .ply "
                             "binary, .csv CSV)")
    parser.add_argument("--pitch", type=float, default=1.0,
                        help="distance between two profiles in millimetres (default 1)")
    arguments = parser.parse_args(argv)
    if arguments.format is None:
        extension = os.path.splitext(arguments.output)[1].lower()
        if extension not in (".ply", ".csv"):
            parser.error("say --format: the output's extension is neither .ply nor .csv")
        arguments.format = extension[1:]
    if not np.isfinite(arguments.pitch):
        parser.error("--pitch must be a number")
    return arguments


def points_of(recording, pitch, positions):
    """(profile number, point numbers, (n, 3) X/Y/Z) of every profile, measured
    points only; Y is the profile's position times the pitch."""
    for index in range(len(recording)):
        x, z = recording.values(index)
        measured = np.flatnonzero(np.isfinite(z) & np.isfinite(x))
        xyz = np.empty((measured.size, 3), dtype=np.float64)
        xyz[:, 0] = x[measured]
        xyz[:, 1] = positions[index] * pitch
        xyz[:, 2] = z[measured]
        yield index, measured, xyz


def _ply_header(count, binary):
    encoding = "binary_little_endian" if binary else "ascii"
    return ("ply\nformat %s 1.0\ncomment written by vks-export: X across, Y along (profile counter x pitch), Z up, mm\n"
            "element vertex %d\nproperty double x\nproperty double y\nproperty double z\nend_header\n"
            % (encoding, count)).encode("ascii")


def write_ply(recording, pitch, positions, output, binary):
    """The vertex count heads the file, so the points go to a temporary file
    next to the output first."""
    directory = os.path.dirname(os.path.abspath(output))
    count = 0
    with tempfile.TemporaryFile(dir=directory) as body:
        for _, _, xyz in points_of(recording, pitch, positions):
            count += len(xyz)
            if binary:
                body.write(xyz.astype("<f8").tobytes())
            else:
                np.savetxt(body, xyz, fmt="%.6f")
        body.seek(0)
        with open(output, "wb") as file:
            file.write(_ply_header(count, binary))
            shutil.copyfileobj(body, file)
    return count


def write_csv(recording, pitch, positions, output):
    count = 0
    with open(output, "w", encoding="ascii", newline="\n") as file:
        file.write(_CSV_HEADER)
        for index, measured, xyz in points_of(recording, pitch, positions):
            count += len(xyz)
            rows = np.column_stack((np.full(measured.size, index), measured))
            for (profile, point), (x, y, z) in zip(rows, xyz):
                file.write("%d,%d,%.6f,%.6f,%.6f\n" % (profile, point, x, y, z))
    return count


def main(argv=None):
    arguments = parse_arguments(argv)
    try:
        with Recording(arguments.recording, reflection=arguments.reflection) as recording:
            placement = place_recording(recording)
            if arguments.format == "csv":
                count = write_csv(recording, arguments.pitch, placement.positions, arguments.output)
            else:
                count = write_ply(recording, arguments.pitch, placement.positions, arguments.output,
                                  arguments.format == "ply")
            profiles = len(recording)
    except (VKSError, ValueError, OSError) as error:
        print("vks-export: %s" % error, file=sys.stderr)
        return 1
    print("%s: %d points" % (arguments.output, count))
    if placement.by_counter:
        print("%d profiles, %d lost (left as gaps)" % (profiles, placement.lost))
    else:
        print("%d profiles; their counters repeat or run backwards, so they are placed one pitch apart" % profiles)
    return 0
