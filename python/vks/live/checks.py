"""Checks of the values a page sends, before anything reaches the scanner."""

import os
import re

from .. import constants as C
from .errors import BadRequest

# The feature registers hold 25 value bits; the library would cut larger values.
REGISTER_MAX = (1 << 25) - 1
TIME_RANGES = {"shutter_time": (1, REGISTER_MAX), "idle_time": (0, REGISTER_MAX)}
RESOLUTION_RANGE = (1, 65535)
CONFIGURATIONS = {"PROFILE": C.PROFILE, "PURE_PROFILE": C.PURE_PROFILE, "QUARTER_PROFILE": C.QUARTER_PROFILE,
                  "PARTIAL_PROFILE": C.PARTIAL_PROFILE}
CONFIGURATION_NAMES = {value: name for name, value in CONFIGURATIONS.items()}
# A recording's file name: a plain name in the recording directory, ending in
# the type it is written as.
RECORDING_TYPES = {".vks": C.FILE_TYPE_VKS, ".avi": C.FILE_TYPE_AVI}
_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9_.+-]{0,119}\Z")


def _integer(name, value, low, high):
    if isinstance(value, bool) or not isinstance(value, int):
        raise BadRequest("%s must be a whole number, not %s" % (name, _shown(value)))
    if not low <= value <= high:
        raise BadRequest("%s must lie between %d and %d, not %d" % (name, low, high, value))
    return value


def _shown(value):
    text = repr(value)
    return text if len(text) <= 40 else text[:37] + "..."


def settings(body):
    """The settings a request asks for, as {name: value}; BadRequest for
    anything else."""
    if not isinstance(body, dict) or not body:
        raise BadRequest("the request names no setting")
    known = set(TIME_RANGES) | {"resolution", "profile_config"}
    unknown = sorted(set(body) - known)
    if unknown:
        raise BadRequest("unknown setting %s (known: %s)" % (_shown(unknown[0]), ", ".join(sorted(known))))
    wanted = {}
    for name, (low, high) in TIME_RANGES.items():
        if name in body:
            wanted[name] = _integer(name, body[name], low, high)
    if "resolution" in body:
        wanted["resolution"] = _integer("resolution", body["resolution"], *RESOLUTION_RANGE)
    if "profile_config" in body:
        value = body["profile_config"]
        if not isinstance(value, str) or value not in CONFIGURATIONS:
            raise BadRequest("profile_config is one of %s, not %s" % (", ".join(CONFIGURATIONS), _shown(value)))
        wanted["profile_config"] = CONFIGURATIONS[value]
    return wanted


def recording_path(directory, name):
    """The path of a new recording called name in directory, and its file
    type; BadRequest for a name that is not a plain file name of a known
    type, or that exists already."""
    if not isinstance(name, str) or not _NAME.match(name):
        raise BadRequest("a recording's name is a plain file name of letters, digits and _.+- "
                         "(at most 120, not starting with a dot or dash), not %s" % _shown(name))
    extension = os.path.splitext(name)[1].lower()
    if extension not in RECORDING_TYPES:
        raise BadRequest("a recording's name ends in %s, not %s" % (" or ".join(RECORDING_TYPES), _shown(name)))
    path = os.path.join(directory, name)
    if os.path.lexists(path):
        raise BadRequest("%s exists already in the recording directory" % name)
    return path, RECORDING_TYPES[extension]
