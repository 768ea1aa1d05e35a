#!/usr/bin/python3
"""AVI recording and playback against ffmpeg on the same frames, in one run.

Recording: the library records 1024-point profiles of the simulated scanner
as an AVI (avi_bench record); its frames, taken out as raw 8-bit grey bytes,
are then written by `ffmpeg -f rawvideo -pix_fmt gray -s WxH -r R -i RAW
-c:v rawvideo OUT.avi` into the same directory. Both give bytes of the file
per second; ffmpeg's time is its own "rtime" (-benchmark: without starting
the process), the wall time of the process is printed too. Playback: the
library reads every frame of its AVI (avi_bench play) against `ffmpeg -i
FILE.avi -f rawvideo -` to /dev/null, the page cache warm, medians of the
runs. ffprobe checks that both AVIs hold the same number and size of frames.

Usage: bench/avi_bench.py [build-dir] [--frames N] [--runs R] [--config profile|pure] [--dir D]"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time

from bench_support import SOURCE, fields, run

FFMPEG = ["ffmpeg", "-hide_banner", "-nostdin", "-nostats"]


def probe(path):
    """(width, height, frames, pixel format) of the first video stream."""
    output = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                  "stream=width,height,nb_read_packets,pix_fmt", "-of", "json", path])
    stream = json.loads(output)["streams"][0]
    return int(stream["width"]), int(stream["height"]), int(stream["nb_read_packets"]), stream["pix_fmt"]


def timed_ffmpeg(arguments):
    """(ffmpeg's rtime, wall seconds of the process) of one ffmpeg run."""
    started = time.perf_counter()
    # -benchmark prints its times at the info level.
    result = subprocess.run(FFMPEG + ["-benchmark"] + arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - started
    if result.returncode != 0:
        raise SystemExit("ffmpeg failed: %s" % result.stderr)
    match = re.search(r"rtime=([0-9.]+)s", result.stderr)
    if not match:
        raise SystemExit("ffmpeg -benchmark printed no rtime:\n%s" % result.stderr)
    return float(match.group(1)), wall


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE, "build-bench"))
    parser.add_argument("--frames", type=int, default=4000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--config", choices=("profile", "pure"), default="profile")
    parser.add_argument("--dir", help="where the files go (default: the build directory)")
    arguments = parser.parse_args()
    program = os.path.join(arguments.build, "bench", "avi_bench")
    directory = tempfile.mkdtemp(prefix="avi-bench-", dir=arguments.dir or arguments.build)
    ours, theirs, raw = (os.path.join(directory, name) for name in ("library.avi", "ffmpeg.avi", "frames.raw"))
    try:
        record = []
        for index in range(arguments.runs):
            record.append(fields(run([program, "record", ours, "--frames", str(arguments.frames), "--config",
                                      arguments.config]), "avi-record"))
            if index + 1 < arguments.runs:
                os.unlink(ours)
        width, height, frames, pixel_format = probe(ours)
        run(FFMPEG + ["-loglevel", "error", "-i", ours, "-f", "rawvideo", "-pix_fmt", "gray", "-y", raw])
        if os.path.getsize(raw) != width * height * frames:
            raise SystemExit("the frames taken out of the library's AVI are %d bytes, not %d x %d x %d"
                             % (os.path.getsize(raw), width, height, frames))
        written = [timed_ffmpeg(["-f", "rawvideo", "-pix_fmt", "gray", "-s", "%dx%d" % (width, height), "-r", "15",
                                 "-i", raw, "-c:v", "rawvideo", "-y", theirs]) for _ in range(arguments.runs)]
        their_size = probe(theirs)
        same = their_size[:3] == (width, height, frames)

        played = fields(run([program, "play", ours, "--runs", str(max(arguments.runs, 5))]), "avi-playback")
        if played["frames"] != frames:
            raise SystemExit("the library played %d frames back, ffprobe counts %d" % (played["frames"], frames))
        decoded = [timed_ffmpeg(["-i", ours, "-f", "rawvideo", "-"]) for _ in range(max(arguments.runs, 5))]

        ours_bytes = statistics.median(r["bytes"] / r["seconds"] for r in record)
        theirs_bytes = os.path.getsize(theirs) / statistics.median(t[0] for t in written)
        theirs_wall = os.path.getsize(theirs) / statistics.median(t[1] for t in written)
        frame_bytes = width * height * frames
        play_ours = frame_bytes / played["median_seconds"]
        play_theirs = frame_bytes / statistics.median(t[0] for t in decoded)
        play_theirs_wall = frame_bytes / statistics.median(t[1] for t in decoded)
        print("frames: %d of %dx%d, library %s, ffmpeg %s %dx%d %d frames: %s"
              % (frames, width, height, pixel_format, their_size[3], their_size[0], their_size[1], their_size[2],
                 "same frames" if same else "DIFFERENT FRAMES"))
        print("avi-record-library: bytes_per_second=%.0f file_bytes=%d dropped=%d lost=%d runs=%d"
              % (ours_bytes, record[-1]["bytes"], sum(r["dropped"] for r in record), sum(r["lost"] for r in record),
                 arguments.runs))
        print("avi-record-ffmpeg: bytes_per_second=%.0f with_process_start=%.0f file_bytes=%d runs=%d"
              % (theirs_bytes, theirs_wall, os.path.getsize(theirs), arguments.runs))
        print("avi-record-ratio: library_over_ffmpeg=%.3f same_frames=%s" % (ours_bytes / theirs_bytes,
                                                                               "yes" if same else "no"))
        print("avi-playback-library: bytes_per_second=%.0f runs=%d" % (play_ours, played["runs"]))
        print("avi-playback-ffmpeg: bytes_per_second=%.0f with_process_start=%.0f runs=%d"
              % (play_theirs, play_theirs_wall, len(decoded)))
        print("avi-playback-ratio: library_over_ffmpeg=%.3f" % (play_ours / play_theirs))
        if not same:
            raise SystemExit(1)
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
