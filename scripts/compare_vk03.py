#!/usr/bin/python3
"""Compares two raw container files of Benchgrab (.vk03) from two runs.

The files must agree byte for byte, with one exception: the two IEEE 1394
cycle-time stamps in each row's 16-byte timestamp block (bytes 4-7 and 12-15)
are the simulated bus's clock when the profile was taken, which differs
between any two runs. Everything else (header, note, parameters, every point
of every row, profile and input counters, flags) must be equal.

Usage: compare_vk03.py FILE_A FILE_B; exit status 0 when they agree.
"""
import struct
import sys

TIMESTAMP = 16
CYCLE_TIME_FIELDS = ((4, 8), (12, 16))


def records_of(data):
    """The header, the row width and the records of a raw container file."""
    if len(data) < 12 or data[:8] != b"VK03PROF":
        raise ValueError("not a raw container file")
    (note_size,) = struct.unpack_from("<I", data, 8)
    start = 12 + note_size + 24
    if len(data) < start:
        raise ValueError("header cut short")
    resolution = struct.unpack_from("<5I", data, 16 + note_size)[1]
    width = 6 * resolution
    if width < TIMESTAMP or (len(data) - start) % width != 0:
        raise ValueError("records are not whole rows of %d bytes" % width)
    return data[:start], width, data[start:]


def masked(row):
    row = bytearray(row)
    for first, end in CYCLE_TIME_FIELDS:
        row[len(row) - TIMESTAMP + first:len(row) - TIMESTAMP + end] = bytes(end - first)
    return bytes(row)


def main():
    a, b = (open(path, "rb").read() for path in sys.argv[1:3])
    header_a, width, rows_a = records_of(a)
    header_b, _, rows_b = records_of(b)
    if header_a != header_b:
        print("the headers differ")
        return 1
    if len(rows_a) != len(rows_b):
        print("the files hold %d and %d bytes of rows" % (len(rows_a), len(rows_b)))
        return 1
    for n in range(len(rows_a) // width):
        row_a, row_b = rows_a[n * width:(n + 1) * width], rows_b[n * width:(n + 1) * width]
        if masked(row_a) != masked(row_b):
            print("row %d differs outside the cycle-time stamps" % n)
            return 1
    print("%d bytes, %d rows of %d bytes: equal but for the cycle-time stamps" % (len(a), len(rows_a) // width, width))
    return 0


if __name__ == "__main__":
    sys.exit(main())
