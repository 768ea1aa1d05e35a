"""Loads libVKS.so once and declares the argument and result types of the
calls the package makes (the cdecl family c_ and the VKS_ extensions)."""

import ctypes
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
}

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


def library_path():
    """Where libVKS.so is taken from: next to the installed package, else the
    file VKS_LIBRARY names."""
    path = _installed_path()
    if path is not None:
        return path
    path = os.environ.get("VKS_LIBRARY", "")
    if path:
        return path
    raise LibraryNotFound("libVKS.so not found: the package is not installed next to it and "
                          "VKS_LIBRARY is not set")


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
