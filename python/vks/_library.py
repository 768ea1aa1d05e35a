"""Loads libVKS.so once and declares the argument and result types of the
calls the package makes (the cdecl family c_ and the VKS_ extensions)."""

import ctypes
import ctypes.util
import os
import threading

DeviceHandle = ctypes.c_void_p
c_uint_p = ctypes.POINTER(ctypes.c_uint)
c_int_p = ctypes.POINTER(ctypes.c_int)
c_ushort_p = ctypes.POINTER(ctypes.c_ushort)
c_double_p = ctypes.POINTER(ctypes.c_double)
c_ubyte_p = ctypes.POINTER(ctypes.c_ubyte)


class PartialProfile(ctypes.Structure):
    _fields_ = [("StartPoint", ctypes.c_uint), ("StartPointData", ctypes.c_uint),
                ("PointCount", ctypes.c_uint), ("PointDataWidth", ctypes.c_uint)]


class StreamStatistics(ctypes.Structure):
    _fields_ = [("ProfilesReceived", ctypes.c_uint64), ("ProfilesLostOnBus", ctypes.c_uint64),
                ("ProfilesDroppedByRecorder", ctypes.c_uint64), ("BytesWritten", ctypes.c_uint64),
                ("WriteFailures", ctypes.c_uint32)]


class Message(ctypes.Structure):
    _fields_ = [("Msg", ctypes.c_uint), ("WParam", ctypes.c_size_t), ("LParam", ctypes.c_ssize_t)]


MessageWindow = ctypes.c_void_p

# void (*)(const unsigned char *pData, unsigned int nSize, void *pUserData)
ProfileCallbackCdecl = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p)

_PROTOTYPES = {
    "c_CreateVKSFirewire": (DeviceHandle, []),
    "c_CreateVKSSerial": (DeviceHandle, []),
    "c_DelDevice": (ctypes.c_int, [DeviceHandle]),
    "c_Connect": (ctypes.c_int, [DeviceHandle]),
    "c_Disconnect": (ctypes.c_int, [DeviceHandle]),
    "c_GetDeviceInterfaces": (ctypes.c_int, [DeviceHandle, c_uint_p, ctypes.c_int]),
    "c_SetDeviceInterface": (ctypes.c_int, [DeviceHandle, ctypes.c_uint, ctypes.c_int]),
    "c_GetDeviceName": (ctypes.c_int, [DeviceHandle, ctypes.c_char_p, ctypes.c_uint,
                                       ctypes.c_char_p, ctypes.c_uint]),
    "c_GetVKSVersions": (ctypes.c_int, [DeviceHandle, c_int_p, c_int_p, c_int_p]),
    "c_GetResolution": (ctypes.c_int, [DeviceHandle, c_uint_p]),
    "c_SetResolution": (ctypes.c_int, [DeviceHandle, ctypes.c_uint]),
    "c_GetResolutions": (ctypes.c_int, [DeviceHandle, c_uint_p, ctypes.c_uint]),
    "c_GetPacketSize": (ctypes.c_int, [DeviceHandle, c_uint_p]),
    "c_SetPacketSize": (ctypes.c_int, [DeviceHandle, ctypes.c_uint]),
    "c_GetBufferCount": (ctypes.c_int, [DeviceHandle, c_int_p]),
    "c_SetBufferCount": (ctypes.c_int, [DeviceHandle, ctypes.c_int]),
    "c_GetProfileConfig": (ctypes.c_int, [DeviceHandle, c_int_p]),
    "c_SetProfileConfig": (ctypes.c_int, [DeviceHandle, ctypes.c_int]),
    "c_GetMainReflection": (ctypes.c_int, [DeviceHandle, c_uint_p]),
    "c_SetMainReflection": (ctypes.c_int, [DeviceHandle, ctypes.c_uint]),
    "c_GetFeature": (ctypes.c_int, [DeviceHandle, ctypes.c_uint, c_uint_p]),
    "c_SetFeature": (ctypes.c_int, [DeviceHandle, ctypes.c_uint, ctypes.c_uint]),
    "c_GetPartialProfile": (ctypes.c_int, [DeviceHandle, ctypes.POINTER(PartialProfile)]),
    "c_SetPartialProfile": (ctypes.c_int, [DeviceHandle, ctypes.POINTER(PartialProfile)]),
    "c_GetProfileContainerSize": (ctypes.c_int, [DeviceHandle, c_uint_p, c_uint_p]),
    "c_SetProfileContainerSize": (ctypes.c_int, [DeviceHandle, ctypes.c_uint, ctypes.c_uint]),
    "c_IsTransferingProfiles": (ctypes.c_int, [DeviceHandle]),
    "c_TransferProfiles": (ctypes.c_int, [DeviceHandle, ctypes.c_int, ctypes.c_int]),
    "c_GetActualProfile": (ctypes.c_int, [DeviceHandle, ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                          c_uint_p]),
    "c_RegisterCallback": (ctypes.c_int, [DeviceHandle, ctypes.c_int, ProfileCallbackCdecl,
                                          ctypes.c_void_p]),
    "c_GetMaxFileSize": (ctypes.c_int, [DeviceHandle, c_int_p]),
    "c_SetMaxFileSize": (ctypes.c_int, [DeviceHandle, ctypes.c_int]),
    "c_SaveProfiles": (ctypes.c_int, [DeviceHandle, ctypes.c_char_p, ctypes.c_int]),
    "c_LoadProfiles": (ctypes.c_int, [DeviceHandle, ctypes.c_char_p, ctypes.POINTER(PartialProfile),
                                      c_int_p, c_int_p, c_uint_p]),
    "c_LoadProfilesGetPos": (ctypes.c_int, [DeviceHandle, c_uint_p, c_uint_p]),
    "c_LoadProfilesSetPos": (ctypes.c_int, [DeviceHandle, ctypes.c_uint]),
    "c_ConvertProfile2Values": (ctypes.c_int, [DeviceHandle, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                               ctypes.c_int, ctypes.c_uint, ctypes.c_int, c_ushort_p,
                                               c_ushort_p, c_ushort_p, c_double_p, c_double_p,
                                               c_uint_p, c_uint_p]),
    "c_ConvertPartProfile2Values": (ctypes.c_int, [DeviceHandle, ctypes.c_void_p,
                                                   ctypes.POINTER(PartialProfile), ctypes.c_int,
                                                   ctypes.c_uint, ctypes.c_int, c_ushort_p, c_ushort_p,
                                                   c_ushort_p, c_double_p, c_double_p, c_uint_p,
                                                   c_uint_p]),
    "c_TranslateErrorValue": (ctypes.c_int, [DeviceHandle, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]),
    "VKS_GetStreamStatistics": (ctypes.c_int, [DeviceHandle, ctypes.POINTER(StreamStatistics)]),
    "VKS_GetScannerType": (ctypes.c_int, [DeviceHandle, c_int_p]),
    "c_RegisterErrorMsg": (ctypes.c_int, [DeviceHandle, ctypes.c_uint, MessageWindow, ctypes.c_size_t]),
    "VKS_CreateMessageWindow": (MessageWindow, []),
    "VKS_DeleteMessageWindow": (None, [MessageWindow]),
    "VKS_GetMessage": (ctypes.c_int, [MessageWindow, ctypes.POINTER(Message), ctypes.c_uint]),
    "c_Timestamp2TimeAndCount": (ctypes.c_int, [ctypes.c_void_p, c_double_p, c_double_p, c_uint_p]),
    "c_Timestamp2CmmTriggerAndInCounter": (ctypes.c_int, [ctypes.c_void_p, c_uint_p, c_uint_p, c_uint_p,
                                                          c_uint_p]),
}

# The major version of the library's interface that this package speaks.
_SOVERSION = 1

_lock = threading.Lock()
_library = None


class LibraryNotFound(OSError):
    """libVKS.so is neither installed next to the package nor named by VKS_LIBRARY."""


def _installed_path():
    """The library of an installed package: its path relative to the package
    is written at install time into _location.py."""
    try:
        from . import _location
    except ImportError:
        return None
    path = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), _location.LIBRARY))
    return path if os.path.exists(path) else None


def _loader_path():
    """The library as the dynamic loader finds it (an installed libVKS.so in
    the loader's directories or LD_LIBRARY_PATH): a package installed on its
    own (pip) uses the library installed on the system."""
    name = ctypes.util.find_library("VKS")
    if name:
        return name
    for directory in os.environ.get("LD_LIBRARY_PATH", "").split(os.pathsep):
        if not directory:
            continue
        for candidate in ("libVKS.so.%d" % _SOVERSION, "libVKS.so"):
            path = os.path.join(directory, candidate)
            if os.path.isfile(path):
                return path
    return None


def library_path() -> str:
    """Where libVKS.so is taken from: next to the package installed with the
    library (cmake --install), else the file VKS_LIBRARY names, else the
    library the dynamic loader finds."""
    path = _installed_path()
    if path is not None:
        return path
    path = os.environ.get("VKS_LIBRARY", "")
    if path:
        return path
    path = _loader_path()
    if path is not None:
        return path
    raise LibraryNotFound("libVKS.so not found: the package is not installed next to it, VKS_LIBRARY is "
                          "not set and the dynamic loader does not find it")


def library():
    """The loaded library with its prototypes declared; loaded on first use."""
    global _library
    with _lock:
        if _library is None:
            path = library_path()
            try:
                handle = ctypes.CDLL(path)
            except OSError as error:
                raise LibraryNotFound("cannot load %s: %s" % (path, error)) from error
            for name, (restype, argtypes) in _PROTOTYPES.items():
                function = getattr(handle, name)
                function.restype = restype
                function.argtypes = argtypes
            _library = handle
        return _library
