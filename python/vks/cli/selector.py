"""The scanner selector of the commands: one text that names a scanner on
the IEEE 1394 bus, behind a serial port, or by its serial number."""

import argparse
import os
import textwrap
from typing import NamedTuple, Optional

from ..scanner import DEFAULT_BAUD_RATE, FIRST_COM_PORT, LAST_COM_PORT, Scanner

IEEE1394 = "ieee1394"
SERIAL = "serial"
SERIAL_NUMBER = "sn"
BACKENDS = ("simulated", "cdev")
BACKEND_VARIABLE = "VKS_IEEE1394_BACKEND"
# A serial port given by its path is handed to the library as this COM port.
PATH_COM_PORT = 1
MAX_BAUD = 0x7FFFFFFF

HELP = """\
SCANNER is one of:
  N                   IEEE 1394 scanner with interface number N (0, 1, ...) on
                      the backend the library chooses
  simulated:N         IEEE 1394 scanner N on the simulated bus
  cdev:N              IEEE 1394 scanner N on the kernel's firewire devices
  serial:PORT[@BAUD]  the scanner behind a serial port: a device path
                      (serial:/dev/ttyUSB0) or a COM number 1 to 16, at BAUD
                      (default %d)
  sn:NUMBER           the scanner with this serial number, looked for as
                      'vks list' does

'vks list' prints each scanner's name in this form. Default: the first IEEE
1394 scanner.""" % DEFAULT_BAUD_RATE


class HelpFormatter(argparse.HelpFormatter):
    """Help whose paragraphs are filled, except those with indented lines
    (tables such as HELP)."""

    def _fill_text(self, text, width, indent):
        return "\n\n".join(paragraph if "\n " in paragraph
                             else textwrap.fill(paragraph, width, initial_indent=indent, subsequent_indent=indent)
                             for paragraph in text.split("\n\n"))


class Selector(NamedTuple):
    """kind IEEE1394 (backend None: the library's choice; interface None:
    the first scanner), SERIAL (path, or com a COM number; baud) or
    SERIAL_NUMBER (serial_number)."""
    kind: str
    backend: Optional[str] = None
    interface: Optional[int] = None
    path: Optional[str] = None
    com: Optional[int] = None
    baud: int = DEFAULT_BAUD_RATE
    serial_number: Optional[int] = None

    def name(self) -> str:
        """The selector's text, as it is parsed again."""
        if self.kind == SERIAL:
            port = self.path if self.path is not None else str(self.com)
            return "serial:%s" % port if self.baud == DEFAULT_BAUD_RATE else "serial:%s@%d" % (port, self.baud)
        if self.kind == SERIAL_NUMBER:
            return "sn:%d" % self.serial_number
        if self.interface is None:
            return "%s:first" % self.backend if self.backend else "first"
        return "%s:%d" % (self.backend, self.interface) if self.backend else str(self.interface)

    def com_port(self) -> int:
        """The COM port number the library is given for a serial selector;
        a path is made that port's device (VKS_COM<n>) in this process."""
        if self.path is None:
            return self.com
        os.environ["VKS_COM%d" % PATH_COM_PORT] = self.path
        return PATH_COM_PORT

    def choose_backend(self) -> None:
        """Makes the library use this selector's IEEE 1394 backend."""
        if self.backend:
            os.environ[BACKEND_VARIABLE] = self.backend

    def scanner(self) -> Scanner:
        """An unconnected Scanner for a serial or IEEE 1394 selector (see
        resolve() for sn:)."""
        if self.kind == SERIAL:
            return Scanner(serial=True, port=self.com_port(), baud=self.baud)
        if self.kind != IEEE1394:
            raise ValueError("%s must be resolved to a port or interface first" % self.name())
        self.choose_backend()
        return Scanner(self.interface)


def _number(text: str, what: str, low: int, high: int) -> int:
    if not text.isdigit() or not low <= int(text) <= high:
        raise argparse.ArgumentTypeError("%s must be a whole number from %d to %d, not %r" % (what, low, high, text))
    return int(text)


def serial_port(text: str) -> Selector:
    """PORT[@BAUD]: a device path or COM number, with an optional baud rate."""
    port, at, baud = text.rpartition("@") if "@" in text else (text, "", "")
    baud = _number(baud, "a baud rate", 1, MAX_BAUD) if at else DEFAULT_BAUD_RATE
    if not port:
        raise argparse.ArgumentTypeError("a serial port is a device path or a COM number, not %r" % text)
    if port.isdigit():
        return Selector(SERIAL, com=_number(port, "a COM number", FIRST_COM_PORT, LAST_COM_PORT), baud=baud)
    return Selector(SERIAL, path=port, baud=baud)


def parse(text: str) -> Selector:
    """The Selector of a SCANNER text (argparse type: ArgumentTypeError for
    what is none)."""
    kind, colon, rest = text.partition(":")
    if not colon:
        return Selector(IEEE1394, interface=_number(text, "an interface number", 0, 0xFFFFFFFF))
    if kind in BACKENDS:
        return Selector(IEEE1394, backend=kind, interface=_number(rest, "an interface number", 0, 0xFFFFFFFF))
    if kind == SERIAL:
        return serial_port(rest)
    if kind == SERIAL_NUMBER:
        return Selector(SERIAL_NUMBER, serial_number=_number(rest, "a serial number", 0, 0xFFFFFFFF))
    raise argparse.ArgumentTypeError("%r selects no scanner: use N, simulated:N, cdev:N, serial:PORT[@BAUD] or "
                                     "sn:NUMBER" % text)


DEFAULT = Selector(IEEE1394)
