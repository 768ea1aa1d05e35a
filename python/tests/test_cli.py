"""The vks command against the simulator's IEEE 1394 scanner and its serial
scanner on a pseudo-terminal: list names that select, info, record (piped,
on a terminal, stopped by Ctrl-C), summary of recordings with gaps, and the
refusals; vks-live through the same selector; the manual pages as man shows
them."""

import argparse
import os
import pty
import re
import signal
import subprocess
import time

import pytest

import vks
from conftest import Simulator, tool
from live_support import Live
from vks.cli import selector

COMMAND_DEADLINE_S = 120
WAIT_DEADLINE_S = 30
# A serial port's answer may take long on a busy machine (no time is asserted).
PROBE = ["--probe-seconds", "30"]


def run(*arguments):
    return subprocess.run(tool("vks-cli") + list(arguments), capture_output=True, text=True,
                          timeout=COMMAND_DEADLINE_S)


@pytest.fixture(scope="module")
def bus():
    """One IEEE 1394 scanner and one serial scanner (bus.serial_ports[0])."""
    simulator = Simulator("--serial-scanner")
    try:
        assert len(simulator.serial_ports) == 1
        with simulator.active():
            yield simulator
    finally:
        simulator.stop()


def ieee1394_serial_number():
    with vks.Scanner() as scanner:
        return scanner.serial_number


def table(output):
    """The rows of vks list below its heading, split at runs of spaces."""
    lines = output.splitlines()
    assert lines[0].split()[:2] == ["NAME", "MODEL"]
    return [re.split(r"\s{2,}", line.strip()) for line in lines[1:]]


def info_fields(output):
    return dict(re.match(r"([^:]+):\s+(.*)$", line).groups() for line in output.splitlines())


def test_list_names_select_the_scanners_listed(bus):
    port = bus.serial_ports[0]
    listed = run("list", "--port", port, *PROBE)
    assert listed.returncode == 0, listed.stderr
    rows = {row[0]: row for row in table(listed.stdout)}
    assert "simulated:0" in rows and "serial:%s" % port in rows, listed.stdout
    assert rows["simulated:0"][2] == str(ieee1394_serial_number())
    assert rows["simulated:0"][2] != rows["serial:%s" % port][2]
    # Every name listed selects the scanner of its row, also as sn:NUMBER.
    for name, row in rows.items():
        for text in (name, "sn:%s" % row[2]):
            shown = run("info", text, "--port", port, *PROBE)
            assert shown.returncode == 0, (text, shown.stderr)
            fields = info_fields(shown.stdout)
            assert (fields["model"], fields["serial number"]) == (row[1], row[2]), text


def test_list_skips_a_port_that_does_not_answer(bus):
    # A terminal that nobody answers on: the probe waits for it until the
    # library or the probe deadline gives up.
    controller, silent = pty.openpty()
    path = os.ttyname(silent)
    try:
        listed = run("list", "--port", path, "--port", bus.serial_ports[0], "--probe-seconds", "15")
    finally:
        os.close(controller)
        os.close(silent)
    assert listed.returncode == 0, listed.stderr
    names = [row[0] for row in table(listed.stdout)]
    assert "serial:%s" % bus.serial_ports[0] in names and "serial:%s" % path not in names, names


SELECTORS = [
    ("3", selector.Selector(selector.IEEE1394, interface=3)),
    ("cdev:2", selector.Selector(selector.IEEE1394, backend="cdev", interface=2)),
    ("simulated:0", selector.Selector(selector.IEEE1394, backend="simulated", interface=0)),
    ("serial:/dev/ttyUSB0@9600", selector.Selector(selector.SERIAL, path="/dev/ttyUSB0", baud=9600)),
    ("serial:16", selector.Selector(selector.SERIAL, com=16)),
    ("sn:77", selector.Selector(selector.SERIAL_NUMBER, serial_number=77)),
]
NOT_SELECTORS = ["", "-1", "first", "usb:1", "cdev:", "cdev:x", "serial:", "serial:@9600", "serial:/dev/x@0",
                 "serial:/dev/x@", "serial:/dev/x@fast", "serial:0", "serial:17", "sn:", "sn:-4"]


def test_selectors_parse_and_print_back():
    for text, expected in SELECTORS:
        assert selector.parse(text) == expected, text
        assert expected.name() == text
    for text in NOT_SELECTORS:
        with pytest.raises(argparse.ArgumentTypeError):
            selector.parse(text)


def test_info_prints_the_current_settings(bus):
    # The scanner keeps its registers from one connection to the next.
    with vks.Scanner() as scanner:
        scanner.shutter_time = 123
        scanner.idle_time = 45
        resolution, configuration = scanner.resolution, scanner.profile_config
    shown = run("info")
    assert shown.returncode == 0, shown.stderr
    fields = info_fields(shown.stdout)
    assert fields["shutter time"] == "123 (x 10 us = 1.23 ms)"
    assert fields["idle time"] == "45 (x 10 us = 0.45 ms)"
    assert fields["resolution"] == "%d points" % resolution
    assert fields["profile configuration"] == configuration.name
    assert fields["connection"] == "IEEE 1394 interface 0 (the library's backend)"


def summary_fields(path):
    shown = run("summary", str(path))
    assert shown.returncode == 0, shown.stderr
    return info_fields(shown.stdout)


@pytest.mark.parametrize("name, count, exact", [("scan.vks", 40, True), ("scan.avi", 25, False)])
def test_record_count_writes_a_recording_of_that_many_profiles(bus, tmp_path, name, count, exact):
    path = tmp_path / name
    recorded = run("record", str(path), "--count", str(count))
    assert recorded.returncode == 0, recorded.stderr
    with vks.Recording(path) as recording:
        profiles = len(recording)
        assert recording.format == ("native" if exact else "avi")
    assert profiles == count if exact else profiles >= count
    # Not a terminal: one summary line, no progress.
    assert "\r" not in recorded.stdout
    assert re.fullmatch(r"recorded %d profiles to %s in [\d.]+ s: \d+ lost on the bus, 0 dropped by the recorder\n"
                        % (profiles, re.escape(str(path))), recorded.stdout)
    fields = summary_fields(path)
    assert fields["profiles"] == str(profiles)
    assert fields["file type"] == ("native" if exact else "avi")
    assert fields["size"] == "%d bytes" % os.path.getsize(path)


def read_all(fd, process):
    output = b""
    deadline = time.monotonic() + COMMAND_DEADLINE_S
    while time.monotonic() < deadline:
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the terminal closed with the program
            break
        if not chunk:
            break
        output += chunk
    process.wait(WAIT_DEADLINE_S)
    return output.decode()


def test_record_on_a_terminal_updates_a_progress_line(bus, tmp_path):
    controller, terminal = pty.openpty()
    process = subprocess.Popen(tool("vks-cli") + ["record", str(tmp_path / "scan.vks"), "--seconds", "2"],
                               stdout=terminal, stderr=subprocess.PIPE)
    os.close(terminal)
    output = read_all(controller, process)
    os.close(controller)
    assert process.returncode == 0, process.stderr.read()
    updates = re.findall(r"\rrecording \S+: (\d+) profiles", output)
    assert len(updates) >= 2, output
    assert [int(n) for n in updates] == sorted(int(n) for n in updates)
    assert re.search(r"\r?\nrecorded \d+ profiles to ", output), output


def test_ctrl_c_ends_the_recording_and_keeps_the_file(bus, tmp_path):
    path = tmp_path / "stopped.vks"
    process = subprocess.Popen(tool("vks-cli") + ["record", str(path), "--seconds", "600"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + WAIT_DEADLINE_S
    while time.monotonic() < deadline and (not path.exists() or path.stat().st_size < 10000):
        time.sleep(0.05)
    process.send_signal(signal.SIGINT)
    output, errors = process.communicate(timeout=WAIT_DEADLINE_S)
    assert process.returncode == 130, errors
    match = re.fullmatch(r"recorded (\d+) profiles to .* \(interrupted\)\n", output)
    assert match, output
    with vks.Recording(path) as recording:
        assert len(recording) == int(match.group(1)) > 0


def test_a_recording_that_ends_by_itself_is_reported(bus, tmp_path):
    path = tmp_path / "full.vks"
    recorded = run("record", str(path), "--seconds", "600", "--max-file-size", "100000")
    assert recorded.returncode == 1, recorded.stderr
    assert "maximum file size of 100000 bytes" in recorded.stderr
    match = re.fullmatch(r"recorded (\d+) profiles to .*\n", recorded.stdout)
    assert match, recorded.stdout
    with vks.Recording(path) as recording:
        assert len(recording) == int(match.group(1)) > 0
        assert len(recording) * recording.record_size >= 100000


def patch_timestamps(path, counters, open_seconds):
    """Rewrites the first profiles' counters and shutter-opening seconds."""
    with vks.Recording(path) as recording:
        size, offset = recording.record_size, recording._data_offset
    with open(path, "r+b") as file:
        for index, (counter, seconds) in enumerate(zip(counters, open_seconds)):
            block = offset + (index + 1) * size - 16
            file.seek(block + 1)
            file.write(counter.to_bytes(3, "big"))
            file.write((seconds << 25).to_bytes(4, "big"))


# (counters, shutter-opening seconds, lost profiles, time span shown)
GAPS = [
    ([0, 1, 2, 3, 4, 5], [0, 0, 1, 1, 2, 2], "0", "2.000 s"),
    ([0, 1, 2, 8, 9, 10], [10, 11, 12, 13, 14, 15], "5", "5.000 s"),
    ([2 ** 24 - 3, 2 ** 24 - 2, 2 ** 24 - 1, 0, 3, 4], [126, 126, 127, 127, 0, 1], "2", "3.000 s"),
    ([5, 6, 6, 7, 8, 9], [0, 0, 0, 0, 0, 0], "unknown (the profile counters repeat or run backwards)", "0.000 s"),
]


@pytest.mark.parametrize("counters, seconds, lost, span", GAPS)
def test_summary_counts_the_gaps_of_the_profile_counters(bus, tmp_path, counters, seconds, lost, span):
    path = tmp_path / "gaps.vks"
    assert run("record", str(path), "--count", str(len(counters))).returncode == 0
    patch_timestamps(path, counters, seconds)
    fields = summary_fields(path)
    assert (fields["profiles"], fields["lost profiles"], fields["time span"]) == (str(len(counters)), lost, span)


def refusals(bus, tmp_path):
    text = tmp_path / "notes.vks"
    text.write_text("shopping list\n")
    port = bus.serial_ports[0]
    return [
        (["info", "bogus:1"], 2, "selects no scanner"),
        (["info", "serial:%s@fast" % port], 2, "baud rate"),
        (["info", "serial:17"], 2, "COM number"),
        (["info", "7"], 1, "interface is not available"),
        (["info", "sn:5", *PROBE], 1, "no scanner with serial number 5"),
        (["record", str(tmp_path / "a.vks")], 2, "--count"),
        (["record", str(tmp_path / "a.vks"), "--count", "0"], 2, "above 0"),
        (["record", str(tmp_path / "missing" / "a.vks"), "--count", "3"], 1, "a.vks"),
        (["record", str(tmp_path / "a.vks"), "--count", "3", "serial:%s" % port], 1, "IEEE 1394 scanners only"),
        (["summary", str(text)], 1, "not a recording"),
        (["summary", str(tmp_path / "none.vks")], 1, "none.vks"),
        (["summary", str(tmp_path)], 1, "not a regular file"),
    ]


def test_unusable_options_files_and_scanners_are_refused_with_a_message(bus, tmp_path):
    for arguments, code, text in refusals(bus, tmp_path):
        result = run(*arguments)
        assert (result.returncode, result.stdout) == (code, ""), (arguments, result.stderr)
        assert text in result.stderr and "Traceback" not in result.stderr, (arguments, result.stderr)
        assert result.stderr.startswith("vks" if code == 1 else "usage: vks"), (arguments, result.stderr)


# The interface number and --serial are the forms vks-live took before.
@pytest.mark.parametrize("options, source", [
    (["--scanner", "serial:{port}"], "serial"),
    (["--scanner", "simulated:0"], "scanner"),
    (["--scanner", "sn:{sn}"], "scanner"),
    (["--scanner", "0"], "scanner"),
    (["--serial", "{port}"], "serial"),
])
def test_live_streams_from_the_scanner_selected(bus, tmp_path, options, source):
    given = [option.format(port=bus.serial_ports[0], sn=ieee1394_serial_number()) for option in options]
    server = Live(*given, record_dir=tmp_path)
    try:
        status = server.wait_for(lambda s: s["state"] == "streaming" and s["received"] > 0, "profiles")
        assert status["source"] == source
        assert status["identity"]["name"].startswith("VKS4100-")
    finally:
        server.stop()


# Every installed program: its page, the option that prints its help, and the
# Python command run from this tree (None: the program run through the build's
# link bin/<name> next to the pages).
MAN_PAGES = [("vks", "--help-all", "vks-cli"), ("vks-view", "--help", "vks-view"),
             ("vks-export", "--help", "vks-export"), ("vks-live", "--help", "vks-live"),
             ("vks-demo", "--help", None), ("vks-record", "--help", None), ("vks-replay", "--help", None),
             ("vks4100-sim", "--help", None), ("vks-trace-read", "--help", None), ("Benchgrab", "-h", None)]
NO_MAN_DIR = [pytest.param(None, None, None, marks=pytest.mark.skip(
    reason="VKS_MAN_DIR is not set (the build's python_tests sets it)"))]


def man_directory():
    directory = os.environ["VKS_MAN_DIR"]
    assert directory, "the build found no help2man (scripts/setup.sh installs it)"
    return directory


def program(name, script):
    return tool(script) if script else [os.path.join(man_directory(), "bin", name)]


def render_man(page):
    rendered = subprocess.run(["man", "-l", page], capture_output=True, text=True, timeout=COMMAND_DEADLINE_S,
                              env=dict(os.environ, MANPAGER="cat", MANWIDTH="250", MAN_KEEP_FORMATTING=""))
    assert rendered.returncode == 0, rendered.stderr
    return rendered.stdout.replace("\u2010", "-")


@pytest.mark.parametrize("name, help_option, script", MAN_PAGES if "VKS_MAN_DIR" in os.environ else NO_MAN_DIR)
def test_man_renders_each_page_with_its_options(name, help_option, script, tmp_path):
    rendered = render_man(os.path.join(man_directory(), name + ".1"))
    assert rendered.split()[:1] == [name.upper() + "(1)"]
    shown = subprocess.run(program(name, script) + [help_option], capture_output=True, text=True, cwd=tmp_path,
                           timeout=COMMAND_DEADLINE_S)
    assert shown.returncode == 0, shown.stderr
    options = set(re.findall(r"(?<![\w-])--?[a-z][a-z-]*", shown.stdout))
    assert {help_option} < options
    missing = {option for option in options if option not in rendered}
    assert not missing, rendered


@pytest.mark.skipif("VKS_MAN_DIR" not in os.environ, reason="VKS_MAN_DIR is not set (the build's python_tests sets it)")
def test_man_benchgrab_page_lists_the_options_the_program_takes(tmp_path):
    """Benchgrab's page is kept by hand: each option it lists is taken (the
    option, with a value where the page shows one, then -h: the usage text and
    exit 0), and the two of the usage text that the page says are not taken
    are refused."""
    with open(os.path.join(man_directory(), "Benchgrab.1")) as page:
        listed = dict(re.findall(r"^\\fB\\(-[a-z]+)\\fR( \\fI\w+\\fR)?$", page.read(), re.M))
    assert {"-if", "-np", "-ap", "-h"} <= set(listed)
    benchgrab = program("Benchgrab", None)
    usage = subprocess.run(benchgrab + ["-h"], capture_output=True, text=True, cwd=tmp_path,
                           timeout=COMMAND_DEADLINE_S).stdout.split("\n", 1)[1]
    assert "-np <number of profiles" in usage
    cases = [(option, [option, "1"] if value else [option], True) for option, value in listed.items()]
    cases += [("-me", ["-me", "1"], False), ("-ds", ["-ds"], False)]
    for option, given, taken in cases:
        ran = subprocess.run(benchgrab + given + ["-h"], capture_output=True, text=True, cwd=tmp_path,
                             timeout=COMMAND_DEADLINE_S)
        assert ran.returncode == 0, (option, ran.stderr)
        assert ran.stdout.endswith(usage) == taken, (option, ran.stdout)
        assert ("Error: unknown option '%s'" % option in ran.stdout) != taken, (option, ran.stdout)
