#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

Each seed is a small, well-formed input (or a near miss) that leads a target
into its parser; the fuzzer finds the rest. The folders of the targets written
here are replaced; seeds of other targets (FuzzSerialReceive keeps captured
scanner traffic) are left alone. Run again after changing a seed:
  python3 fuzz/make_corpus.py
"""
import base64
import os
import shutil
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def le32(*values):
    return struct.pack("<%dI" % len(values), *values)


_cleared = set()


def write(target, name, data):
    directory = os.path.join(ROOT, target)
    if target not in _cleared:
        shutil.rmtree(directory, ignore_errors=True)
        _cleared.add(target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


# ---- driver requests: answers on the wire (error, output size, output) ----

def answer(error, output=b""):
    return le32(error, len(output)) + output


def driver_requests():
    def seed(answers):
        return b"".join(struct.pack("<H", len(a)) + a for a in answers)

    good = [
        answer(0, le32(0x00A02D, 0x000102)),            # GetDeviceSpec
        answer(0),                                      # InitializeRequest
        answer(0, bytes(264) + le32(4)),                # GetMaxSpeed2VKS
        answer(0, le32(0xF0F00604) + bytes([0x40, 0, 0, 0])),  # ReadDWORD
        answer(0, le32(0xF0F00614, 0x80)),              # WriteDWORD
        answer(0, le32(4, 4915, 0xFFFFFFFF, 0xFFFFFFFF)),  # QueryResources
        answer(0, le32(4096, 4, 7, 0, 0)),              # AllocateBandwidth
        answer(0, le32(0, 0, 0xFFFFFFFE, 0xFFFFFFFF)),  # AllocateChannel
        answer(0, le32(4, 9, 0, 4096, 3, 16384, 1, 9)),  # AllocateResources
        answer(0), answer(0), answer(0),                # the three Free requests
        answer(0, le32(0xF0F00604)),                    # a read into 3 bytes
    ]
    write("FuzzDriverRequests", "connect-and-transfer", seed(good))
    write("FuzzDriverRequests", "errors", seed([answer(121), answer(1167), answer(0xFFFFFFFF), answer(31)] * 3))
    write("FuzzDriverRequests", "wrong-sizes",
          seed([answer(0, le32(1)), le32(0, 0x7FFFFFFF), le32(0, 8) + b"\x01", answer(0, bytes(300))]))


# ---- transfer connection: selector byte, StartListening answer, frames ----

def timestamp(counter):
    return bytes([0, (counter >> 16) & 0xFF, (counter >> 8) & 0xFF, counter & 0xFF]) + le32(0x1000 * counter, 0, counter)


def profile_frame(counter, points=64):
    body = bytes((i * 13 + counter) & 0xFF for i in range(points * 64 - 16))
    return body + timestamp(counter)


def container_frame(counter, rows=4, row_bytes=1024):
    return b"".join(bytes((i + r) & 0xFF for i in range(row_bytes - 16)) + timestamp(counter + r)
                    for r in range(rows))


def transfer_frames():
    for name, selector in (("profile", 0), ("pure", 1), ("quarter", 2)):
        frames = b"".join(answer(0, profile_frame(n)) for n in range(3))
        write("FuzzTransferFrames", name, bytes([selector]) + answer(0) + frames)
    write("FuzzTransferFrames", "container",
          bytes([0x80]) + answer(0) + answer(0, container_frame(0)) + answer(0, container_frame(4)))
    write("FuzzTransferFrames", "short-and-timeouts",
          bytes([1]) + answer(0) + answer(121) + answer(0, profile_frame(1)[:100]) + answer(0) +
          answer(0, profile_frame(2)) + answer(31))
    write("FuzzTransferFrames", "refused-start", bytes([0]) + answer(1167))


# ---- VKS.ini ----

def ini_file():
    write("FuzzIniFile", "trace", b"[DEBUG]\r\nTraceFile=/tmp/vks-trace.log\r\nTraceLevel=0x28\r\n")
    write("FuzzIniFile", "all-sections",
          b"; comment\n# another\n[debug]\n  tracefile =  trace.log  \ntracelevel=40x\n"
          b"[IEEE1394]\nBusDirectory=/tmp/vks-bus\n[Serial]\nCOM1=/dev/ttyS0\n[DEBUG]\nTraceFile=second\n")
    write("FuzzIniFile", "odd", b"[DEBUG\nTraceLevel\n=\n[]\nTraceLevel=-99999999999\n[DEBUG]TraceFile=x")


# ---- coded trace file ----

def trace_reader():
    write("FuzzTraceReader", "empty-trace", b"\x00")
    write("FuzzTraceReader", "blocks", b"\x00" + bytes(range(1, 65)) + b"\xff\xff\xff\xff")
    write("FuzzTraceReader", "not-a-trace", b"TraceFile")


# ---- Benchgrab: command line, two zero bytes, settings file ----

def benchgrab_parameters():
    settings = (b"name: run\r\nsuffix: a\r\nnote: first  test\r\nseriesnumber: 3\r\nexperimentnumber: 12\r\n"
                b"rate: 200\r\nresolution: 256\r\nshuttertime: 100\r\nshutterauto: 0\r\naveragestart: 10\r\n"
                b"averageend: 200\r\ncontainerheight: 100\r\nnumberofprofiles: 1000\r\nmeasurearea: 8\r\n"
                b"average: 1\r\nautomatic: 0\r\nautosecs: 5\r\n")
    write("FuzzBenchgrabParameters", "settings-only", b"\x00\x00" + settings)
    write("FuzzBenchgrabParameters", "command-line",
          b"\x00".join([b"-nm", b"probe", b"-sn", b"2", b"-res", b"512", b"-ap", b"-am", b"-aus", b"9",
                        b"-ch", b"50", b"-np", b"0"]) + b"\x00\x00rate: 100\n")
    write("FuzzBenchgrabParameters", "errors", b"-sn\x00x12\x00-zz\x00\x00resolution: 99999999999\n")
    write("FuzzBenchgrabParameters", "help", b"-h\x00\x00")


# ---- native recordings ----

def vks_recording():
    pure_header = bytes([0x80, 0x01]) + struct.pack("<4H", 0, 4, 64, 4)
    pure_record = bytes((i * 5) & 0xFF for i in range(64 * 4)) + timestamp(1)
    write("FuzzVKSRecording", "pure-long-header", pure_header + pure_record * 3 + b"\x01")
    quarter_header = bytes([0x80 | 1 << 2, 0x00]) + struct.pack("<4H", 0, 0, 64, 16)
    write("FuzzVKSRecording", "quarter", quarter_header + (bytes(64 * 16) + timestamp(2)) * 2 + b"\x83")
    partial_header = bytes([0x80 | 3 << 2, 0x01]) + struct.pack("<4H", 10, 8, 16, 8)
    write("FuzzVKSRecording", "partial", partial_header + bytes(range(128)) * 2 + b"\x05")
    container_header = bytes([0xC0 | 2 << 2, 0x01]) + struct.pack("<4H", 0, 0, 4, 64) + le32(0x00108003)
    write("FuzzVKSRecording", "container", container_header + bytes(range(256)) * 2 + b"\x00")
    # A short header: PROFILE of 256 points.
    write("FuzzVKSRecording", "short-header", bytes([2 << 2, 0x00]) + profile_frame(0, 256) + b"\x80")
    # A PROFILE header of 4096 points of 1 byte: refused, its records cannot hold the points.
    write("FuzzVKSRecording", "profile-points-of-one-byte",
          bytes([0x80 | 2 << 2, 0x01]) + struct.pack("<4H", 0, 0, 4096, 1) + bytes(4096) + b"\x81")
    container_zero = bytes([0xC0 | 2 << 2, 0x01]) + struct.pack("<4H", 0, 0, 4, 8) + le32(0)
    write("FuzzVKSRecording", "container-rearrangement-0", container_zero + bytes(range(32)) * 2 + b"\x01")


# ---- AVI recordings ----

def chunk(fourcc, data):
    return fourcc + le32(len(data)) + data + (b"\x00" if len(data) % 2 else b"")


def riff_list(fourcc, kind, data):
    return fourcc + le32(len(data) + 4) + kind + data


def avi_file(width, height, bits, frames, comment, unfinished=False):
    """unfinished: as a writer that died leaves it, RIFF size 0, the movi
    list without frames, no index."""
    frame_bytes = width * height * bits // 8
    colours = 256 if bits == 8 else 0
    avih = le32(66666, 0, 0, 0x10, len(frames), 0, 1, frame_bytes, width, height, 0, 0, 0, 0)
    strh = (b"vids" + b"DIB " + le32(0) + struct.pack("<HH", 0, 0) +
            le32(0, 1, 15, 0, len(frames), frame_bytes, 0xFFFFFFFF, 0) + struct.pack("<4h", 0, 0, width, height))
    strf = (le32(40, width, height) + struct.pack("<HH", 1, bits) + le32(0, frame_bytes, 0, 0, colours, 0) +
            b"".join(bytes([i, i, i, 0]) for i in range(colours)))
    hdrl = riff_list(b"LIST", b"hdrl", chunk(b"avih", avih) + riff_list(b"LIST", b"strl",
                                                                       chunk(b"strh", strh) + chunk(b"strf", strf)))
    info = b""
    if comment is not None:
        text = comment.encode()[:64].ljust(64, b"\x00")
        info = riff_list(b"LIST", b"INFO", b"ICMT" + le32(64) + text)
    movi_data = b""
    index = b""
    for frame in frames:
        index += b"00db" + le32(0x10, 4 + len(movi_data), len(frame))
        movi_data += chunk(b"00db", frame)
    movi = riff_list(b"LIST", b"movi", movi_data)
    if unfinished:
        return b"RIFF" + le32(0) + b"AVI " + hdrl + info + riff_list(b"LIST", b"movi", b"") + movi_data
    body = b"AVI " + hdrl + info + movi + chunk(b"idx1", index)
    return b"RIFF" + le32(len(body)) + body


def avi_recording():
    name = "VKS4100-100 v17-3F"
    pure = "1\t%s\t00012345\t%02x\t%04x\t%04x\t" % (name, 0x80 | 2, 0, 4)
    pure_frame = bytes((i * 3) & 0xFF for i in range(4 * (64 + 8)))
    write("FuzzAviRecording", "pure-with-string",
          avi_file(4, 64 + 8, 8, [pure_frame] * 2, pure) + b"\x01")
    quarter = "1\t%s\t00012345\t%02x\t%04x\t%04x\t" % (name, 3, 0, 0)
    write("FuzzAviRecording", "quarter-no-trailer",
          avi_file(16, 64, 8, [bytes(range(256)) * 4] * 2, quarter) + b"\x81")
    container = "1\t%s\t00012345\t%02x\t0000\t0000\t%08x" % (name, 1, 0x00108003)
    write("FuzzAviRecording", "container",
          avi_file(32, 4, 32, [bytes(range(256)) * 2] * 2, container) + b"\x00")
    write("FuzzAviRecording", "no-string", avi_file(64, 64, 8, [bytes(4096)], None) + b"\x03")
    write("FuzzAviRecording", "parameter-string-only", pure.encode())
    # Cut inside its third frame.
    write("FuzzAviRecording", "unfinished",
          avi_file(4, 64 + 8, 8, [pure_frame] * 3, pure, unfinished=True)[:-100] + b"\x01")
    short_name = "1\t%-12s\t00012345\t%02x\t0000\t0000\t%08x" % ("VKS4100-25", 1, 0)
    write("FuzzAviRecording", "container-rearrangement-0",
          avi_file(32, 4, 32, [bytes(range(256)) * 2] * 2, short_name) + b"\x00")


# ---- firewire kernel: isochronous stream, then the kernel's answers ----

class IntegralStream:
    """Values as FuzzedDataProvider's ConsumeIntegral takes them: from the
    end of the data backwards, the first byte taken the most significant."""

    def __init__(self):
        self.taken = []

    def value(self, value, size):
        self.taken += list(value.to_bytes(size, "big"))
        return self

    def u8(self, *values):
        for value in values:
            self.value(value, 1)
        return self

    def u16(self, value):
        return self.value(value, 2)

    def data(self):
        return bytes(reversed(self.taken))


def firewire_kernel():
    def stream(packet, buffer, buffers, receives, salt=7):
        # The plan of the transfer, then the salt of the payload bytes.
        return IntegralStream().u16(packet).u16(buffer).u8(buffers - 1, receives - 4, salt)

    def interrupt(s, packets):
        # packets: (sy, data_length raw: 0 for the whole payload, else length + 1)
        s.u8(len(packets))
        for sy, length in packets:
            s.u8(sy).u16(length)
        return s

    def seed(s, answers=b""):
        data = s.data()
        return struct.pack("<H", len(data)) + data + answers

    write("FuzzFirewireKernel", "defaults", b"")
    whole = stream(512, 2048, 2, 16)
    for _ in range(3):
        interrupt(whole, [(1, 0), (0, 0), (0, 0), (0, 0)] * 2)
    write("FuzzFirewireKernel", "whole-frames", seed(whole, bytes(512)))
    cut = stream(512, 2000, 3, 24)
    interrupt(cut, [(0, 0), (1, 0), (0, 101), (1, 1), (0, 0), (0, 0), (0, 0), (0, 0)])
    interrupt(cut, [(0, 600), (1, 0), (0, 0), (0, 0), (0, 0), (1, 0)])
    write("FuzzFirewireKernel", "cut-frames", seed(cut, bytes(512)))
    many = stream(4, 1024, 4, 200)
    for _ in range(72):  # past the end of the ring of 1024 slots
        interrupt(many, [(1, 0)] + [(0, 0)] * 15)
    write("FuzzFirewireKernel", "many-slots", seed(many))
    lies = stream(1024, 4096, 2, 8)
    interrupt(lies, [(1, 0)] * 4)
    lies.u8(0xF3, 5).value(0xFFFFFFF8, 4)
    for i in range(15):
        lies.value(0x04000001 + i, 4)
    write("FuzzFirewireKernel", "lying-interrupts", seed(lies))
    write("FuzzFirewireKernel", "answers-noise", seed(whole, bytes(range(256)) * 4))
    write("FuzzFirewireKernel", "bad-plan", seed(stream(3, 1, 1, 4)))
    # Inputs the fuzzer found: a kernel that holds a ready event back on a
    # read, and one that refuses the flush once the stream is quiet.
    write("FuzzFirewireKernel", "held-back-flush-event", base64.b64decode(
        "VgAPAAAEDgAABA0AAAQMAAAECwAA/////z8EIwUECgAABAkAAAQIAAAEBwAABAYAAAQFAAAEBAAABAMAAAQCAAAE"
        "AQAABPj///8F8wAAAV0AAQAAAQAAAAQGAAAEBQAABAQAAAQDAAAEAgAABAEAAAT4//+wsLCwsLCwsLCwsLCwsLCw"
        "sLCwsLCwsLCwsLCwsLCwsLCwsLCwsLCwsLCwsLCwsLCwsLCwsLCwsLCwsLCwsLCw/wXzAAABXQABAAABAAABBAcE"
        "AQABBAcEAQAQAAQ="))
    write("FuzzFirewireKernel", "refused-flush-while-quiet", base64.b64decode(
        "VgAPAAQEAgAABAEAAATt+P////sRAAABAAABPQAAARQAAAQCbgB3d3d3d753d3d3d3d3d3d3d3d3d3d3d3d3d3cA"
        "BA4gAAQNAAAABAAADAsABAQEAgAABAEAAAT4///////////////////////5mv7fMADzAAABAAABAAABBAAABAJu"
        "AHd3d3d3vnd3d3d3d3d3d3d3d3d3d3d3d3d3dwAEDiAABA0AAAAEAAAMCwAEBAQCAAAEAQAABPj/////////////"
        "//////////ma/t8wAAWbACIgFPgoAP//////////////////////////////////////////////////////////"
        "/////////////////////////////////////////////////////////////wXzAAABAAABAAABBAAABAMAd3d3"
        "d3e+d3d3d3d3d3d3d3d3d3d3d3d3d3d3B/j///8F8wAAAQAAACIgFAEAAAEAAAEEBwQBABAFmwAiIBT4KAD/////"
        "/////////////////////////////////////wAA+/8AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAP///////////////////////////////////////////////wXzAAABAAABAAABBAAABAMAd3d3"
        "d3e+d3d3d3d3d3d3d3d3d3d3d3d3d3d3BPj///8F8wB3d3d3d3f/d3d3d3d3dwT4////BfMAAAEAAAAiIBQBAAAB"
        "AAABBAcEAQAQAAQ="))


def main():
    driver_requests()
    transfer_frames()
    ini_file()
    trace_reader()
    benchgrab_parameters()
    vks_recording()
    avi_recording()
    firewire_kernel()


if __name__ == "__main__":
    main()
