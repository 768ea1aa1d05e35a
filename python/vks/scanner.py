"""Scanner: one device handle of the library, as a context manager; Recorder:
a running recording of it; interfaces(): the scanners that can be
connected, with their identity."""

import collections
import ctypes
import math
import numbers
import os
import warnings
import weakref
from typing import List, NamedTuple, Optional, Tuple

from . import constants as C
from ._closing import Closing
from ._library import Message, PartialProfile, StreamStatistics, library
from .errors import RecordingStopped, VKSError, check
from .profiles import Window
from .stream import RAW, ProfileStream

# The baud rate of a serial connection unless one is given (the library's own).
DEFAULT_BAUD_RATE = 115200
# COM port numbers the library knows; port n is the device VKS_COM<n> (or
# key COM<n> of section Serial in the INI file) names, else /dev/ttyS<n-1>.
FIRST_COM_PORT = 1
LAST_COM_PORT = 16
# Seconds of one unit of the shutter and idle time registers.
TIME_UNIT_S = 10e-6

_NAME_SIZE = 256
_MAX_INTERFACES = 64
_MAX_RESOLUTIONS = 16
_UINT32_MAX = 0xFFFFFFFF
_INT32_MIN, _INT32_MAX = -0x80000000, 0x7FFFFFFF
# Feature registers keep their value in the lower 25 bits; the bits above
# switch the feature (on/off, automatic mode, presence). The trigger uses
# bit 25 as well.
_FEATURE_VALUE_MAX = 0x01FFFFFF
_TRIGGER_VALUE_MAX = 0x03FFFFFF
# The message that error notifications are posted as; only this package reads
# the window, so the number is free.
_NOTIFICATION_MESSAGE = 0x8000
# Notifications kept for notifications(); older ones are dropped.
_NOTIFICATIONS_KEPT = 1024


def _integer(name: str, value, low: int, high: int) -> int:
    """value as an int from low to high; TypeError for what is no integer
    (bool included), ValueError for what is out of range."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError("%s must be an integer, not %s" % (name, type(value).__name__))
    value = int(value)
    if not low <= value <= high:
        raise ValueError("%s must be from %d to %d, not %d" % (name, low, high, value))
    return value


def _seconds_to_units(name: str, seconds, high: int) -> int:
    if isinstance(seconds, bool) or not isinstance(seconds, numbers.Real):
        raise TypeError("%s must be a number of seconds, not %s" % (name, type(seconds).__name__))
    if not math.isfinite(seconds):
        raise ValueError("%s must be a finite number of seconds, not %r" % (name, seconds))
    return _integer(name + " in units of 10 us", round(seconds / TIME_UNIT_S), 0, high)


def _setting(getter_name: str, ctype, setter_name: str, name: str, low: int, high: int, doc: str,
             enumeration=None):
    """A property over a Get/Set pair of the library, checked before the call."""

    def getter(self):
        value = self._get(getter_name, ctype)
        return value if enumeration is None else C._enum_or_int(enumeration, value)

    def setter(self, value):
        if enumeration is not None:
            _integer(name, value, _INT32_MIN, _INT32_MAX)
            try:
                value = enumeration(value)
            except ValueError:
                raise ValueError("%s must be one of %s, not %r"
                                 % (name, ", ".join(m.name for m in enumeration), value)) from None
        else:
            value = _integer(name, value, low, high)
        self._set(setter_name, value)

    return property(getter, setter, doc=doc)


def _feature_property(address: int, name: str, high: int, doc: str):
    def getter(self):
        return self.get_feature(address)

    def setter(self, value):
        self.set_feature(address, _integer(name, value, 0, high))

    return property(getter, setter, doc=doc)


def _seconds_property(address: int, name: str, doc: str):
    def getter(self):
        return self.get_feature(address) * TIME_UNIT_S

    def setter(self, seconds):
        self.set_feature(address, _seconds_to_units(name, seconds, _FEATURE_VALUE_MAX))

    return property(getter, setter, doc=doc)


class ScannerInfo(NamedTuple):
    """A scanner that can be connected: its interface (IEEE 1394: the index
    on the bus; serial: the COM port number), the backend ("ieee1394" or
    "serial"), and what a short connection read: model (device name),
    vendor, serial number and scanner type. error is None, or why the
    scanner could not be read (another process holds it, a port without a
    scanner); the other fields are then None."""
    interface: int
    backend: str
    model: Optional[str]
    vendor: Optional[str]
    serial_number: Optional[int]
    scanner_type: Optional[C.ScannerType]
    error: Optional[str]


class Recorder:
    """A running recording of a scanner's transfer; leaving the with-block
    (or stop()) ends it and closes the file.

    A recording can end by itself: when the file passes the maximum file size
    (Scanner.max_file_size), when a write fails, or when the profiles no
    longer fit it. stopped_by_itself tells it while it runs; stop() and
    leaving the with-block then raise RecordingStopped (after closing
    everything), unless the block is left by another exception, when a
    RuntimeWarning says it instead."""

    def __init__(self, scanner: "Scanner", path, file_type: C.FileType, own_transfer: bool):
        # Weak, so that a scanner nobody references is collected and closed.
        self._scanner = weakref.ref(scanner)
        self.path = os.fsdecode(path)
        self.file_type = file_type
        self._own_transfer = own_transfer
        self._running = True
        self._stopped_by_itself = False

    @property
    def running(self) -> bool:
        """The recording was not stopped by the caller yet."""
        return self._running

    @property
    def stopped_by_itself(self) -> bool:
        """The library ended the recording before the caller did."""
        scanner = self._scanner()
        if scanner is not None and scanner.handle:
            scanner._read_notifications()
        return self._stopped_by_itself

    def stop(self) -> None:
        """Ends the recording and closes the file; RecordingStopped when it
        had ended by itself."""
        if not self._running:
            return
        self._running = False
        scanner = self._scanner()
        if scanner is None or not scanner.handle:
            return
        lib = library()
        handle = scanner.handle
        result = lib.c_SaveProfiles(handle, None, self.file_type)
        if self._own_transfer:
            lib.c_TransferProfiles(handle, C.CONTINUOUS_TRANSFER, 0)
        scanner._read_notifications()
        scanner._recorders.discard(self)
        if self._stopped_by_itself:
            statistics = scanner.statistics()
            raise RecordingStopped(self.path, self._reason(scanner, statistics), statistics)
        check(result, "SaveProfiles", handle)

    def _reason(self, scanner: "Scanner", statistics: dict) -> str:
        if statistics["WriteFailures"]:
            return "%d writes failed" % statistics["WriteFailures"]
        limit = scanner.max_file_size
        if self.file_type in (C.FILE_TYPE_VKS, C.FILE_TYPE_AVI) and statistics["BytesWritten"] >= limit:
            return ("the file reached the maximum file size of %d bytes (Scanner.max_file_size) after %d bytes of "
                    "records" % (limit, statistics["BytesWritten"]))
        return "the profiles no longer fitted the recording's layout"

    def __enter__(self) -> "Recorder":
        return self

    def __exit__(self, kind, *_) -> None:
        if kind is None:
            self.stop()
            return
        try:
            self.stop()
        except RecordingStopped as stopped:
            warnings.warn(str(stopped), RuntimeWarning, stacklevel=2)

    def __repr__(self) -> str:
        state = "running" if self._running else "stopped"
        if self._stopped_by_itself:
            state = "ended by itself"
        return "<vks.Recorder %r %s, %s>" % (self.path, C._enum_or_int(C.FileType, self.file_type).name, state)


class Scanner(Closing):
    """A scanner behind one device handle: IEEE 1394, or serial with
    serial=True.

    interface chooses the scanner: IEEE 1394 its index on the bus (see
    interfaces()), serial the COM port number (port= says the same); by
    default the first one found. A serial connection runs at baud (default
    DEFAULT_BAUD_RATE, the library's own); COM port n is the device the
    environment variable VKS_COM<n> names.

    As a context manager it connects on entry and on exit stops its streams
    and recordings, disconnects and deletes the handle; a Scanner that is
    collected does the same. Settings are properties checked before they
    reach the library (TypeError for a wrong type, ValueError for a value out
    of range; the library's own refusals raise SettingError, which is a
    ValueError too); every failing call raises VKSError."""

    def __init__(self, interface: Optional[int] = None, serial: bool = False, *, port: Optional[int] = None,
                 baud: Optional[int] = None):
        self.handle = None
        self._window = None
        self.serial = bool(serial)
        if port is not None:
            if not self.serial:
                raise ValueError("port is the COM port of a serial scanner: say serial=True")
            port = _integer("port", port, FIRST_COM_PORT, LAST_COM_PORT)
            if interface is not None and interface != port:
                raise ValueError("interface %r and port %r name different ports" % (interface, port))
            interface = port
        if baud is not None and not self.serial:
            raise ValueError("baud is the rate of a serial connection: say serial=True")
        self.baud = _integer("baud", DEFAULT_BAUD_RATE if baud is None else baud, 1, _INT32_MAX) \
            if self.serial else None
        if isinstance(interface, ScannerInfo):
            interface = interface.interface
        if interface is not None:
            interface = _integer("interface", interface, 0, _UINT32_MAX)
        self._lib = library()
        self.handle = self._lib.c_CreateVKSSerial() if self.serial else self._lib.c_CreateVKSFirewire()
        if not self.handle:
            raise MemoryError("the library could not create a device handle")
        self.interface = interface
        self._streams = weakref.WeakSet()
        self._recorders = set()
        self._notifications = collections.deque(maxlen=_NOTIFICATIONS_KEPT)
        self._identity = None
        self._window = self._lib.VKS_CreateMessageWindow()
        if not self._window:
            self.close()
            raise MemoryError("the library could not create a message window")
        check(self._lib.c_RegisterErrorMsg(self.handle, _NOTIFICATION_MESSAGE, self._window, 0), "RegisterErrorMsg",
              self.handle)

    @property
    def backend(self) -> str:
        """"serial" or "ieee1394"."""
        return "serial" if self.serial else "ieee1394"

    def _interface_numbers(self) -> List[int]:
        return self._list("GetDeviceInterfaces", _MAX_INTERFACES)

    def _list(self, name, size):
        """The values a Get...s call writes into an array; its result is their count."""
        values = (ctypes.c_uint * size)()
        count = getattr(self._lib, "c_" + name)(self.handle, values, size)
        if count < 0:
            raise VKSError(count, name, self.handle)
        return list(values[:min(count, size)])

    def interfaces(self) -> List[ScannerInfo]:
        """The scanners of this backend that can be connected, each with its
        identity, read through a short connection of a handle of its own
        (serial: at this scanner's baud rate)."""
        return interfaces(self.serial, self.baud)

    def connect(self, interface: Optional[int] = None) -> None:
        """Connects to interface, else to the one given at creation, else to
        the first scanner found."""
        if isinstance(interface, ScannerInfo):
            interface = interface.interface
        interface = self.interface if interface is None else _integer("interface", interface, 0, _UINT32_MAX)
        if interface is None:
            found = self._interface_numbers()
            if not found:
                raise VKSError(C.ERROR_CONNECT_NO_DEVICE, "Connect", self.handle)
            interface = found[0]
        check(self._lib.c_SetDeviceInterface(self.handle, interface, self.baud or 0), "SetDeviceInterface",
              self.handle)
        check(self._lib.c_Connect(self.handle), "Connect", self.handle)
        self.interface = interface
        try:
            self._identity = (self.name, self.get_feature(C.FEATURE_FUNCTION_SERIAL))
        except VKSError:
            self._identity = None

    def _stop_all(self) -> None:
        for stream in list(self._streams):
            stream.stop()
        for recorder in list(self._recorders):
            try:
                recorder.stop()
            except RecordingStopped as stopped:
                warnings.warn(str(stopped), RuntimeWarning, stacklevel=3)

    def disconnect(self) -> None:
        """Stops the streams and recordings and disconnects."""
        self._stop_all()
        self._identity = None
        check(self._lib.c_Disconnect(self.handle), "Disconnect", self.handle)

    def close(self) -> None:
        """Deletes the handle (disconnecting first when connected)."""
        if not self.handle:
            return
        try:
            self._stop_all()
        finally:
            self._lib.c_Disconnect(self.handle)
            self._lib.c_DelDevice(self.handle)
            self.handle = None
            self._identity = None
            if self._window:
                self._lib.VKS_DeleteMessageWindow(self._window)
                self._window = None

    def __enter__(self) -> "Scanner":
        try:
            self.connect()
        except BaseException:
            self.close()
            raise
        return self

    def __repr__(self) -> str:
        kind = "serial COM%s" % self.interface if self.serial else "IEEE 1394 interface %s" % self.interface
        if not self.handle:
            return "<vks.Scanner %s, closed>" % kind
        if self._identity is None:
            return "<vks.Scanner %s, not connected>" % kind
        name, serial_number = self._identity
        return "<vks.Scanner %s: %s, serial number %d, connected>" % (kind, name, serial_number)

    def _read_notifications(self) -> None:
        """Takes the posted notifications; a recording's end marks the
        running recorders."""
        if not self._window:
            return
        message = Message()
        while self._lib.VKS_GetMessage(self._window, ctypes.byref(message), 0) == 1:
            code = message.LParam
            if code == C.ERROR_STOPSAVING:
                for recorder in self._recorders:
                    recorder._stopped_by_itself = True
            self._notifications.append(code)

    def notifications(self) -> List[int]:
        """The codes the library posted since the last call (ERROR_STOPSAVING
        when a recording ended by itself, ERROR_NOTIFY_FIREWIRE after a failed
        register access, a serial scanner's error reports); the oldest are
        dropped beyond 1024."""
        self._read_notifications()
        codes = list(self._notifications)
        self._notifications.clear()
        return codes

    def _names(self) -> Tuple[str, str]:
        device = ctypes.create_string_buffer(_NAME_SIZE)
        vendor = ctypes.create_string_buffer(_NAME_SIZE)
        check(self._lib.c_GetDeviceName(self.handle, device, _NAME_SIZE, vendor, _NAME_SIZE),
              "GetDeviceName", self.handle)
        return device.value.decode("cp1252"), vendor.value.decode("cp1252")

    @property
    def name(self) -> str:
        """The device name (the model)."""
        return self._names()[0]

    @property
    def vendor(self) -> str:
        return self._names()[1]

    @property
    def serial_number(self) -> int:
        return self.get_feature(C.FEATURE_FUNCTION_SERIAL)

    @property
    def versions(self) -> Tuple[int, int, int]:
        """(DSP, FPGA1, FPGA2) firmware versions."""
        values = [ctypes.c_int() for _ in range(3)]
        check(self._lib.c_GetVKSVersions(self.handle, *[ctypes.byref(v) for v in values]),
              "GetVKSVersions", self.handle)
        return tuple(v.value for v in values)

    @property
    def scanner_type(self) -> C.ScannerType:
        """SCANNER_TYPE_25 or SCANNER_TYPE_100 of the connected scanner."""
        value = ctypes.c_int()
        check(self._lib.VKS_GetScannerType(self.handle, ctypes.byref(value)), "GetScannerType", self.handle)
        return C._enum_or_int(C.ScannerType, value.value)

    @property
    def resolutions(self) -> List[int]:
        """The points per profile the scanner offers."""
        return self._list("GetResolutions", _MAX_RESOLUTIONS)

    @property
    def transferring(self) -> bool:
        return self._lib.c_IsTransferingProfiles(self.handle) > 0

    def _get(self, name, ctype):
        value = ctype()
        check(getattr(self._lib, "c_" + name)(self.handle, ctypes.byref(value)), name, self.handle)
        return value.value

    def _set(self, name, value):
        check(getattr(self._lib, "c_" + name)(self.handle, value), name, self.handle)

    resolution = _setting("GetResolution", ctypes.c_uint, "SetResolution", "resolution", 0, _UINT32_MAX,
                          "Points per profile, one of resolutions.")
    profile_config = _setting("GetProfileConfig", ctypes.c_int, "SetProfileConfig", "profile_config", 0, 0,
                              "The ProfileConfig of the profiles delivered.", C.ProfileConfig)
    packet_size = _setting("GetPacketSize", ctypes.c_uint, "SetPacketSize", "packet_size", 0, _UINT32_MAX,
                           "Bytes per isochronous packet.")
    buffer_count = _setting("GetBufferCount", ctypes.c_int, "SetBufferCount", "buffer_count", _INT32_MIN,
                            _INT32_MAX, "Receive buffers of a transfer, 2 to 200.")
    main_reflection = _setting("GetMainReflection", ctypes.c_uint, "SetMainReflection", "main_reflection", 0,
                               _UINT32_MAX, "The reflection (0 to 3) of PURE_PROFILE and QUARTER_PROFILE data.")

    @property
    def max_file_size(self) -> int:
        """Bytes of records after which a recording ends by itself (the
        library's default is 52428800, 50 MiB); from 0 to 2**32 - 1. The
        Recorder then raises RecordingStopped when it is stopped."""
        return self._get("GetMaxFileSize", ctypes.c_int) & _UINT32_MAX

    @max_file_size.setter
    def max_file_size(self, size: int) -> None:
        size = _integer("max_file_size", size, 0, _UINT32_MAX)
        # The library takes an int and compares it as unsigned.
        self._set("SetMaxFileSize", size - (1 << 32) if size > _INT32_MAX else size)

    @property
    def partial_profile(self) -> Window:
        """The Window of PARTIAL_PROFILE data."""
        partial = PartialProfile()
        check(self._lib.c_GetPartialProfile(self.handle, ctypes.byref(partial)), "GetPartialProfile",
              self.handle)
        return Window(partial.StartPoint, partial.StartPointData, partial.PointCount, partial.PointDataWidth)

    @partial_profile.setter
    def partial_profile(self, window: Window) -> None:
        if len(window) != 4:
            raise ValueError("a window has four fields (%s), not %d" % (", ".join(Window._fields), len(window)))
        fields = [_integer(name, value, 0, _UINT32_MAX) for name, value in zip(Window._fields, window)]
        partial = PartialProfile(*fields)
        check(self._lib.c_SetPartialProfile(self.handle, ctypes.byref(partial)), "SetPartialProfile",
              self.handle)

    @property
    def container_size(self) -> Tuple[int, int]:
        """(width in bytes, height in rows) of a container."""
        width, height = ctypes.c_uint(), ctypes.c_uint()
        check(self._lib.c_GetProfileContainerSize(self.handle, ctypes.byref(width), ctypes.byref(height)),
              "GetProfileContainerSize", self.handle)
        return width.value, height.value

    @container_size.setter
    def container_size(self, size: Tuple[int, int]) -> None:
        width, height = size
        width = _integer("container width", width, 0, _UINT32_MAX)
        height = _integer("container height", height, 0, _UINT32_MAX)
        check(self._lib.c_SetProfileContainerSize(self.handle, width, height), "SetProfileContainerSize",
              self.handle)

    def get_feature(self, address: int) -> int:
        """The value of a feature register (FEATURE_FUNCTION_...)."""
        address = _integer("address", address, 0, _UINT32_MAX)
        value = ctypes.c_uint()
        check(self._lib.c_GetFeature(self.handle, address, ctypes.byref(value)), "GetFeature", self.handle)
        return value.value

    def set_feature(self, address: int, value: int) -> None:
        """Writes a feature register (FEATURE_FUNCTION_...) as it is: all 32
        bits, the switches above the value included."""
        address = _integer("address", address, 0, _UINT32_MAX)
        value = _integer("value", value, 0, _UINT32_MAX)
        check(self._lib.c_SetFeature(self.handle, address, value), "SetFeature", self.handle)

    shutter_time = _feature_property(C.FEATURE_FUNCTION_SHUTTERTIME, "shutter_time", _FEATURE_VALUE_MAX,
                                     "Shutter (exposure) time in units of 10 us (shutter_seconds in seconds).")
    idle_time = _feature_property(C.FEATURE_FUNCTION_IDLETIME, "idle_time", _FEATURE_VALUE_MAX,
                                  "Idle time between two exposures in units of 10 us (idle_seconds in seconds).")
    shutter_seconds = _seconds_property(C.FEATURE_FUNCTION_SHUTTERTIME, "shutter_seconds",
                                        "Shutter time in seconds, set to the nearest 10 us.")
    idle_seconds = _seconds_property(C.FEATURE_FUNCTION_IDLETIME, "idle_seconds",
                                     "Idle time in seconds, set to the nearest 10 us.")
    exposure = _feature_property(C.FEATURE_FUNCTION_EXPOSURE, "exposure", _FEATURE_VALUE_MAX,
                                 "Exposure register value.")
    threshold = _feature_property(C.FEATURE_FUNCTION_THRESHOLD, "threshold", _FEATURE_VALUE_MAX,
                                  "Detection threshold register value.")
    laser_power = _feature_property(C.FEATURE_FUNCTION_LASERPOWER, "laser_power", _FEATURE_VALUE_MAX,
                                    "Laser power register value.")
    measuring_field = _feature_property(C.FEATURE_FUNCTION_MEASURINGFIELD, "measuring_field", _FEATURE_VALUE_MAX,
                                        "Measuring field register value.")
    trigger = _feature_property(C.FEATURE_FUNCTION_TRIGGER, "trigger", _TRIGGER_VALUE_MAX,
                                "Trigger register value; bit 25 switches the external trigger.")

    def statistics(self) -> dict:
        """Counts of the current or last transfer and recording, as a dict."""
        statistics = StreamStatistics()
        check(self._lib.VKS_GetStreamStatistics(self.handle, ctypes.byref(statistics)), "GetStreamStatistics",
              self.handle)
        return {name: getattr(statistics, name) for name, _ in StreamStatistics._fields_}

    def stream(self, configuration: int, resolution: int, values: str = RAW, **options) -> ProfileStream:
        """Sets the profile configuration and resolution and starts a
        continuous transfer whose profiles the returned ProfileStream yields
        (see ProfileStream for values and options)."""
        return ProfileStream(self, configuration, resolution, values, **options).start()

    def record(self, path, file_type: int = C.FILE_TYPE_VKS, max_file_size: Optional[int] = None) -> Recorder:
        """Records the running transfer into path (FILE_TYPE_VKS or
        FILE_TYPE_AVI); starts a continuous transfer of its own when none
        runs. max_file_size, when given, sets Scanner.max_file_size first.
        Returns the Recorder, which ends the recording."""
        try:
            file_type = C.FileType(file_type)
        except ValueError:
            raise ValueError("file_type must be one of %s, not %r"
                             % (", ".join(m.name for m in C.FileType), file_type)) from None
        if max_file_size is not None:
            self.max_file_size = max_file_size
        own_transfer = not self.transferring
        if own_transfer:
            check(self._lib.c_TransferProfiles(self.handle, C.CONTINUOUS_TRANSFER, 1), "TransferProfiles",
                  self.handle)
        # Notifications of earlier recordings are not this one's.
        self._read_notifications()
        result = self._lib.c_SaveProfiles(self.handle, os.fsencode(path), file_type)
        if result < 1:
            if own_transfer:
                self._lib.c_TransferProfiles(self.handle, C.CONTINUOUS_TRANSFER, 0)
            raise VKSError(result, "SaveProfiles", self.handle, path=path)
        recorder = Recorder(self, path, file_type, own_transfer)
        self._recorders.add(recorder)
        return recorder


def _identify(serial: bool, interface: int, baud: Optional[int]) -> ScannerInfo:
    scanner = Scanner(interface, serial, baud=baud)
    try:
        scanner.connect()
        return ScannerInfo(interface, scanner.backend, scanner.name, scanner.vendor, scanner.serial_number,
                           scanner.scanner_type, None)
    except VKSError as error:
        return ScannerInfo(interface, scanner.backend, None, None, None, None, str(error))
    finally:
        scanner.close()


def interfaces(serial: bool = False, baud: Optional[int] = None) -> List[ScannerInfo]:
    """The scanners of one backend (IEEE 1394, or serial with serial=True at
    baud) that can be connected, each with its identity (ScannerInfo), read
    through a short connection. A scanner that another process holds is
    listed with its error."""
    lister = Scanner(serial=serial, baud=baud)
    try:
        numbers_found = lister._interface_numbers()
    finally:
        lister.close()
    return [_identify(serial, number, baud) for number in numbers_found]
