#!/usr/bin/python3
"""Runs the commands of README.md verbatim, as on a machine where only
`bash scripts/run.sh` has run, and fails when one of them fails.

Marking a code block: an HTML comment on the line right before the block
(a fenced block, or one indented by four blanks), invisible on the page:

    <!-- readme: run -->              run the block in bash; it must end with 0
    <!-- readme: run until TEXT -->   the block serves until stopped: it passes
                                      once its output holds TEXT, and is stopped
    <!-- readme: skip REASON -->      not run, e.g. "skip needs an IEEE 1394
                                      scanner"; the reason is printed

Every block that is a command must carry one of these: an indented block, or
a fenced block without a language or with sh, bash, shell or console. Fenced
blocks in another language (ini, cmake, python, c) are not commands and need
no marker. Paths build/main/... in any command block, run or not, must exist
after run.sh; another build/<dir>/ only in a block that makes it (-B build/<dir>).

"Only run.sh has run": the tracked files of the source tree are copied into a
scratch directory whose build/main holds links to the entries of the build tree
given (the tree run.sh makes, or the normal CI build, which holds everything
run.sh builds). HOME lies in the scratch directory; temporary files go where
they would for the user (a bus socket's path must stay short). The blocks run in
order in that one tree (files persist from block to block, shell variables do
not), each as `bash -e -o pipefail` in a process group of its own, which is
killed when the block ends or its time (--timeout seconds) is up.

Usage: check_readme.py [--source DIR] [--build DIR] [--timeout S] [--keep DIR] [README]
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

COMMAND_LANGUAGES = {"", "sh", "bash", "shell", "console"}
MARKER = re.compile(r"^<!--\s*readme:\s*(run|skip)\b\s*(.*?)\s*-->\s*$")
FENCE = re.compile(r"^(```+|~~~+)\s*([\w+-]*)")
BUILD_PATH = re.compile(r"(?<![\w./-])build/([\w.+-]+)((?:/[\w.+-]+)*)")


class Block:
    def __init__(self, line, language, text, marker):
        self.line = line  # 1-based line of the block's first line of code
        self.language = language
        self.text = text
        self.marker = marker  # (kind, argument) or None

    @property
    def is_command(self):
        return self.language in COMMAND_LANGUAGES


def parse_blocks(markdown):
    """The code blocks of a Markdown text, each with the marker before it."""
    lines = markdown.split("\n")
    blocks = []
    previous = ""  # the last line before the current one that is not blank
    n = 0
    while n < len(lines):
        line = lines[n]
        fence = FENCE.match(line)
        if fence:
            start = n + 1
            n += 1
            while n < len(lines) and not lines[n].startswith(fence.group(1)):
                n += 1
            blocks.append(Block(start + 1, fence.group(2).lower(), "\n".join(lines[start:n]) + "\n",
                                marker_of(previous)))
            previous = line
            n += 1
            continue
        # An indented block follows a blank line or a marker and holds the
        # lines indented by four blanks (blank lines inside it included);
        # indented text under a list item is not code.
        if line.startswith("    ") and line.strip() and \
                (n == 0 or not lines[n - 1].strip() or marker_of(lines[n - 1])) and \
                not re.match(r"^\s*([-*+]|\d+\.)\s", previous):
            start = n
            while n < len(lines) and (lines[n].startswith("    ") or not lines[n].strip()):
                n += 1
            while not lines[n - 1].strip():
                n -= 1
            blocks.append(Block(start + 1, "", "\n".join(text[4:] for text in lines[start:n]) + "\n",
                                marker_of(previous)))
            previous = lines[n - 1]
            continue
        if line.strip():
            previous = line
        n += 1
    return blocks


def marker_of(line):
    match = MARKER.match(line.strip())
    return (match.group(1), match.group(2)) if match else None


def static_faults(blocks, build):
    """Faults found without running anything: command blocks without a
    marker, and build paths a machine where only run.sh ran does not have."""
    faults = []
    for block in blocks:
        if not block.is_command:
            continue
        if block.marker is None:
            faults.append("line %d: a command block without a marker: put <!-- readme: run --> or "
                          "<!-- readme: skip REASON --> on the line before it" % block.line)
            continue
        made = set(re.findall(r"-B\s+\"?build/([\w.+-]+)", block.text))
        for directory, rest in BUILD_PATH.findall(block.text):
            if directory == "main":
                if rest and not os.path.lexists(os.path.join(build, rest.lstrip("/"))) and \
                        block.marker[0] == "skip":
                    faults.append("line %d: build/main%s does not exist after scripts/run.sh" % (block.line, rest))
            elif directory not in made:
                faults.append("line %d: build/%s%s: scripts/run.sh makes build/main only" %
                              (block.line, directory, rest))
    return faults


def source_files(source):
    """The files of the source tree: those git tracks, else all but build
    trees and the git directory."""
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True)
    if listed.returncode == 0:
        return [name for name in listed.stdout.decode().split("\0") if name]
    names = []
    for directory, subdirectories, files in os.walk(source):
        relative = os.path.relpath(directory, source)
        if relative == ".":
            subdirectories[:] = [d for d in subdirectories if d not in (".git", "build")]
        names += [os.path.normpath(os.path.join(relative, name)) for name in files]
    return names


def make_scratch(source, build, scratch):
    """A copy of the source tree's tracked files with build/main linking to
    the entries of the build tree."""
    tree = os.path.join(scratch, "tree")
    for name in source_files(source):
        origin = os.path.join(source, name)
        if not os.path.lexists(origin):
            continue  # deleted in the work tree, not yet committed
        target = os.path.join(tree, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(origin, target, follow_symlinks=False)
    main = os.path.join(tree, "build", "main")
    os.makedirs(main)
    for entry in os.listdir(build):
        os.symlink(os.path.join(build, entry), os.path.join(main, entry))
    os.makedirs(os.path.join(scratch, "home"))
    return tree


def stop_group(process):
    """Ends the block's shell and everything it started (background jobs
    may outlive the shell)."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        end = time.monotonic() + 5
        while time.monotonic() < end:
            process.poll()
            try:
                os.killpg(process.pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.05)


def run_block(block, tree, environment, timeout, log_path):
    """Runs one block; returns None when it passed, else what went wrong."""
    kind, argument = block.marker
    until = argument if kind == "run" and argument.startswith("until ") else None
    if until is not None:
        until = until[len("until "):].strip().strip('"')
    with open(log_path, "wb") as log:
        process = subprocess.Popen(["bash", "-e", "-o", "pipefail", "-c", block.text], cwd=tree, env=environment,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
    deadline = time.monotonic() + timeout
    fault = None
    try:
        while True:
            if until is not None and until.encode() in read(log_path):
                break
            code = process.poll()
            if code is not None:
                if until is not None:
                    fault = "ended with %d before its output held %r" % (code, until)
                elif code != 0:
                    fault = "ended with %d" % code
                break
            if time.monotonic() > deadline:
                fault = "still running after %g s, stopped" % timeout
                break
            time.sleep(0.1)
    finally:
        stop_group(process)
    return fault


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main(argv=None):
    source_default = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("readme", nargs="?", help="Markdown file (default README.md of the source tree)")
    parser.add_argument("--source", default=source_default, help="source tree (a git checkout)")
    parser.add_argument("--build", help="the build tree run.sh makes (default build/main of the source tree)")
    parser.add_argument("--timeout", type=float, default=300, help="seconds each block may run (default 300)")
    parser.add_argument("--keep", help="make the scratch tree in this new directory and keep it")
    arguments = parser.parse_args(argv)
    source = os.path.abspath(arguments.source)
    build = os.path.abspath(arguments.build or os.path.join(source, "build", "main"))
    readme = arguments.readme or os.path.join(source, "README.md")
    if not os.path.isdir(build):
        parser.error("no build tree %s: run bash scripts/run.sh first" % build)
    with open(readme, encoding="utf-8") as f:
        blocks = parse_blocks(f.read())

    faults = static_faults(blocks, build)
    for fault in faults:
        print("FAIL %s" % fault)
    if faults:
        return 1

    if arguments.keep:
        os.makedirs(arguments.keep)
        scratch = os.path.abspath(arguments.keep)
    else:
        scratch = tempfile.mkdtemp(prefix="readme-check-")
    try:
        tree = make_scratch(source, build, scratch)
        environment = {key: value for key, value in os.environ.items()
                       if not key.startswith(("VKS_", "PKG_CONFIG", "LD_LIBRARY_PATH", "PYTHONPATH"))}
        environment["HOME"] = os.path.join(scratch, "home")
        failed = 0
        for block in blocks:
            if not block.is_command:
                continue
            first = block.text.strip().split("\n")[0]
            kind, argument = block.marker
            if kind == "skip":
                print("not run  line %d: %s (%s)" % (block.line, first, argument or "no reason given"))
                continue
            log_path = os.path.join(scratch, "block-%d.log" % block.line)
            fault = run_block(block, tree, environment, arguments.timeout, log_path)
            if fault is None:
                print("ok       line %d: %s" % (block.line, first))
            else:
                failed += 1
                print("FAIL     line %d: %s: %s" % (block.line, first, fault))
                sys.stdout.write(read(log_path).decode(errors="replace")[-4000:])
        return 1 if failed else 0
    finally:
        if not arguments.keep:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
