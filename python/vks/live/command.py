"""vks-live's command line: what to show, where to serve it."""

import argparse
import asyncio
import ipaddress
import os
import secrets
import signal
import socket
import sys

from aiohttp import web

from .._library import LibraryNotFound
from ..cli import selector as selectors
from ..cli.listing import resolve
from ..errors import VKSError
from .acquisition import Acquisition
from .replay_source import ReplaySource
from .scanner_source import SERIAL_BAUD, ScannerSource
from .server import LiveServer

LOOPBACK = "127.0.0.1"
LOOPBACK_NAMES = ("127.0.0.1", "localhost")


def _serial_port(text):
    """A COM number, or a device path (given to the library as COM 1)."""
    if text.isdigit():
        number = int(text)
        if not 1 <= number <= 16:
            raise argparse.ArgumentTypeError("a COM number is 1 to 16")
        return number, None
    return 1, text


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="vks-live",
        description="Shows a scanner's profiles live in the browser: the current profile, a scrolling height "
                    "map, the rates and losses, and controls for the shutter and idle time, resolution, profile "
                    "configuration and recording. Serves the page on the loopback address and prints its URL, "
                    "which carries a token of this run: only that page may control the scanner.",
        epilog=selectors.HELP, formatter_class=selectors.HelpFormatter)
    source = parser.add_mutually_exclusive_group()
    source.add_argument("--scanner", type=selectors.parse, metavar="SCANNER",
                        help="the scanner, as below (default: the first IEEE 1394 scanner)")
    source.add_argument("--serial", type=_serial_port, metavar="PORT",
                        help="a scanner behind a serial port: COM number 1 to 16, or a device path (as --scanner "
                             "serial:PORT)")
    source.add_argument("--replay", metavar="FILE", help="play a recording back at its recorded pace")
    parser.add_argument("--backend", choices=("simulated", "cdev"),
                        help="IEEE 1394 backend: the simulator's bus or the kernel's firewire devices "
                             "(default: as the library chooses)")
    parser.add_argument("--baud", type=int, default=SERIAL_BAUD, help="baud rate of --serial (default 115200)")
    parser.add_argument("--replay-rate", type=float,
                        help="profiles per second of --replay (default: the recorded pace)")
    parser.add_argument("--record-dir", default=".",
                        help="the directory recordings started on the page go to (default: the current one)")
    parser.add_argument("--port", type=int, default=0, help="TCP port (default: a free one)")
    parser.add_argument("--host", default=None, metavar="ADDRESS",
                        help="serve on this address instead of the loopback address: anyone who reaches it "
                             "and has the URL can drive the scanner")
    arguments = parser.parse_args(argv)
    if not 0 <= arguments.port <= 65535:
        parser.error("--port is 0 to 65535")
    if arguments.replay_rate is not None and not 0.1 <= arguments.replay_rate <= 100000:
        parser.error("--replay-rate is 0.1 to 100000 profiles per second")
    if not os.path.isdir(arguments.record_dir):
        parser.error("--record-dir %s is not a directory" % arguments.record_dir)
    if arguments.host is not None:
        try:
            ipaddress.ip_address(arguments.host)
        except ValueError:
            parser.error("--host takes an IP address, not %r" % arguments.host)
    return arguments


def make_source(arguments):
    if arguments.backend:
        os.environ["VKS_IEEE1394_BACKEND"] = arguments.backend
    if arguments.replay:
        return ReplaySource(arguments.replay, arguments.replay_rate)
    record_dir = os.path.realpath(arguments.record_dir)
    if arguments.scanner is not None:
        chosen = resolve(arguments.scanner)
        if chosen.kind == selectors.SERIAL:
            return ScannerSource(serial_port=chosen.com_port(), baud=chosen.baud, record_dir=record_dir)
        chosen.choose_backend()
        return ScannerSource(interface=chosen.interface, record_dir=record_dir)
    if arguments.serial:
        number, path = arguments.serial
        if path is not None:
            os.environ["VKS_COM%d" % number] = path
        return ScannerSource(serial_port=number, baud=arguments.baud, record_dir=record_dir)
    return ScannerSource(record_dir=record_dir)


def listening_socket(host, port):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(16)
    listener.setblocking(False)
    return listener


def host_names(host, port):
    """The Host header values of this server's own URLs."""
    address = ipaddress.ip_address(host)
    names = ["[%s]" % host if address.version == 6 else host]
    if address.is_loopback:
        names += list(LOOPBACK_NAMES) + ["[::1]"]
    if address.is_unspecified:
        names += list(LOOPBACK_NAMES) + [socket.gethostname(), socket.getfqdn()]
    return {"%s:%d" % (name, port) for name in names}


async def serve(arguments, source):
    host = arguments.host or LOOPBACK
    listener = listening_socket(host, arguments.port)
    port = listener.getsockname()[1]
    token = secrets.token_urlsafe(24)
    record_dir = getattr(source, "record_dir", None) or "."
    server = LiveServer(None, token, host_names(host, port), record_dir)
    acquisition = Acquisition(source, server.publish_frame, server.publish_status)
    server.acquisition = acquisition
    server.loop = asyncio.get_running_loop()
    runner = web.AppRunner(server.app, access_log=None, handle_signals=False)
    await runner.setup()
    await web.SockSite(runner, listener).start()
    stopping = asyncio.Event()
    for number in (signal.SIGINT, signal.SIGTERM):
        server.loop.add_signal_handler(number, stopping.set)
    acquisition.start()
    shown = "[%s]" % host if ":" in host else host
    if arguments.host is not None and not ipaddress.ip_address(host).is_loopback:
        print("vks-live: warning: serving on %s: anyone who can reach this address and has the URL can "
              "drive the scanner and write recordings" % host, file=sys.stderr, flush=True)
    print("vks-live: open http://%s:%d/?token=%s" % (shown, port, token), flush=True)
    try:
        await stopping.wait()
    finally:
        await asyncio.get_running_loop().run_in_executor(None, acquisition.stop)
        for client in list(server.clients):
            await client.socket.close()
        await runner.cleanup()
    return 0


def main(argv=None):
    arguments = parse_arguments(argv)
    try:
        source = make_source(arguments)
        if arguments.replay:
            # A file that does not play is reported before the server starts.
            source.open()
        return asyncio.run(serve(arguments, source))
    except (VKSError, ValueError, OSError, LibraryNotFound, LookupError) as error:
        print("vks-live: %s" % error, file=sys.stderr)
        return 1
