#!/usr/bin/env python3
"""Prints the byte weights of the trace file code (library/trace/TraceCodeWeights.cpp).

The weights are byte counts over a fixed sample of one trace file as the library
writes it: the opening separator, lines made of the date of the file, time,
thread id, level word, module name and the Start/End messages of the library's
operations with their arguments, and the closing separator.
Every byte value from 1 to 255 gets one count more than it has in the sample,
so bytes that never occur there (control bytes, non-ASCII text in file names)
still get codes of moderate length. Byte 0 stays 0: the writer replaces its
weight by that of the line feed plus one. The end symbol 256 has weight 0.

Run it to regenerate the table; the seed fixes the sample, so the output is
always the same. Changing the table makes older trace files unreadable.
"""
import random

SEED = 7100
LINES = 600

OPERATIONS = (
    "CreateVKSFirewire DelDevice Connect Disconnect GetDeviceInterfaces SetDeviceInterface "
    "GetDeviceName GetVKSVersions GetResolution SetResolution GetResolutions GetPacketSize "
    "SetPacketSize GetMinMaxPacketSize GetBufferCount SetBufferCount GetProfileConfig "
    "SetProfileConfig GetMainReflection SetMainReflection GetFeature SetFeature "
    "GetPartialProfileUnitSize GetPartialProfile SetPartialProfile GetProfileContainerSize "
    "GetMaxProfileContainerSize SetProfileContainerSize IsTransferingProfiles TransferProfiles "
    "TransferVideoStream MultiShot GetProfile GetActualProfile RegisterCallback RegisterErrorMsg "
    "GetMaxFileSize SetMaxFileSize SaveProfiles LoadProfiles LoadProfilesGetPos LoadProfilesSetPos "
    "WritePostProcessingParameter ReadPostProcessingParameter StartTransmissionAndCmmTrigger "
    "StopTransmissionAndCmmTrigger ReadQuadlet WriteQuadlet ReadBlock AttachBuffer "
    "AllocateBandwidth FreeBandwidth AllocateChannel FreeChannel IsochListen IsochStop "
    "ReciveData NewProfile SaveThread OpenComPort CloseComPort SendCommand"
).split()
PREFIXES = ["IFV", "IFV", "IFV", "UVF", "UVF", "VF", "VF", "VFH", "UFIO",
            "CUtilizeVKS4100Serial", "CVKS4100SerialPort"]
ARGUMENTS = ["Function", "Value", "Address", "pValue", "nSize", "Resolution", "PacketSize",
             "BufferCount", "ProfileConfig", "Width", "Height", "pFilename", "bEnable",
             "TransferType", "Count", "Channel", "Speed", "Timeout"]
FAILURES = ["not connected", "pointer missing", "transfer is running", "loading is active",
            "saving is active", "wrong parameter", "request failed", "time-out",
            "no new profile", "file empty", "end of file", "wrong size"]
LEVELS = [("TRACE     ", 45), ("TRACE_CMD ", 40), ("WARNING   ", 5), ("ERROR     ", 10)]


def argument(rng):
    name = rng.choice(ARGUMENTS)
    kind = rng.random()
    if kind < 0.5:
        return "%s: 0x%08x" % (name, rng.choice([0xF0F00800 + 4 * rng.randrange(64),
                                                 rng.randrange(1 << 32), rng.randrange(1 << 16)]))
    if kind < 0.9:
        return "%s: %i" % (name, rng.choice([0, 1, 2, 3, 255, 256, 512, 1024, 4096, rng.randrange(100000)]))
    return "%s: /home/lab/data/run%03i.vks" % (name, rng.randrange(1000))


def message(rng, level):
    prefix = rng.choice(PREFIXES)
    operation = rng.choice(OPERATIONS)
    if level == "ERROR     ":
        return "End %s::%s, %s, return: %i" % (prefix, operation, rng.choice(FAILURES),
                                                -rng.choice([1, 2, 3, 4, 7, 100, 1000, 1003, 1004, 1007]))
    if rng.random() < 0.5:
        args = ", ".join(argument(rng) for _ in range(rng.randrange(0, 4)))
        return "Start %s::%s%s" % (prefix, operation, ", " + args if args else "")
    return "End %s::%s, OK return: %i" % (prefix, operation, rng.choice([1, 1, 1, 2, rng.randrange(4096)]))


def sample_lines(rng):
    words = [w for w, n in LEVELS for _ in range(n)]
    yield "-" * 69 + "\r\n"
    for _ in range(LINES):
        level = rng.choice(words)
        yield "%02i.%02i.%04i %02i:%02i:%02i %04x %sVKS.dll: %s\r\n" % (
            rng.randrange(1, 29), rng.randrange(1, 13), 2024 + rng.randrange(3),
            rng.randrange(24), rng.randrange(60), rng.randrange(60), rng.randrange(1, 1 << 16),
            level, message(rng, level))
    yield "*" * 69 + "\r\n"


def main():
    rng = random.Random(SEED)
    counts = [0] * 257
    for line in sample_lines(rng):
        for byte in line.encode("ascii"):
            counts[byte] += 1
    weights = [0] + [c + 1 for c in counts[1:256]] + [0]
    for row in range(0, 257, 8):
        print("    " + " ".join("%u," % w for w in weights[row:row + 8]))


if __name__ == "__main__":
    main()
