#!/usr/bin/env python3
"""Checks the include layers of the tree.

The layers of the library are the DEPENDS lists of vks_library_folder() in
library/CMakeLists.txt: a folder may include its own headers and those of
every folder it reaches through them. Operating-system headers belong in
library/platform/ only; the programs (simulator, tools, examples, Benchgrab's
platform_*.cpp) and the test trees may use them. Benchgrab may include of the
library only what BENCHGRAB_MAY_INCLUDE names. The simulator stays an
independent peer and includes nothing of the library.

Usage: check_layers.py [ROOT]. Prints one line per violation and exits 1 when
there is any, 0 otherwise.
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
FOLDER_CALL = re.compile(r"vks_library_folder\(\s*(\w+)([^)]*)\)")

# The headers of ISO C; the C++ standard headers have no suffix.
C_STANDARD_HEADERS = {
    "assert.h", "complex.h", "ctype.h", "errno.h", "fenv.h", "float.h", "inttypes.h", "iso646.h",
    "limits.h", "locale.h", "math.h", "setjmp.h", "signal.h", "stdalign.h", "stdarg.h",
    "stdatomic.h", "stdbool.h", "stddef.h", "stdint.h", "stdio.h", "stdlib.h", "stdnoreturn.h",
    "string.h", "tgmath.h", "threads.h", "time.h", "uchar.h", "wchar.h", "wctype.h",
}
PUBLIC_HEADERS = {"VKS.h", "VKS_legacy.h"}
BENCHGRAB_MAY_INCLUDE = {"base", "platform"}
# Trees whose files are programs or tests: operating-system headers are theirs
# to use, and the test trees may reach into any folder of the library.
PROGRAM_TREES = ("simulator/", "tools/", "examples/", "tests/", "bench/", "fuzz/")


def read_layers(root):
    """The folders of the library and, for each, the folders it may include."""
    with open(os.path.join(root, "library", "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    direct = {}
    for name, rest in FOLDER_CALL.findall(text):
        deps = re.findall(r"VKS_(\w+)", rest)
        direct[name] = {d for d in deps if d != "base"}
    direct.setdefault("base", set())
    reach = {}
    for folder in direct:
        seen, todo = {folder, "base"}, [folder]
        while todo:
            for dep in direct.get(todo.pop(), ()):
                if dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        reach[folder] = seen
    reach["base"] = {"base"}
    return reach


def is_os_header(name):
    if "/" not in name and "." not in name:
        return False  # a C++ standard header
    return name not in C_STANDARD_HEADERS


def sources(root, top):
    for directory, _, files in os.walk(os.path.join(root, top)):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(directory, name)
                yield os.path.relpath(path, root).replace(os.sep, "/"), path


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1), match.group(2)


def check(root):
    reach = read_layers(root)
    problems = []
    for relative, path in sources(root, "library"):
        parts = relative.split("/")
        folder = parts[1] if len(parts) > 2 else None
        for number, kind, name in includes(path):
            where = f"{relative}:{number}: "
            if kind == "<":
                if is_os_header(name) and folder != "platform":
                    problems.append(where + f"operating-system header <{name}> outside library/platform/")
                continue
            if name in PUBLIC_HEADERS:
                continue
            target = name.split("/")[0] if "/" in name else folder
            if folder is None or target not in reach:
                problems.append(where + f'"{name}" is not a header of a library folder')
            elif target not in reach[folder]:
                problems.append(where + f'{folder}/ may not include "{name}" (it reaches {", ".join(sorted(reach[folder]))})')
    for relative, path in sources(root, "benchgrab"):
        program_seam = os.path.basename(relative).startswith("platform_")
        for number, kind, name in includes(path):
            where = f"{relative}:{number}: "
            if kind == "<" and is_os_header(name) and not program_seam:
                problems.append(where + f"operating-system header <{name}> outside Benchgrab's platform_*.cpp")
            if kind == '"' and "/" in name and name.split("/")[0] not in BENCHGRAB_MAY_INCLUDE:
                problems.append(where + f'Benchgrab may not include the library\'s "{name}"')
    for relative, path in sources(root, "simulator"):
        for number, kind, name in includes(path):
            if kind == '"' and "/" in name:
                problems.append(f'{relative}:{number}: the simulator may not include the library\'s "{name}"')
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(root)
    for line in problems:
        print(line)
    print(f"layer check: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
