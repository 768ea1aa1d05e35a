"""vks: the everyday commands on scanners and recordings (list, info,
record, summary)."""

import argparse
import os
import sys

from .._library import LibraryNotFound
from ..errors import VKSError
from . import info as info_command
from . import ports
from . import record as record_command
from . import selector as selectors
from . import summary as summary_command
from .listing import all_scanners, resolve

EXIT_OK, EXIT_FAILED, EXIT_INTERRUPTED = 0, 1, 130


class Failure(Exception):
    """A file or scanner that cannot be used (exit code 1)."""


class _HelpAll(argparse.Action):
    """--help-all: the help of vks and of each command, one after the other
    (the manual page is made from it)."""

    def __init__(self, option_strings, dest, **options):
        super().__init__(option_strings, dest, nargs=0, default=argparse.SUPPRESS, **options)

    def __call__(self, parser, *_):
        parser.print_help()
        for name, command in parser.commands.items():
            print("\nvks %s:\n" % name)
            command.print_help()
        parser.exit()


def _positive(kind, what):
    def convert(text):
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError("%s must be a number, not %r" % (what, text)) from None
        if not value > 0 or value != value or value == float("inf"):
            raise argparse.ArgumentTypeError("%s must be above 0, not %r" % (what, text))
        return value
    return convert


def build_parser():
    parser = argparse.ArgumentParser(
        prog="vks", formatter_class=selectors.HelpFormatter,
        description="Lists scanners, shows a scanner's settings, records and summarises recordings.",
        epilog=selectors.HELP + "\n\nExit status: 0 done, 1 a file or scanner that cannot be used, 2 wrong "
               "options, 130 a recording stopped by Ctrl-C (the file is kept).")
    ports_options = argparse.ArgumentParser(add_help=False)
    ports_options.add_argument("--port", action="append", default=[], type=selectors.serial_port,
                               metavar="PORT[@BAUD]",
                               help="a serial port to ask for a scanner besides /dev/ttyS*, /dev/ttyUSB* and "
                                    "/dev/ttyACM* (repeatable)")
    ports_options.add_argument("--probe-seconds", type=_positive(float, "--probe-seconds"),
                               default=ports.DEFAULT_PROBE_SECONDS, metavar="S",
                               help="how long a serial port may take to answer (default %g)"
                                    % ports.DEFAULT_PROBE_SECONDS)
    parser.add_argument("--help-all", action=_HelpAll, help="show the help of every command and exit")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)
    parser.commands = commands.choices
    listing = commands.add_parser(
        "list", parents=[ports_options], formatter_class=selectors.HelpFormatter,
        help="every scanner that can be connected",
        description="One line per scanner on the IEEE 1394 backends and behind the serial ports that answer: "
                    "its name (a SCANNER for the other commands), model, serial number, type and connection.")
    listing.set_defaults(run=run_list)
    information = commands.add_parser(
        "info", parents=[ports_options], help="a scanner's identity and current settings",
        formatter_class=selectors.HelpFormatter, epilog=selectors.HELP,
        description="Connects to a scanner and prints its identity and current settings.")
    information.add_argument("scanner", nargs="?", type=selectors.parse, default=selectors.DEFAULT,
                             metavar="SCANNER", help="the scanner (default: the first IEEE 1394 scanner)")
    information.set_defaults(run=run_info)
    recording = commands.add_parser(
        "record", parents=[ports_options], help="record a number of profiles or seconds to a file",
        formatter_class=selectors.HelpFormatter, epilog=selectors.HELP,
        description="Records a scanner's profiles with its current settings into FILE (native, or AVI for "
                    "*.avi). On a terminal a progress line is updated; otherwise one summary line is printed at "
                    "the end. Ctrl-C ends the recording early and keeps the file.")
    recording.add_argument("file", metavar="FILE", help="the recording to write")
    length = recording.add_mutually_exclusive_group(required=True)
    length.add_argument("--count", type=_positive(int, "--count"), metavar="N",
                        help="record N profiles (AVI files: N or more, as the AVI writer stores them in batches)")
    length.add_argument("--seconds", type=_positive(float, "--seconds"), metavar="S", help="record for S seconds")
    recording.add_argument("--format", choices=("vks", "avi"),
                           help="file type (default: avi for *.avi, else the native format)")
    recording.add_argument("--max-file-size", type=_positive(int, "--max-file-size"), metavar="BYTES",
                           help="end the recording when the file reaches BYTES of records (default: the "
                                "library's, 50 MiB); it ends with exit status 1")
    recording.add_argument("scanner", nargs="?", type=selectors.parse, default=selectors.DEFAULT,
                           metavar="SCANNER", help="the scanner (default: the first IEEE 1394 scanner)")
    recording.set_defaults(run=run_record)
    summarising = commands.add_parser(
        "summary", formatter_class=selectors.HelpFormatter, help="what a recording holds",
        description="Prints a recording's file type, size, profile configuration, profile count, points per "
                    "profile, the profiles lost (gaps in the profile counters) and the time it spans.")
    summarising.add_argument("file", metavar="FILE", help="a recording (native, AVI or .vk03)")
    summarising.set_defaults(run=run_summary)
    return parser


def run_list(arguments):
    found = all_scanners(arguments.port, arguments.probe_seconds)
    if not found:
        print("no scanner found", file=sys.stderr)
        return EXIT_OK
    rows = [(f.selector.name(), f.model or "-", "-" if f.serial_number is None else str(f.serial_number),
             f.scanner_type or "-", f.where + ("" if f.error is None else ": " + f.error)) for f in found]
    rows.insert(0, ("NAME", "MODEL", "SERIAL", "TYPE", "CONNECTION"))
    widths = [max(len(row[column]) for row in rows) for column in range(4)]
    for row in rows:
        print("  ".join(text.ljust(width) for text, width in zip(row, widths)) + "  " + row[4])
    return EXIT_OK


def selected(arguments):
    """The Selector of the scanner that the arguments select (sn: looked up)."""
    try:
        return resolve(arguments.scanner, arguments.port, arguments.probe_seconds)
    except LookupError as error:
        raise Failure(str(error)) from None


def connection(chosen, scanner):
    """Where the connected scanner is, in words."""
    if chosen.kind == selectors.SERIAL:
        return "serial %s at %d baud" % (chosen.path or "COM%d" % chosen.com, chosen.baud)
    return "IEEE 1394 interface %d (%s)" % (scanner.interface, chosen.backend or "the library's backend")


def run_info(arguments):
    chosen = selected(arguments)
    with chosen.scanner() as scanner:
        info_command.print_lines(info_command.describe(scanner, connection(chosen, scanner)), sys.stdout)
    return EXIT_OK


def run_record(arguments):
    file_type = record_command.file_type_of(arguments.file, arguments.format)
    chosen = selected(arguments)
    if chosen.kind == selectors.SERIAL:
        raise Failure("%s: vks record records IEEE 1394 scanners only (a serial scanner sends a profile only when "
                      "asked for one)" % chosen.name())
    interactive = sys.stdout.isatty()

    def progress(outcome):
        print("\r" + record_command.progress_text(arguments.file, outcome), end="", flush=True)

    with chosen.scanner() as scanner:
        if arguments.max_file_size is not None:
            scanner.max_file_size = arguments.max_file_size
        outcome = record_command.record(scanner, arguments.file, file_type, arguments.count, arguments.seconds,
                                        progress if interactive else None)
    if interactive:
        print()
    print(record_command.summary_text(arguments.file, outcome), flush=True)
    if outcome.stopped is not None:
        print("vks: %s" % outcome.stopped, file=sys.stderr)
        return EXIT_FAILED
    return EXIT_INTERRUPTED if outcome.interrupted else EXIT_OK


def run_summary(arguments):
    from ..recording import Recording
    with Recording(arguments.file) as recording:
        info_command.print_lines(summary_command.describe(recording), sys.stdout)
    return EXIT_OK


def parse_arguments(argv):
    parser = build_parser()
    argv = sys.argv[1:] if argv is None else list(argv)
    if argv and argv[0] in parser.commands:
        # A command's positionals may come before and after its options
        # (vks record FILE --count N SCANNER).
        return parser.commands[argv[0]].parse_intermixed_args(argv[1:])
    return parser.parse_args(argv)


def main(argv=None):
    arguments = parse_arguments(argv)
    try:
        return arguments.run(arguments)
    except BrokenPipeError:
        # The reader went away (vks list | head): no message, and none at exit.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return EXIT_FAILED
    except (Failure, VKSError, ValueError, OSError, LibraryNotFound) as error:
        print("vks: %s" % error, file=sys.stderr)
        return EXIT_FAILED
