"""Run as a program by ports.py: connects to the serial port its argument
selects (serial:PORT[@BAUD]) and prints the scanner's identity as JSON;
exit status 1 when no scanner answers."""

import json
import sys

from ..errors import VKSError
from .selector import serial_port


def identify(text: str) -> int:
    try:
        with serial_port(text.partition(":")[2]).scanner() as scanner:
            identity = {"model": scanner.name, "vendor": scanner.vendor, "serial_number": scanner.serial_number,
                        "scanner_type": int(scanner.scanner_type)}
    except (VKSError, ValueError, OSError):
        return 1
    print(json.dumps(identity), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(identify(sys.argv[1]))
