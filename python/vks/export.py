"""vks-export: a recording as a point cloud (PLY, binary or ASCII) or CSV.

Each measured point becomes (X, Y, Z) in millimetres: X across the profile,
Y the profile's number times the pitch, Z up. Points without a measurement
are left out. Profiles are converted and written one at a time, so the size
of a recording does not matter."""

import os
import shutil
import sys
import tempfile

import numpy as np

from ._commandline import recording_parser
from .errors import VKSError
from .recording import Recording

FORMATS = ("ply", "ply-ascii", "csv")
_CSV_HEADER = "profile,point,x_mm,y_mm,z_mm\n"


def parse_arguments(argv):
    parser = recording_parser(
        "vks-export",
        "Writes the measured points of a recording (native, AVI or .vk03) as a PLY point cloud or as CSV: "
        "X across, profile number times the pitch along (Y), Z up, in millimetres; points without a "
        "measurement are left out.")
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


def points_of(recording, pitch):
    """(profile number, point numbers, (n, 3) X/Y/Z) of every profile, measured points only."""
    for index in range(len(recording)):
        x, z = recording.values(index)
        measured = np.flatnonzero(np.isfinite(z) & np.isfinite(x))
        xyz = np.empty((measured.size, 3), dtype=np.float64)
        xyz[:, 0] = x[measured]
        xyz[:, 1] = index * pitch
        xyz[:, 2] = z[measured]
        yield index, measured, xyz


def _ply_header(count, binary):
    encoding = "binary_little_endian" if binary else "ascii"
    return ("ply\nformat %s 1.0\ncomment written by vks-export: X across, Y along (profile x pitch), Z up, mm\n"
            "element vertex %d\nproperty double x\nproperty double y\nproperty double z\nend_header\n"
            % (encoding, count)).encode("ascii")


def write_ply(recording, pitch, output, binary):
    """The vertex count heads the file, so the points go to a temporary file
    next to the output first."""
    directory = os.path.dirname(os.path.abspath(output))
    count = 0
    with tempfile.TemporaryFile(dir=directory) as body:
        for _, _, xyz in points_of(recording, pitch):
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


def write_csv(recording, pitch, output):
    count = 0
    with open(output, "w", encoding="ascii", newline="\n") as file:
        file.write(_CSV_HEADER)
        for index, measured, xyz in points_of(recording, pitch):
            count += len(xyz)
            rows = np.column_stack((np.full(measured.size, index), measured))
            for (profile, point), (x, y, z) in zip(rows, xyz):
                file.write("%d,%d,%.6f,%.6f,%.6f\n" % (profile, point, x, y, z))
    return count


def main(argv=None):
    arguments = parse_arguments(argv)
    try:
        with Recording(arguments.recording, reflection=arguments.reflection) as recording:
            if arguments.format == "csv":
                count = write_csv(recording, arguments.pitch, arguments.output)
            else:
                count = write_ply(recording, arguments.pitch, arguments.output, arguments.format == "ply")
    except (VKSError, ValueError, OSError) as error:
        print("vks-export: %s" % error, file=sys.stderr)
        return 1
    print("%s: %d points" % (arguments.output, count))
    return 0
