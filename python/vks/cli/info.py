"""vks info: a connected scanner's identity and current settings."""

from .. import constants as C
from ..errors import VKSError
from ..scanner import TIME_UNIT_S


def _time(units: int) -> str:
    return "%d (x 10 us = %.2f ms)" % (units, units * TIME_UNIT_S * 1e3)


def _name(value) -> str:
    return getattr(value, "name", str(value))


# (label, how to read it from a connected Scanner, how to show it)
FIELDS = [
    ("model", lambda s: s.name, str),
    ("vendor", lambda s: s.vendor, str),
    ("serial number", lambda s: s.serial_number, str),
    ("scanner type", lambda s: s.scanner_type, _name),
    ("firmware (DSP, FPGA1, FPGA2)", lambda s: s.versions, lambda v: ", ".join(map(str, v))),
    ("resolution", lambda s: s.resolution, lambda v: "%d points" % v),
    ("resolutions", lambda s: s.resolutions, lambda v: ", ".join(map(str, v))),
    ("profile configuration", lambda s: s.profile_config, _name),
    ("shutter time", lambda s: s.shutter_time, _time),
    ("idle time", lambda s: s.idle_time, _time),
    ("exposure", lambda s: s.exposure, str),
    ("threshold", lambda s: s.threshold, str),
    ("laser power", lambda s: s.laser_power, str),
    ("measuring field", lambda s: s.measuring_field, str),
    ("trigger", lambda s: s.trigger, lambda v: "0x%08x" % v),
    ("main reflection", lambda s: s.main_reflection, str),
    ("packet size", lambda s: s.packet_size, lambda v: "%d bytes" % v),
    ("buffer count", lambda s: s.buffer_count, str),
    ("max file size", lambda s: s.max_file_size, lambda v: "%d bytes" % v),
]


def describe(scanner, where: str):
    """(label, text) lines of a connected scanner; a value the scanner does
    not offer reads 'not available (the library's reason)'."""
    lines = [("connection", where)]
    for label, read, show in FIELDS:
        try:
            lines.append((label, show(read(scanner))))
        except VKSError as error:
            if error.value == C.ERROR_GENERAL_NOT_CONNECTED:
                raise
            lines.append((label, "not available (%s)" % error.text.rstrip()))
    return lines


def print_lines(lines, output) -> None:
    width = max(len(label) for label, _ in lines)
    for label, text in lines:
        print("%-*s  %s" % (width + 1, label + ":", text), file=output)
