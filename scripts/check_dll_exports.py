#!/usr/bin/env python3
"""Checks the export table of VKS.dll against the export list of libVKS.so.

Usage: check_dll_exports.py OBJDUMP VKS.dll EXPECTED.txt [--stdcall FUNCTION]

EXPECTED.txt holds one exported name a line. With --stdcall the DLL is 32-bit:
FUNCTION (an s_ export) must end with `ret $N`, N > 0, so that it removes its
own arguments, and its c_ twin with a plain `ret`.
"""
import re
import subprocess
import sys


def exported_names(objdump, dll):
    text = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) != 2:
        sys.exit(f"{dll}: no export name table")
    names = []
    for line in table[1].splitlines()[1:]:
        match = re.match(r"\s*\[\s*\d+\]\s+(\S+)$", line)
        if not match:
            break
        names.append(match.group(1))
    return names


def returns(objdump, dll, symbol):
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", f"--disassemble={symbol}", dll], check=True,
                          capture_output=True, text=True).stdout
    return re.findall(r"\sret\s*(\$0x[0-9a-f]+)?\s*$", text, re.MULTILINE)


def main():
    args = sys.argv[1:]
    stdcall = None
    if "--stdcall" in args:
        position = args.index("--stdcall")
        stdcall = args[position + 1]
        del args[position:position + 2]
    objdump, dll, expected_file = args
    with open(expected_file, encoding="ascii") as expected_text:
        expected = sorted(line.strip() for line in expected_text if line.strip())
    names = exported_names(objdump, dll)
    if sorted(names) != expected:
        missing = sorted(set(expected) - set(names))
        extra = sorted(set(names) - set(expected))
        sys.exit(f"{dll} exports other names than libVKS.so: missing {missing}, extra {extra}, "
                 f"{len(names)} names against {len(expected)}")
    print(f"{dll} exports the {len(names)} names of libVKS.so, undecorated")
    if stdcall is None:
        return
    symbols = subprocess.run([objdump, "-t", dll], check=True, capture_output=True, text=True).stdout
    decorated = re.search(rf"\s(_{stdcall}@(\d+))$", symbols, re.MULTILINE)
    if not decorated or int(decorated.group(2)) == 0:
        sys.exit(f"{dll}: no stdcall function {stdcall}@N with arguments")
    own = returns(objdump, dll, decorated.group(1))
    expected_pop = f"${hex(int(decorated.group(2)))}"
    if not own or any(pop != expected_pop for pop in own):
        sys.exit(f"{dll}: {decorated.group(1)} returns with {own}, not ret {expected_pop}")
    twin = "c_" + stdcall[2:]
    theirs = returns(objdump, dll, "_" + twin)
    if not theirs or any(theirs):
        sys.exit(f"{dll}: {twin} returns with {theirs}, not a plain ret")
    print(f"{dll}: {stdcall} removes its {decorated.group(2)} bytes of arguments (stdcall), {twin} leaves them (cdecl)")


if __name__ == "__main__":
    main()
