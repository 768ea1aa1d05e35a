"""What the commands share: the recording, the output and the reflection."""

import argparse


def recording_parser(prog, description):
    parser = argparse.ArgumentParser(prog=prog, description=description)
    parser.add_argument("recording", help="recording file (native, AVI or .vk03)")
    parser.add_argument("-o", "--output", required=True, help="file to write")
    parser.add_argument("-r", "--reflection", type=int, default=0, choices=range(4),
                        help="reflection of PROFILE and PARTIAL_PROFILE recordings (default 0)")
    return parser
