#!/usr/bin/python3
"""Runs every benchmark of bench/ against one build directory and writes the
report docs/benchmarks.md with its plot docs/benchmarks.png.

Every figure is a ratio against a reference measured in the same run (memcpy,
a raw write or read, a plain socket, the simulated bus, ffmpeg, a C callback,
the first sample of the soak). The report builds nothing: the build directory
must hold the benchmark programs, the library and the simulator, e.g.

    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVKS_BUILD_TESTS=OFF
    cmake --build build-bench
    python3 bench/report.py build-bench

(bench/run_record_bench.sh, which the report calls, configures the directory it
is given that way.) --quick runs every benchmark briefly, to try the report
itself; its figures mean little.

Usage: bench/report.py [build-dir] [--quick] [--output FILE.md]"""

import argparse
import datetime
import os
import platform
import re
import shutil
import subprocess
import sys
import time

from bench_support import SOURCE, fields

HIGHER = "higher is better"
LOWER = "lower is better"
FLAT = "1.0 is flat"
NEEDED = ("bench/profile_bench", "bench/stream_bench", "bench/cdev_bench", "bench/soak", "bench/avi_bench",
          "bench/callback_bench", "simulator/vks4100-sim", "library/libVKS.so")
# Benchmark -> (full, quick) arguments after the build directory.
SIZES = {
    "conversion": (["--benchmark_repetitions=3", "--benchmark_min_time=0.2", "--benchmark_report_aggregates_only=true"],
                   ["--benchmark_repetitions=1", "--benchmark_min_time=0.01"]),
    "receive": (["20000"], ["500"]),
    "cdev": (["3000"], ["200"]),
    "record": (["--frames", "4000", "--runs", "3", "--playback-mib", "64"],
               ["--frames", "100", "--runs", "1", "--playback-mib", "2"]),
    "avi": (["--frames", "8000", "--runs", "3"], ["--frames", "100", "--runs", "1"]),
    "python": (["--seconds", "3", "--buffers", "200"], ["--seconds", "0.5", "--rates", "1000,5000"]),
    "live": (["--seconds", "5"], ["--seconds", "1"]),
    "soak": (["--seconds", "40", "--cycles", "20", "--rotate-seconds", "10"],
             ["--seconds", "4", "--cycles", "3", "--rotate-seconds", "2"]),
}


class Figure:
    def __init__(self, benchmark, name, ratio, reference, sense):
        self.benchmark, self.name, self.ratio, self.reference, self.sense = benchmark, name, ratio, reference, sense


# ---- parsers: output of one benchmark -> figures ----

def parse_conversion(output):
    figures = []
    table = output.split("Ratio to memcpy", 1)[-1]
    for match in re.finditer(r"^\s+BM_(\w+)\s+([\d.]+|nan)\s+([\d.]+|nan)\s*$", table, re.M):
        for place, value in (("in cache", match.group(2)), ("from memory", match.group(3))):
            figures.append(Figure("conversion", "%s, %s: time" % (match.group(1), place), float(value),
                                  "memcpy of the same input bytes", LOWER))
    return figures


def parse_receive(output):
    references = (
        ("protocol reference", "protocol reader",
         "the same simulated scanner to a plain reader that queues buffers as the driver protocol asks and only "
         "reads the frames"),
        ("socket reference", "plain socket",
         "the same frames through a socket to a reader that only reads, no device protocol"),
    )
    figures = []
    for key, short, reference in references:
        match = re.search(r"library / %s: ([\d.]+) of the profiles per second, ([\d.]+) of the CPU time" % key, output)
        if match:
            figures += [Figure("receive path", "profiles per second, vs %s" % short, float(match.group(1)), reference,
                               HIGHER),
                        Figure("receive path", "CPU time per profile, vs %s" % short, float(match.group(2)), reference,
                               LOWER)]
    return figures


def parse_cdev(output):
    match = re.search(r"cdev / simulated: ([\d.]+) of the CPU time per profile", output)
    return [Figure("firewire backend", "CPU time per profile", float(match.group(1)),
                   "the simulated bus, same profiles", LOWER)] if match else []


def parse_record(output):
    figures = []
    for match in re.finditer(r"^median MB/s (.*?)\s+reference\s+[\d.]+\s+.*?recording / reference ([\d.]+)",
                             output, re.M):
        figures.append(Figure("recording", "native file, bytes/s %s" % match.group(1).strip().rstrip(":"),
                              float(match.group(2)), "write() of the same bytes, same directory", HIGHER))
    # The recorder's headroom, where the benchmark measures it: a nominal
    # reference, the S400 rate.
    match = re.search(r"^headroom: highest paced rate with 0 drops: \d+ profiles/s = ([\d.]+)x S400", output, re.M)
    if match:
        figures.append(Figure("recording", "highest paced rate without drops", float(match.group(1)),
                              "the S400 rate (500 profiles/s)", HIGHER))
    match = re.search(r"^playback library / reference.*?:\s*([\d.]+)", output, re.M)
    if match:
        figures.append(Figure("playback", "native file, bytes/s", float(match.group(1)),
                              "read() of the same file", HIGHER))
    return figures


def parse_avi(output):
    figures = []
    for label, what, reference in (
            ("avi-record-ratio", "recording", "ffmpeg writing the same frames to an AVI, same directory"),
            ("avi-playback-ratio", "playback", "ffmpeg decoding the same AVI to raw frames")):
        if label + ":" in output:
            figures.append(Figure("AVI", "%s, bytes/s" % what, fields(output, label)["library_over_ffmpeg"],
                                  reference, HIGHER))
    return figures


def parse_python(output):
    figures = []
    for line in output.splitlines():
        if line.startswith("python-stream:"):
            row = fields(line, "python-stream")
            figures.append(Figure("Python stream", "%s mode at %d/s: profiles/s" % (row["mode"], row["rate"]),
                                  row["ratio"], "a C callback on the same stream", HIGHER))
    return figures


def parse_live(output):
    if "live-ratio:" not in output:
        return []
    row = fields(output, "live-ratio")
    reference = "a C callback on the same stream"
    return [Figure("live view", "profiles/s, one page open", row["profiles_over_callback"], reference, HIGHER),
            Figure("live view", "CPU per profile, one page open", row["cpu_per_profile_over_callback"], reference,
                   LOWER)]


def parse_soak(output):
    figures = []
    for match in re.finditer(r"^(\S[^:\n]*): \d+ samples over [\d.]+ s; memory (\d+) -> (\d+) KiB.*?"
                             r"descriptors (\d+) -> (\d+).*?threads (\d+) -> (\d+)", output, re.M):
        phase = match.group(1)
        for what, first, last in (("memory", 2, 3), ("descriptors", 4, 5), ("threads", 6, 7)):
            figures.append(Figure("soak", "%s: %s, last sample" % (phase, what),
                                  int(match.group(last)) / max(int(match.group(first)), 1),
                                  "the first sample of the phase", FLAT))
    return figures


def benchmarks(build, quick):
    """(key, title, command, parser, what it measures) of every benchmark."""
    python = sys.executable
    bench = os.path.join(SOURCE, "bench")
    size = {key: value[1 if quick else 0] for key, value in SIZES.items()}
    return [
        ("conversion", "Profile conversion", [os.path.join(build, "bench", "profile_bench")] + size["conversion"],
         parse_conversion, "Converting a PROFILE record of 1024 points (time per profile), against memcpy of the "
                           "same bytes, with the input in cache and streamed from memory"),
        ("receive", "Receive path", [os.path.join(build, "bench", "stream_bench")] + size["receive"],
         parse_receive, "PROFILE frames of 1024 points from the simulated scanner through the library to a "
                        "PURE_PROFILE callback. The like-for-like reference is the same simulated scanner (it runs "
                        "in the benchmark's process, so its CPU counts in every run) to a plain reader that queues "
                        "as many buffers as the library, reads each frame's answer whole and queues a buffer again: "
                        "it pays what the device protocol costs, the simulator woken by every queued buffer "
                        "included. The second reference pushes the same frames through a plain socket with no "
                        "protocol at all: two copies of the bytes through the kernel, the floor. Neither "
                        "reference converts the frames: the library's PURE_PROFILE conversion (see Profile "
                        "conversion) is part of its figures"),
        ("cdev", "Firewire backend", [os.path.join(build, "bench", "cdev_bench")] + size["cdev"], parse_cdev,
         "CPU per profile over the kernel firewire backend (its fake kernel), against the simulated bus"),
        ("record", "Native recording and playback",
         ["sh", os.path.join(bench, "run_record_bench.sh"), build] + size["record"], parse_record,
         "`s_SaveProfiles` of a free-running stream against write() of the same bytes (fsync'ed); playback "
         "through `s_GetActualProfile` against read()"),
        ("avi", "AVI recording and playback", [python, os.path.join(bench, "avi_bench.py"), build] + size["avi"],
         parse_avi, "`FILE_TYPE_AVI` recording of PROFILE frames (64 x 1024, 8-bit grey) against ffmpeg writing "
                    "the same frames; playback of the file against ffmpeg decoding it"),
        ("python", "Python stream",
         [python, os.path.join(bench, "python_stream_bench.py"), build] + size["python"], parse_python,
         "`vks.Scanner().stream()` of PURE_PROFILE of 1024 points at increasing rates, against a C callback on "
         "the same simulated scanner, both with 200 receive buffers (the most; on a loaded machine the "
         "default 20 lose profiles on the bus even behind a C callback)"),
        ("live", "Live view", [python, os.path.join(bench, "live_bench.py"), build] + size["live"], parse_live,
         "`vks-live` at 500 profiles/s of 1024 points with one page open in headless Chromium, against a C "
         "callback on the same stream"),
        ("soak", "Soak", ["bash", os.path.join(bench, "run_soak.sh"), build] + size["soak"], parse_soak,
         "Connect/stream/disconnect cycles, then a recorded stream with rotated files; memory, descriptors "
         "and threads of the last sample against the first"),
    ]


# ---- the machine ----

def first_line(command):
    try:
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                              timeout=30).stdout.strip().splitlines()[0]
    except (OSError, IndexError, subprocess.TimeoutExpired):
        return "unknown"


def cache_value(build, key):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as file:
            for line in file:
                if line.startswith(key + ":"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return ""


def machine(build):
    info = {}
    with open("/proc/cpuinfo") as file:
        models = re.findall(r"^model name\s*:\s*(.*)$", file.read(), re.M)
    info["CPU"] = models[0] if models else platform.processor() or "unknown"
    info["cores"] = "%d (online to this process: %d)" % (os.cpu_count(), len(os.sched_getaffinity(0)))
    with open("/proc/meminfo") as file:
        total = re.search(r"^MemTotal:\s*(\d+) kB", file.read(), re.M)
    info["memory"] = "%.1f GiB" % (int(total.group(1)) / 2 ** 20) if total else "unknown"
    info["kernel"] = "%s %s" % (platform.system(), platform.release())
    info["output directory"] = "%s: %s" % (os.path.relpath(build, SOURCE), first_line(["findmnt", "-n", "-o", "SOURCE,FSTYPE", "-T",
                                                                 build]))
    compiler = cache_value(build, "CMAKE_CXX_COMPILER") or "c++"
    info["compiler"] = "%s, build type %s" % (first_line([compiler, "--version"]),
                                              cache_value(build, "CMAKE_BUILD_TYPE") or "unknown")
    info["commit"] = first_line(["git", "-C", SOURCE, "rev-parse", "--short", "HEAD"])
    return info


def load():
    with open("/proc/loadavg") as file:
        return " ".join(file.read().split()[:3])


# ---- the report ----

def plot(figures, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import FuncFormatter, LogLocator, NullFormatter
    colours = {HIGHER: "#3a7d44", LOWER: "#c0692b", FLAT: "#4a6fa5"}
    shown = [f for f in figures if f.ratio > 0]
    if not shown:
        return
    figure, axes = plt.subplots(figsize=(10, max(3.0, 0.26 * len(shown) + 1.4)))
    positions = list(range(len(shown)))[::-1]
    # Bars start at 1.0, the reference: right of it the figure is above the
    # reference, left of it below.
    axes.barh(positions, [f.ratio - 1 for f in shown], left=1, color=[colours[f.sense] for f in shown])
    axes.set_yticks(positions)
    axes.set_yticklabels(["%s: %s" % (f.benchmark, f.name) for f in shown], fontsize=7)
    axes.set_xscale("log")
    ratios = [f.ratio for f in shown]
    axes.set_xlim(min(min(ratios), 1) / 1.5, max(max(ratios), 1) * 1.8)
    axes.xaxis.set_major_locator(LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
    axes.xaxis.set_major_formatter(FuncFormatter(lambda value, _: "%g" % value))
    axes.xaxis.set_minor_formatter(NullFormatter())
    axes.axvline(1.0, color="black", linewidth=0.8)
    for position, f in zip(positions, shown):
        axes.text(f.ratio, position, (" %.2f" if f.ratio >= 1 else "%.2f ") % f.ratio, va="center", fontsize=7,
                  ha="left" if f.ratio >= 1 else "right")
    axes.set_xlabel("ratio to the reference measured in the same run (log scale; 1 = the reference)")
    handles = [plt.Rectangle((0, 0), 1, 1, color=colour) for colour in colours.values()]
    axes.legend(handles, list(colours), fontsize=7, loc="best")
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)


def python_table(output):
    rows = [fields(line, "python-stream") for line in output.splitlines() if line.startswith("python-stream:")]
    if not rows:
        return []
    lines = ["| mode | scanner rate /s | Python /s | C callback /s | ratio | dropped by the queue | lost on the bus "
             "(Python / C) |", "|---|---|---|---|---|---|---|"]
    for row in rows:
        lines.append("| %s | %d | %.0f | %.0f | %.2f | %d of %d | %d / %d |"
                     % (row["mode"], row["rate"], row["python_per_second"], row["c_per_second"], row["ratio"],
                        row["dropped"], row["received"], row["lost_on_bus"], row["c_lost_on_bus"]))
    for line in output.splitlines():
        if line.startswith("python-stream-drops:"):
            row = fields(line, "python-stream-drops")
            first = row["first_dropping_rate"]
            lines.append("")
            lines.append("%s mode: the queue first dropped profiles at %s." % (
                row["mode"], "no measured rate" if first == "none" else "%d profiles/s" % first))
    return lines


def write_report(path, info, started, results, figures, quick, command):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    picture = os.path.splitext(path)[0] + ".png"
    plot(figures, picture)
    out = ["# Benchmarks", "",
           "Made by `%s`%s. Every figure is a ratio against a reference measured in the same run; the plot "
           "shows them all on one scale (log), with what each counts as better. The machine is shared and "
           "other work skews figures: the load averages at the start and the end are given."
           % (command, " (--quick: short runs, figures of little meaning)" if quick else ""), "",
           "| machine | |", "|---|---|", "| date | %s |" % started]
    out += ["| %s | %s |" % (key, value) for key, value in info.items()]
    out += ["", "![ratios of every benchmark](%s)" % os.path.basename(picture), "",
            "| benchmark | figure | ratio | reference | |", "|---|---|---|---|---|"]
    out += ["| %s | %s | %.2f | %s | %s |" % (f.benchmark, f.name, f.ratio, f.reference, f.sense) for f in figures]
    for key, title, about, command_line, output, seconds, failure in results:
        out += ["", "## %s" % title, "", about + ".", "",
                "`%s` (%.0f s)%s" % (" ".join(os.path.relpath(word, SOURCE) if word.startswith(SOURCE) else word
                                              for word in command_line), seconds,
                                     ": **failed** (%s)" % failure if failure else "")]
        if key == "python":
            out += [""] + python_table(output)
        out += ["", "<details><summary>output</summary>", "", "```", output.rstrip(), "```", "", "</details>"]
    out.append("")
    with open(path, "w") as file:
        file.write("\n".join(out))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE, "build-bench"))
    parser.add_argument("--quick", action="store_true", help="short runs, to try the report itself")
    parser.add_argument("--output", default=os.path.join(SOURCE, "docs", "benchmarks.md"))
    parser.add_argument("--only", help="comma-separated benchmarks to run (%s)" % ",".join(SIZES))
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    missing = [name for name in NEEDED if not os.path.exists(os.path.join(build, name))]
    if missing:
        raise SystemExit("%s lacks %s; build it first:\n  cmake -S %s -B %s -G Ninja -DCMAKE_BUILD_TYPE=Release "
                         "-DVKS_BUILD_TESTS=OFF\n  cmake --build %s" % (build, ", ".join(missing), SOURCE, build,
                                                                         build))
    for tool in ("ffmpeg", "ffprobe"):
        if shutil.which(tool) is None:
            raise SystemExit("%s is needed (scripts/setup.sh installs it)" % tool)
    started = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    info = machine(build)
    info["load average at the start"] = load()
    chosen = arguments.only.split(",") if arguments.only else list(SIZES)
    results, figures = [], []
    environment = dict(os.environ, PYTHONPATH=os.path.join(SOURCE, "bench"))
    for key, title, command_line, parse, about in benchmarks(build, arguments.quick):
        if key not in chosen:
            continue
        print("== %s: %s" % (title, " ".join(command_line)), flush=True)
        begun = time.monotonic()
        result = subprocess.run(command_line, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                cwd=SOURCE, env=environment)
        seconds = time.monotonic() - begun
        failure = "exit status %d" % result.returncode if result.returncode != 0 else ""
        found = []
        try:
            found = parse(result.stdout)
        except SystemExit as error:
            failure = failure or "unreadable output: %s" % str(error).splitlines()[0]
        if not found and not failure:
            failure = "no figure in its output"
        for figure in found:
            print("   %-60s %8.2f  (%s)" % (figure.name, figure.ratio, figure.sense), flush=True)
        if failure:
            print("   FAILED: %s\n%s" % (failure, result.stdout[-2000:]), flush=True)
        figures += found
        results.append((key, title, about, command_line, result.stdout, seconds, failure))
    info["load average at the end"] = load()
    command = "python3 bench/report.py %s%s" % (os.path.relpath(build, SOURCE), " --quick" if arguments.quick else "")
    write_report(arguments.output, info, started, results, figures, arguments.quick, command)
    print("wrote %s" % arguments.output)
    return 1 if any(result[6] for result in results) else 0


if __name__ == "__main__":
    sys.exit(main())
