#!/usr/bin/env python3
"""Checks the export table of VKS.dll against the export list of libVKS.so.

Usage: check_dll_exports.py OBJDUMP VKS.dll EXPECTED.txt [--conventions INCLUDE_DIR]

EXPECTED.txt holds one exported name a line. With --conventions the DLL is
32-bit and every export is checked for the calling convention its header
declaration gives: a caller file that takes the address of each export is
compiled against INCLUDE_DIR (VKS.h, VKS_legacy.h) with the cross compiler
next to OBJDUMP; its undefined symbols name each function as the compiler
calls it, `_name@N` for stdcall (the callee removes N bytes of arguments) and
`_name` for cdecl (the caller does). In the DLL's disassembly, the body of
each export (from its address to the next symbol, plus its `.cold` part) must
then return with `ret $N` only, or with a plain `ret` only. A jump out of the
body to the start of another function is a tail call: that function's
returns count as the body's own. An indirect tail call (`jmp *%eax`) is taken
as removing what the body's own returns remove: the compiler makes a call a
tail call only when its target removes the same bytes. A body whose returns
cannot be found this way (a jump into the middle of another function, no
return but indirect jumps, no return at all) fails the check, as does any
mismatch. The same caller file
asserts that the callback pointer types have the conventions the interface
promises.
"""
import os
import re
import subprocess
import sys
import tempfile

# Callback pointer types and the convention each must have on 32-bit Windows.
CALLBACK_TYPES = (
    ("ProfileCallback", "stdcall", "const unsigned char *, unsigned int"),
    ("ProfileCallbackStdcall", "stdcall", "const unsigned char *, unsigned int, void *"),
    ("ProfileCallbackCdecl", "cdecl", "const unsigned char *, unsigned int, void *"),
)


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def exported_names(objdump, dll):
    """The export names of DLL with their addresses, as {name: address}."""
    text = run([objdump, "-p", dll])
    base = re.search(r"^ImageBase\s+([0-9a-fA-F]+)$", text, re.MULTILINE)
    addresses = dict((int(ordinal), int(rva, 16)) for ordinal, rva in
                     re.findall(r"^\s*\[\s*(\d+)\]\s+\+base\[\s*\d+\]\s+([0-9a-fA-F]+)\s+Export RVA$", text,
                                re.MULTILINE))
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) != 2 or not base:
        sys.exit(f"{dll}: no export name table")
    names = {}
    for line in table[1].splitlines()[1:]:
        match = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)$", line)
        if not match:
            break
        rva = addresses.get(int(match.group(1)))
        names[match.group(2)] = None if rva is None else int(base.group(1), 16) + rva
    return names


def caller_source(names):
    lines = ['#include "VKS.h"', '#include "VKS_legacy.h"', ""]
    for typename, convention, parameters in CALLBACK_TYPES:
        lines.append(f"_Static_assert(__builtin_types_compatible_p({typename}, "
                     f"void(__attribute__(({convention})) *)({parameters})), \"{typename} is not {convention}\");")
    lines += ["", "void *const g_apExports[] = {"]
    lines += [f"  (void *)&{name}," for name in names]
    lines += ["};", ""]
    return "\n".join(lines)


def header_conventions(tools, include_dir, names):
    """{name: bytes the callee removes (None for cdecl)} as the headers declare each export."""
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "callers.c")
        with open(source, "w", encoding="ascii") as out:
            out.write(caller_source(names))
        compiled = subprocess.run([tools + "gcc", "-std=c11", "-Wall", "-Werror", "-c", "-I", include_dir, source,
                                   "-o", os.path.join(work, "callers.o")], capture_output=True, text=True)
        if compiled.returncode != 0:
            sys.exit(f"the exports do not compile as declared in {include_dir}:\n{compiled.stderr}")
        undefined = run([tools + "nm", "-u", os.path.join(work, "callers.o")]).split()
    declared = {}
    for symbol in undefined:
        match = re.fullmatch(r"(?:__imp_)?_([A-Za-z_][A-Za-z0-9_]*?)(?:@(\d+))?", symbol)
        if match and match.group(1) in names:
            declared[match.group(1)] = None if match.group(2) is None else int(match.group(2))
    missing = sorted(set(names) - set(declared))
    if missing:
        sys.exit(f"the caller file does not reference {missing} as _name or _name@N")
    return declared


class Disassembly:
    """The functions of a DLL's disassembly: where each starts and ends and how it returns."""

    def __init__(self, objdump, dll):
        self.m_starts = {}  # address -> symbol
        self.m_instructions = []  # (address, text)
        for line in run([objdump, "-d", "--no-show-raw-insn", dll]).splitlines():
            label = re.match(r"^([0-9a-f]+) <(.+)>:$", line)
            if label:
                self.m_starts[int(label.group(1), 16)] = label.group(2)
                continue
            instruction = re.match(r"^\s*([0-9a-f]+):\s+(.*\S)\s*$", line)
            if instruction:
                self.m_instructions.append((int(instruction.group(1), 16), instruction.group(2)))
        self.m_ordered = sorted(self.m_starts)
        self.m_cold = {symbol: address for address, symbol in self.m_starts.items() if symbol.endswith(".cold")}
        self.m_index = {address: position for position, (address, _) in enumerate(self.m_instructions)}
        self.m_answers = {}

    def _range(self, start):
        position = self.m_ordered.index(start)
        end = self.m_ordered[position + 1] if position + 1 < len(self.m_ordered) else float("inf")
        return start, end

    def Returns(self, start, visiting=()):
        """(set of bytes popped by the returns of the function at START, None) or (None, why not)."""
        if start in self.m_answers:
            return self.m_answers[start]
        symbol = self.m_starts.get(start)
        if symbol is None:
            return None, f"{start:#x} is not the start of a function"
        if start in visiting:
            return set(), None  # a cycle of tail calls adds no return of its own
        ranges = [self._range(start)]
        if symbol + ".cold" in self.m_cold:
            ranges.append(self._range(self.m_cold[symbol + ".cold"]))
        pops = set()
        indirect = []
        for low, high in ranges:
            position = self.m_index.get(low)
            while position is not None and position < len(self.m_instructions):
                address, text = self.m_instructions[position]
                if address >= high:
                    break
                position += 1
                ret = re.fullmatch(r"(?:rep[z]?\s+)?ret[l]?(?:\s+\$(0x[0-9a-f]+))?", text)
                if ret:
                    pops.add(int(ret.group(1), 16) if ret.group(1) else 0)
                    continue
                jump = re.fullmatch(r"(j[a-z]+)\s+(\*?)(\S+)(?:\s+<.*>)?", text)
                if not jump:
                    continue
                if jump.group(2):
                    if not re.search(r"\(,%e[a-z]{2},4\)$", jump.group(3)):
                        indirect.append(text)  # not a switch through a table of the function's own addresses
                    continue
                target = int(jump.group(3), 16)
                if any(first <= target < beyond for first, beyond in ranges):
                    continue
                callee, why = self.Returns(target, visiting + (start,))
                if callee is None:
                    return self._remember(start, visiting, (None, f"{symbol} jumps to {target:#x}: {why}"))
                pops |= callee
        if not pops:
            why = f"it leaves only by the indirect jumps {indirect}" if indirect else "it has no return"
            return self._remember(start, visiting, (None, f"{symbol}: {why}"))
        return self._remember(start, visiting, (pops, None))

    def _remember(self, start, visiting, answer):
        if not visiting:  # inside a cycle of tail calls the answer is not whole yet
            self.m_answers[start] = answer
        return answer


def check_conventions(objdump, dll, exports, include_dir):
    tools = objdump[:-len("objdump")]
    declared = header_conventions(tools, include_dir, sorted(exports))
    disassembly = Disassembly(objdump, dll)
    faults = []
    counts = {"stdcall": 0, "cdecl": 0}
    for name in sorted(exports):
        cleanup = declared[name]
        expected = cleanup or 0
        said = f"stdcall, removing {cleanup} bytes" if cleanup is not None else "cdecl"
        counts["stdcall" if cleanup is not None else "cdecl"] += 1
        address = exports[name]
        pops, why = (None, "no address in the export table") if address is None else disassembly.Returns(address)
        if pops is None:
            faults.append(f"{name}: declared {said}, but its returns cannot be checked: {why}")
        elif pops != {expected}:
            found = ", ".join("plain ret" if pop == 0 else f"ret ${pop:#x}" for pop in sorted(pops))
            faults.append(f"{name}: declared {said} ({'ret $' + hex(expected) if expected else 'plain ret'}), "
                          f"but the DLL's function returns with {found}")
    if faults:
        sys.exit(f"{dll}: {len(faults)} exports do not match the calling convention of their declaration:\n  " +
                 "\n  ".join(faults))
    print(f"{dll}: all {len(exports)} exports return as declared in {include_dir} "
          f"({counts['stdcall']} stdcall, {counts['cdecl']} cdecl); the callback types have their conventions")


def main():
    args = sys.argv[1:]
    include_dir = None
    if "--conventions" in args:
        position = args.index("--conventions")
        include_dir = args[position + 1]
        del args[position:position + 2]
    objdump, dll, expected_file = args
    with open(expected_file, encoding="ascii") as expected_text:
        expected = sorted(line.strip() for line in expected_text if line.strip())
    exports = exported_names(objdump, dll)
    names = list(exports)
    if sorted(names) != expected:
        missing = sorted(set(expected) - set(names))
        extra = sorted(set(names) - set(expected))
        sys.exit(f"{dll} exports other names than libVKS.so: missing {missing}, extra {extra}, "
                 f"{len(names)} names against {len(expected)}")
    print(f"{dll} exports the {len(names)} names of libVKS.so, undecorated")
    if include_dir is not None:
        check_conventions(objdump, dll, exports, include_dir)


if __name__ == "__main__":
    main()
