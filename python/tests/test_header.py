"""The package's copies of include/VKS.h: every constant of vks.constants has
the header's value, and every ctypes prototype, callback type and structure
of vks._library declares what the header declares (argument count, and per
argument and result: integer width and signedness, double, char *, typed or
untyped pointer, structure layout, callback type)."""

import ctypes
import os
import re

from vks import _library, constants

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "include", "VKS.h")

# Constants the package defines for itself: the header describes them in its
# text but has no #define for them.
PACKAGE_CONSTANTS = {"TIMESTAMP_BLOCK_SIZE"}

POINTER_SIZE = ctypes.sizeof(ctypes.c_void_p)
# C integer types: (size, signed).
C_INTEGERS = {
    "char": (1, True), "signed char": (1, True), "unsigned char": (1, False),
    "short": (2, True), "unsigned short": (2, False),
    "int": (ctypes.sizeof(ctypes.c_int), True), "unsigned int": (ctypes.sizeof(ctypes.c_uint), False),
    "int8_t": (1, True), "uint8_t": (1, False), "int16_t": (2, True), "uint16_t": (2, False),
    "int32_t": (4, True), "uint32_t": (4, False), "int64_t": (8, True), "uint64_t": (8, False),
    "intptr_t": (POINTER_SIZE, True), "uintptr_t": (POINTER_SIZE, False),
}
BYTE = ("int", 1, False)
UNTYPED_POINTER = ("pointer", None)


def strip_comments(text):
    return re.sub(r"//[^\n]*", " ", re.sub(r"/\*.*?\*/", " ", text, flags=re.S))


class Header:
    """What VKS.h declares, in the terms of kind() below."""

    def __init__(self, path):
        with open(path, encoding="utf-8") as file:
            text = strip_comments(file.read())
        self.constants = {}
        for name, value in re.findall(r"^\s*#define\s+([A-Z][A-Z0-9_]*)\s+(-?(?:0[xX][0-9A-Fa-f]+|\d+))[uUlL]*\s*$",
                                      text, flags=re.M):
            self.constants[name] = int(value, 0)
        # Short names that stand for their VKS_ names: #define PROFILE VKS_PROFILE.
        for name, other in re.findall(r"^\s*#define\s+([A-Z][A-Z0-9_]*)\s+([A-Z][A-Z0-9_]*)\s*$", text, flags=re.M):
            if other in self.constants:
                self.constants[name] = self.constants[other]
        for body in re.findall(r"\benum\s*\w*\s*\{([^}]*)\}", text):
            # The caller's view without VKS_NO_SHORT_NAMES: every entry counts.
            body = re.sub(r"^\s*#.*$", "", body, flags=re.M)
            value = -1
            for entry in filter(None, (e.strip() for e in body.split(","))):
                name, _, given = (part.strip() for part in entry.partition("="))
                value = (self.constants[given] if given in self.constants else int(given, 0)) if given else value + 1
                self.constants[name] = value

        # typedef void *DeviceHandle; typedef struct VKSMessageWindow *VKSWindow;
        self.opaque = set(re.findall(r"\btypedef\s+(?:struct\s+)?\w+\s*\*\s*(\w+)\s*;", text))
        self.structs = {}
        for tag, body, name in re.findall(r"\btypedef\s+struct\s+(\w+)\s*\{([^}]*)\}\s*(\w+)\s*;", text):
            fields = tuple(self.declaration(field) for field in body.split(";") if field.strip())
            self.structs[tag] = self.structs[name] = ("struct", fields)
        self.callbacks = {}
        for result, name, params in re.findall(
                r"\btypedef\s+([\w\s]+?)\s*\(\s*(?:VKS_STDCALL|VKS_CDECL)?\s*\*\s*(\w+)\s*\)\s*\(([^)]*)\)\s*;", text):
            self.callbacks[name] = ("function", self.kind(result), self.parameters(params))
        self.functions = {}
        for head, params in re.findall(r"\bVKS_API\s+([^;()]+)\(([^)]*)\)\s*;", text):
            words = [word for word in head.replace("*", " * ").split() if word not in ("VKS_STDCALL", "VKS_CDECL")]
            self.functions[words[-1]] = (self.kind(" ".join(words[:-1])), self.parameters(params))

    def declaration(self, text):
        """(name, kind) of "const unsigned int *pValue"."""
        words = text.replace("*", " * ").split()
        return words[-1], self.kind(" ".join(words[:-1]))

    def parameters(self, text):
        if text.strip() in ("", "void"):
            return ()
        return tuple(self.declaration(param)[1] for param in text.split(","))

    def kind(self, text):
        words = [word for word in text.split() if word != "const"]
        stars = words.count("*")
        base = " ".join(word for word in words if word != "*")
        if stars > 1:
            return ("unknown", text)
        if stars == 1:
            if base == "char":
                return ("char*",)
            pointee = self.kind(base)
            return ("pointer", None if pointee == ("void",) else pointee)
        if base in C_INTEGERS:
            return ("int",) + C_INTEGERS[base]
        if base in ("void", "double", "float"):
            return (base,)
        if base in self.opaque:
            return UNTYPED_POINTER
        if base in self.structs:
            return self.structs[base]
        if base in self.callbacks:
            return self.callbacks[base]
        return ("unknown", text)


def python_kind(ctype):
    """The kind of a ctypes type, in the same terms as Header.kind."""
    if ctype is None:
        return ("void",)
    if ctype is ctypes.c_void_p:
        return UNTYPED_POINTER
    if ctype is ctypes.c_char_p:
        return ("char*",)
    if issubclass(ctype, ctypes._Pointer):
        return ("pointer", python_kind(ctype._type_))
    if issubclass(ctype, ctypes.Structure):
        return ("struct", tuple((name, python_kind(field)) for name, field in ctype._fields_))
    if issubclass(ctype, ctypes._CFuncPtr):
        return ("function", python_kind(ctype._restype_), tuple(python_kind(a) for a in ctype._argtypes_))
    code = getattr(ctype, "_type_", "")
    if code in ("b", "B", "h", "H", "i", "I", "l", "L", "q", "Q"):
        return ("int", ctypes.sizeof(ctype), code.islower())
    if code in ("d", "f"):
        return ("double" if code == "d" else "float",)
    return ("unknown", ctype.__name__)


def matches(python, c):
    """c_void_p stands for a pointer to nothing typed: void, an opaque handle
    or a byte buffer; anything else must be the same kind."""
    if python == c:
        return True
    if python == UNTYPED_POINTER:
        return c[0] == "pointer" and c[1] in (None, BYTE)
    if python[0] == c[0] == "function":
        return (matches(python[1], c[1]) and len(python[2]) == len(c[2])
                and all(map(matches, python[2], c[2])))
    return False


def describe(kind):
    """A kind as C-like text, for the messages."""
    if kind[0] == "int":
        return "%sint%d" % ("" if kind[2] else "u", 8 * kind[1])
    if kind == ("char*",):
        return "char *"
    if kind == UNTYPED_POINTER:
        return "void *"
    if kind[0] == "pointer":
        return describe(kind[1]) + " *"
    if kind[0] == "struct":
        return "struct {%s}" % ", ".join("%s %s" % (describe(field), name) for name, field in kind[1])
    if kind[0] == "function":
        return "%s (*)(%s)" % (describe(kind[1]), ", ".join(map(describe, kind[2])))
    return " ".join(map(str, kind))


def header():
    return Header(HEADER)


def test_constants_have_the_values_of_the_header():
    declared = header().constants
    wrong = []
    for name in sorted(vars(constants)):
        value = getattr(constants, name)
        if not name.isupper() or not isinstance(value, int) or name in PACKAGE_CONSTANTS:
            continue
        if name not in declared:
            wrong.append("%s = %d is not in VKS.h" % (name, value))
        elif declared[name] != value:
            wrong.append("%s = %d (%#x), VKS.h has %d (%#x)" % (name, value, value, declared[name], declared[name]))
    assert not wrong, "\n".join(wrong)
    assert not PACKAGE_CONSTANTS & set(declared), "now in VKS.h: take it off PACKAGE_CONSTANTS"


def test_prototypes_declare_what_the_header_declares():
    functions = header().functions
    wrong = []
    for name, (restype, argtypes) in sorted(_library._PROTOTYPES.items()):
        if name not in functions:
            wrong.append("%s is not declared in VKS.h" % name)
            continue
        result, parameters = functions[name]
        if not matches(python_kind(restype), result):
            wrong.append("%s: result %s, VKS.h has %s" % (name, describe(python_kind(restype)), describe(result)))
        if len(argtypes) != len(parameters):
            wrong.append("%s: %d arguments, VKS.h has %d" % (name, len(argtypes), len(parameters)))
            continue
        for index, (argtype, parameter) in enumerate(zip(argtypes, parameters)):
            if not matches(python_kind(argtype), parameter):
                wrong.append("%s: argument %d is %s, VKS.h has %s"
                             % (name, index + 1, describe(python_kind(argtype)), describe(parameter)))
    assert not wrong, "\n".join(wrong)


def test_structures_and_callback_type_match_the_header():
    declared = header()
    pairs = [
        (_library.PartialProfile, declared.structs.get("PartialProfile")),
        (_library.StreamStatistics, declared.structs.get("VKSStreamStatistics")),
        (_library.Message, declared.structs.get("VKSMessage")),
        (_library.ProfileCallbackCdecl, declared.callbacks.get("ProfileCallbackCdecl")),
    ]
    for ctype, c in pairs:
        assert c is not None, "%s has no declaration in VKS.h" % ctype.__name__
        assert matches(python_kind(ctype), c), \
            "%s is %s, VKS.h has %s" % (ctype.__name__, describe(python_kind(ctype)), describe(c))
