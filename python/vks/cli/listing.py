"""Every scanner that can be connected: those of both IEEE 1394 backends and
those behind the serial ports that answer."""

import contextlib
import os
from typing import Iterable, List, NamedTuple, Optional

from .. import constants as C
from ..scanner import interfaces
from . import ports
from .selector import BACKEND_VARIABLE, BACKENDS, IEEE1394, SERIAL, SERIAL_NUMBER, Selector


class Found(NamedTuple):
    """A scanner found: the selector that names it, where it is, and its
    identity (None with error when it could not be read)."""
    selector: Selector
    where: str
    model: Optional[str]
    serial_number: Optional[int]
    scanner_type: Optional[str]
    error: Optional[str] = None


@contextlib.contextmanager
def _backend(name: str):
    previous = os.environ.get(BACKEND_VARIABLE)
    os.environ[BACKEND_VARIABLE] = name
    try:
        yield
    finally:
        if previous is None:
            os.environ.pop(BACKEND_VARIABLE, None)
        else:
            os.environ[BACKEND_VARIABLE] = previous


def _type_name(value) -> Optional[str]:
    if value is None:
        return None
    value = C._enum_or_int(C.ScannerType, int(value))
    return getattr(value, "name", str(value))


def ieee1394_scanners() -> List[Found]:
    found = []
    for backend in BACKENDS:
        with _backend(backend):
            listed = interfaces(serial=False)
        for info in listed:
            found.append(Found(Selector(IEEE1394, backend=backend, interface=info.interface),
                               "IEEE 1394 (%s)" % backend, info.model, info.serial_number,
                               _type_name(info.scanner_type), info.error))
    return found


def serial_scanners(extra_ports: Iterable[Selector] = (), seconds: float = ports.DEFAULT_PROBE_SECONDS) -> List[Found]:
    """The scanners behind the usual serial devices and behind extra_ports."""
    wanted = list(extra_ports)
    given = {selector.path for selector in wanted}
    wanted += [Selector(SERIAL, path=path) for path in ports.candidates() if path not in given]
    return [Found(selector, "serial %s" % (selector.path or "COM%d" % selector.com), identity["model"],
                  identity["serial_number"], _type_name(identity["scanner_type"]))
            for selector, identity in ports.probe(wanted, seconds)]


def all_scanners(extra_ports: Iterable[Selector] = (), seconds: float = ports.DEFAULT_PROBE_SECONDS) -> List[Found]:
    return ieee1394_scanners() + serial_scanners(extra_ports, seconds)


def resolve(selector: Selector, extra_ports: Iterable[Selector] = (),
            seconds: float = ports.DEFAULT_PROBE_SECONDS) -> Selector:
    """A serial number selector as the selector of the scanner found with it
    (the IEEE 1394 backends first; serial ports only when none has it);
    other selectors as they are. LookupError when no scanner has it."""
    if selector.kind != SERIAL_NUMBER:
        return selector
    for found in ieee1394_scanners():
        if found.serial_number == selector.serial_number:
            return found.selector
    for found in serial_scanners(extra_ports, seconds):
        if found.serial_number == selector.serial_number:
            return found.selector
    raise LookupError("no scanner with serial number %d was found" % selector.serial_number)
