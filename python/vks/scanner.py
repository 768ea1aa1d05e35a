"""Scanner: one device handle of the library, as a context manager."""

import ctypes
import os

from . import constants as C
from ._library import PartialProfile, StreamStatistics, library
from .errors import VKSError, check
from .profiles import Window
from .stream import RAW, ProfileStream

_NAME_SIZE = 256
_MAX_INTERFACES = 64
_MAX_RESOLUTIONS = 16


def _feature_property(address, doc):
    def getter(self):
        return self.get_feature(address)

    def setter(self, value):
        self.set_feature(address, value)

    return property(getter, setter, doc=doc)


class Recorder:
    """A running recording of a scanner's transfer; leaving the with-block
    (or stop()) ends it and closes the file."""

    def __init__(self, scanner, path, file_type, own_transfer):
        self._scanner = scanner
        self.path = path
        self.file_type = file_type
        self._own_transfer = own_transfer
        self._running = True

    def stop(self):
        if not self._running:
            return
        self._running = False
        lib = library()
        handle = self._scanner.handle
        result = lib.c_SaveProfiles(handle, None, self.file_type)
        if self._own_transfer:
            lib.c_TransferProfiles(handle, C.CONTINUOUS_TRANSFER, 0)
        self._scanner._recorders.discard(self)
        check(result, "SaveProfiles", handle)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


class Scanner:
    """A scanner behind one device handle (IEEE 1394, or serial with
    serial=True).

    As a context manager it connects on entry (to interface, else the first
    scanner listed) and on exit stops its streams and recordings,
    disconnects and deletes the handle. Settings are properties; every
    failing call raises VKSError."""

    def __init__(self, interface=None, serial=False):
        self._lib = library()
        self.handle = self._lib.c_CreateVKSSerial() if serial else self._lib.c_CreateVKSFirewire()
        if not self.handle:
            raise MemoryError("the library could not create a device handle")
        self.interface = interface
        self._streams = set()
        self._recorders = set()

    # ---- life cycle ----
    def _list(self, name, size):
        """The values a Get...s call writes into an array; its result is their count."""
        values = (ctypes.c_uint * size)()
        count = getattr(self._lib, "c_" + name)(self.handle, values, size)
        if count < 0:
            raise VKSError(count, name, self.handle)
        return list(values[:min(count, size)])

    def interfaces(self):
        """The interfaces of the scanners the library finds."""
        return self._list("GetDeviceInterfaces", _MAX_INTERFACES)

    def connect(self, interface=None):
        """Connects to interface, else to the one given at creation, else to
        the first scanner found."""
        interface = self.interface if interface is None else interface
        if interface is None:
            found = self.interfaces()
            if not found:
                raise VKSError(C.ERROR_CONNECT_NO_DEVICE, "Connect", self.handle)
            interface = found[0]
        check(self._lib.c_SetDeviceInterface(self.handle, interface, 0), "SetDeviceInterface", self.handle)
        check(self._lib.c_Connect(self.handle), "Connect", self.handle)
        self.interface = interface

    def disconnect(self):
        for stream in list(self._streams):
            stream.stop()
        for recorder in list(self._recorders):
            recorder.stop()
        check(self._lib.c_Disconnect(self.handle), "Disconnect", self.handle)

    def close(self):
        """Deletes the handle (disconnecting first when connected)."""
        if not self.handle:
            return
        try:
            for stream in list(self._streams):
                stream.stop()
            for recorder in list(self._recorders):
                recorder.stop()
        finally:
            self._lib.c_Disconnect(self.handle)
            self._lib.c_DelDevice(self.handle)
            self.handle = None

    def __enter__(self):
        try:
            self.connect()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *_):
        self.close()

    # ---- identity ----
    def _names(self):
        device = ctypes.create_string_buffer(_NAME_SIZE)
        vendor = ctypes.create_string_buffer(_NAME_SIZE)
        check(self._lib.c_GetDeviceName(self.handle, device, _NAME_SIZE, vendor, _NAME_SIZE),
              "GetDeviceName", self.handle)
        return device.value.decode("cp1252"), vendor.value.decode("cp1252")

    @property
    def name(self):
        return self._names()[0]

    @property
    def vendor(self):
        return self._names()[1]

    @property
    def versions(self):
        """(DSP, FPGA1, FPGA2) firmware versions."""
        values = [ctypes.c_int() for _ in range(3)]
        check(self._lib.c_GetVKSVersions(self.handle, *[ctypes.byref(v) for v in values]),
              "GetVKSVersions", self.handle)
        return tuple(v.value for v in values)

    @property
    def scanner_type(self):
        """SCANNER_TYPE_25 or SCANNER_TYPE_100 of the connected scanner."""
        value = ctypes.c_int()
        check(self._lib.VKS_GetScannerType(self.handle, ctypes.byref(value)), "GetScannerType", self.handle)
        return value.value

    @property
    def resolutions(self):
        return self._list("GetResolutions", _MAX_RESOLUTIONS)

    @property
    def transferring(self):
        return self._lib.c_IsTransferingProfiles(self.handle) > 0

    # ---- typed settings ----
    def _get(self, name, ctype):
        value = ctype()
        check(getattr(self._lib, "c_" + name)(self.handle, ctypes.byref(value)), name, self.handle)
        return value.value

    def _set(self, name, value):
        check(getattr(self._lib, "c_" + name)(self.handle, value), name, self.handle)

    resolution = property(lambda self: self._get("GetResolution", ctypes.c_uint),
                          lambda self, v: self._set("SetResolution", v), doc="points per profile")
    profile_config = property(lambda self: self._get("GetProfileConfig", ctypes.c_int),
                              lambda self, v: self._set("SetProfileConfig", v),
                              doc="PROFILE, PURE_PROFILE, QUARTER_PROFILE, PURE_PROFILE_CSV or PARTIAL_PROFILE")
    packet_size = property(lambda self: self._get("GetPacketSize", ctypes.c_uint),
                           lambda self, v: self._set("SetPacketSize", v))
    buffer_count = property(lambda self: self._get("GetBufferCount", ctypes.c_int),
                            lambda self, v: self._set("SetBufferCount", v))
    main_reflection = property(lambda self: self._get("GetMainReflection", ctypes.c_uint),
                               lambda self, v: self._set("SetMainReflection", v), doc="reflection 0 to 3")
    max_file_size = property(lambda self: self._get("GetMaxFileSize", ctypes.c_int),
                             lambda self, v: self._set("SetMaxFileSize", v),
                             doc="bytes after which a recording ends by itself")

    @property
    def partial_profile(self):
        partial = PartialProfile()
        check(self._lib.c_GetPartialProfile(self.handle, ctypes.byref(partial)), "GetPartialProfile",
              self.handle)
        return Window(partial.StartPoint, partial.StartPointData, partial.PointCount, partial.PointDataWidth)

    @partial_profile.setter
    def partial_profile(self, window):
        partial = PartialProfile(*window)
        check(self._lib.c_SetPartialProfile(self.handle, ctypes.byref(partial)), "SetPartialProfile",
              self.handle)

    @property
    def container_size(self):
        width, height = ctypes.c_uint(), ctypes.c_uint()
        check(self._lib.c_GetProfileContainerSize(self.handle, ctypes.byref(width), ctypes.byref(height)),
              "GetProfileContainerSize", self.handle)
        return width.value, height.value

    @container_size.setter
    def container_size(self, size):
        check(self._lib.c_SetProfileContainerSize(self.handle, size[0], size[1]), "SetProfileContainerSize",
              self.handle)

    def get_feature(self, address):
        value = ctypes.c_uint()
        check(self._lib.c_GetFeature(self.handle, address, ctypes.byref(value)), "GetFeature", self.handle)
        return value.value

    def set_feature(self, address, value):
        check(self._lib.c_SetFeature(self.handle, address, value), "SetFeature", self.handle)

    shutter_time = _feature_property(C.FEATURE_FUNCTION_SHUTTERTIME, "shutter time, 10 us units")
    idle_time = _feature_property(C.FEATURE_FUNCTION_IDLETIME, "idle time, 10 us units")
    exposure = _feature_property(C.FEATURE_FUNCTION_EXPOSURE, "exposure register")
    threshold = _feature_property(C.FEATURE_FUNCTION_THRESHOLD, "threshold register")
    laser_power = _feature_property(C.FEATURE_FUNCTION_LASERPOWER, "laser power register")
    measuring_field = _feature_property(C.FEATURE_FUNCTION_MEASURINGFIELD, "measuring field register")
    trigger = _feature_property(C.FEATURE_FUNCTION_TRIGGER, "trigger register")

    def statistics(self):
        """Counts of the current or last transfer and recording, as a dict."""
        statistics = StreamStatistics()
        check(self._lib.VKS_GetStreamStatistics(self.handle, ctypes.byref(statistics)), "GetStreamStatistics",
              self.handle)
        return {name: getattr(statistics, name) for name, _ in StreamStatistics._fields_}

    # ---- data ----
    def stream(self, configuration, resolution, values=RAW, **options):
        """Sets the profile configuration and resolution and starts a
        continuous transfer whose profiles the returned ProfileStream yields
        (see ProfileStream for values and options)."""
        return ProfileStream(self, configuration, resolution, values, **options).start()

    def record(self, path, file_type=C.FILE_TYPE_VKS):
        """Records the running transfer into path (FILE_TYPE_VKS or
        FILE_TYPE_AVI); starts a continuous transfer of its own when none
        runs. Returns the Recorder, which ends the recording."""
        own_transfer = not self.transferring
        if own_transfer:
            check(self._lib.c_TransferProfiles(self.handle, C.CONTINUOUS_TRANSFER, 1), "TransferProfiles",
                  self.handle)
        result = self._lib.c_SaveProfiles(self.handle, os.fsencode(path), file_type)
        if result < 1:
            if own_transfer:
                self._lib.c_TransferProfiles(self.handle, C.CONTINUOUS_TRANSFER, 0)
            raise VKSError(result, "SaveProfiles", self.handle)
        recorder = Recorder(self, path, file_type, own_transfer)
        self._recorders.add(recorder)
        return recorder
