"""Scanner against the simulator: identity, typed settings, errors with the
library's texts, and the handle's life cycle."""

import gc

import pytest

import vks
from conftest import Simulator, fast


def test_identity_of_each_scanner_type(simulator_of_type):
    with vks.Scanner() as scanner:
        assert scanner.scanner_type == simulator_of_type.type
        assert scanner.vendor == "kestrel-photon"
        assert scanner.name.startswith("VKS4100-")
        assert scanner.resolutions == [256, 512, 1024, 128, 64]


@pytest.mark.parametrize("name, value", [
    ("resolution", 1024),
    ("resolution", 64),
    ("profile_config", vks.PROFILE),
    ("profile_config", vks.PURE_PROFILE),
    ("main_reflection", 2),
    ("buffer_count", 40),
    ("max_file_size", 12345678),
    ("shutter_time", 123),
    ("idle_time", 77),
])
def test_setting_reads_back(simulator, name, value):
    with vks.Scanner() as scanner:
        setattr(scanner, name, value)
        assert getattr(scanner, name) == value


def test_partial_profile_reads_back(simulator):
    with vks.Scanner() as scanner:
        scanner.profile_config = vks.PARTIAL_PROFILE
        window = vks.Window(8, 16, 64, 16)
        scanner.partial_profile = window
        assert scanner.partial_profile == window


@pytest.mark.parametrize("action, value, text", [
    (lambda s: setattr(s, "resolution", 300), -153, "The requested resolution is not supported"),
    (lambda s: setattr(s, "main_reflection", 4), -154, "The index of the reflection to be put out is > 3"),
    (lambda s: setattr(s, "buffer_count", 1), -150,
     "Count of the required buffer does not lie in the range of >=2 and <= 200"),
    (lambda s: s.get_feature(0xF0F00900), -155, "The address of the selected property is wrong"),
])
def test_refused_setting_raises_with_library_text(simulator, action, value, text):
    with vks.Scanner() as scanner:
        with pytest.raises(vks.VKSError) as raised:
            action(scanner)
    assert raised.value.value == value
    assert raised.value.text == text
    assert text in str(raised.value)


def test_not_connected_after_disconnect(simulator):
    scanner = vks.Scanner()
    try:
        scanner.connect()
        scanner.disconnect()
        with pytest.raises(vks.VKSError) as raised:
            scanner.scanner_type
        assert raised.value.value == vks.ERROR_GENERAL_NOT_CONNECTED
        assert raised.value.text.startswith("There is no connection to the ")
    finally:
        scanner.close()
    assert scanner.handle is None


def test_no_scanner_on_the_bus():
    empty = Simulator("--scanners", "0")
    try:
        with empty.active(), pytest.raises(vks.VKSError) as raised:
            with vks.Scanner():
                pass
        assert raised.value.value == vks.ERROR_CONNECT_NO_DEVICE
        assert raised.value.text.startswith("There is no ")
    finally:
        empty.stop()


def test_leaving_the_block_by_an_exception_frees_the_scanner(simulator):
    with pytest.raises(RuntimeError):
        with vks.Scanner() as scanner:
            scanner.stream(vks.PURE_PROFILE, 256)
            raise RuntimeError("the caller's own failure")
    assert scanner.handle is None
    # The device claim ended with the connection: another handle gets it.
    with vks.Scanner() as again:
        assert again.scanner_type == vks.SCANNER_TYPE_100
        assert not again.transferring


def test_error_texts_are_windows_1252():
    # The one text with a byte above 127: 0x92, a right single quotation mark.
    error = vks.VKSError(vks.ERROR_FILE_AVI_UNSUPPORTED, "SaveProfiles")
    assert error.text.startswith("The operating system don\u2019t support the AVI-format")
    assert error.value == vks.ERROR_FILE_AVI_UNSUPPORTED
    assert str(error).startswith("SaveProfiles: The operating system don\u2019t")


# Each value is refused before it reaches the library: the scanner keeps the
# value it had.
@pytest.mark.parametrize("name, value, error", [
    ("shutter_time", -5, ValueError),
    ("shutter_time", 2**32 + 7, ValueError),
    ("shutter_time", 2**25, ValueError),
    ("shutter_time", 12.7, TypeError),
    ("shutter_time", True, TypeError),
    ("idle_time", "10", TypeError),
    ("idle_time", -1, ValueError),
    ("trigger", 2**26, ValueError),
    ("shutter_seconds", -1e-3, ValueError),
    ("shutter_seconds", float("nan"), ValueError),
    ("shutter_seconds", 1000.0, ValueError),
    ("idle_seconds", "0.1", TypeError),
    ("profile_config", 99, ValueError),
    ("profile_config", 0, ValueError),
    ("profile_config", 2.0, TypeError),
    ("resolution", -1, ValueError),
    ("resolution", 2**32 + 256, ValueError),
    ("main_reflection", -1, ValueError),
    ("buffer_count", 2**31, ValueError),
    ("packet_size", None, TypeError),
    ("max_file_size", -1, ValueError),
    ("max_file_size", 2**32, ValueError),
])
def test_setting_out_of_range_or_of_wrong_type_is_refused(simulator, name, value, error):
    with vks.Scanner() as scanner:
        before = getattr(scanner, name)
        with pytest.raises(error):
            setattr(scanner, name, value)
        assert getattr(scanner, name) == before


@pytest.mark.parametrize("name, value, raw_name, raw", [
    ("shutter_seconds", 0.00123, "shutter_time", 123),
    ("idle_seconds", 0.0001, "idle_time", 10),
    ("shutter_seconds", 0.000104, "shutter_time", 10),
    ("max_file_size", 3_000_000_000, "max_file_size", 3_000_000_000),
])
def test_setting_in_other_units_reads_back(simulator, name, value, raw_name, raw):
    with vks.Scanner() as scanner:
        setattr(scanner, name, value)
        assert getattr(scanner, raw_name) == raw
        assert getattr(scanner, name) == pytest.approx(raw * (1e-5 if name.endswith("seconds") else 1))


def test_library_refusals_of_a_value_are_value_errors(simulator):
    with vks.Scanner() as scanner:
        with pytest.raises(ValueError) as raised:
            scanner.buffer_count = 1
    assert isinstance(raised.value, vks.VKSError) and raised.value.value == -150


def test_settings_read_back_as_enumerations(simulator):
    with vks.Scanner() as scanner:
        scanner.profile_config = 3
        assert repr(scanner.profile_config) == "<ProfileConfig.QUARTER_PROFILE: 3>"
        assert scanner.profile_config == vks.QUARTER_PROFILE == 3
        assert scanner.scanner_type is vks.ScannerType.SCANNER_TYPE_100


def test_reprs_say_what_the_scanner_is(simulator):
    scanner = vks.Scanner()
    assert repr(scanner) == "<vks.Scanner IEEE 1394 interface None, not connected>"
    with scanner:
        serial_number = scanner.serial_number
        assert repr(scanner) == "<vks.Scanner IEEE 1394 interface 0: %s, serial number %d, connected>" % (
            scanner.name, serial_number)
        with scanner.stream(vks.PURE_PROFILE, 256, values="mm") as stream:
            assert repr(stream).startswith("<vks.ProfileStream PURE_PROFILE, 256 points, millimetres, running: ")
        assert ", stopped: " in repr(stream)
    assert repr(scanner) == "<vks.Scanner IEEE 1394 interface 0, closed>"


def test_interfaces_describe_each_scanner():
    bus = Simulator("--scanners", "2", "--serial", "4660")
    try:
        with bus.active():
            found = vks.interfaces()
            assert [info.interface for info in found] == [0, 1]
            assert all(info.backend == "ieee1394" and info.error is None for info in found)
            assert all(info.model.startswith("VKS4100-") and info.vendor == "kestrel-photon" for info in found)
            assert found[0].serial_number == 4660 and found[1].serial_number != 4660
            assert found[0].scanner_type == vks.SCANNER_TYPE_100
            with vks.Scanner(found[1]) as held:
                assert held.serial_number == found[1].serial_number
                # A scanner another handle holds is listed with why it cannot be read.
                again = held.interfaces()
            assert again[0] == found[0]
            assert again[1].model is None and "(%d)" % vks.ERROR_CONNECT_USED_BY_OTHER in again[1].error
    finally:
        bus.stop()


@pytest.fixture
def serial_simulator(monkeypatch):
    bus = Simulator("--scanners", "0", "--serial-scanner")
    try:
        assert len(bus.serial_ports) == 1
        # COM1 is the simulator's pseudo-terminal; no other port answers.
        monkeypatch.setenv("VKS_COM1", bus.serial_ports[0])
        for port in range(2, 17):
            monkeypatch.setenv("VKS_COM%d" % port, "/nonexistent/tty%d" % port)
        yield bus
    finally:
        bus.stop()


@pytest.mark.parametrize("options", [dict(port=1), dict(port=1, baud=vks.DEFAULT_BAUD_RATE), dict(baud=9600),
                                     dict()])
def test_serial_scanner_connects(serial_simulator, options):
    with vks.Scanner(serial=True, **options) as scanner:
        assert scanner.interface == 1
        assert scanner.name.startswith("VKS4100-")
        assert scanner.scanner_type in (vks.SCANNER_TYPE_25, vks.SCANNER_TYPE_100)
        assert scanner.resolutions
        assert repr(scanner).startswith("<vks.Scanner serial COM1: VKS4100-")


def test_serial_scanner_is_listed(serial_simulator):
    found = vks.interfaces(serial=True)
    assert [(info.interface, info.backend, info.error) for info in found] == [(1, "serial", None)]
    assert found[0].model.startswith("VKS4100-")


@pytest.mark.parametrize("options, error", [
    (dict(serial=True, baud=0), ValueError),
    (dict(serial=True, baud=-9600), ValueError),
    (dict(serial=True, baud=9600.0), TypeError),
    (dict(serial=True, port=0), ValueError),
    (dict(serial=True, port=17), ValueError),
    (dict(serial=True, port=1, interface=2), ValueError),
    (dict(baud=9600), ValueError),
    (dict(port=1), ValueError),
])
def test_serial_options_are_checked(options, error):
    with pytest.raises(error):
        vks.Scanner(**options)


def stream_and_forget(scanner, _path):
    assert scanner.stream(vks.PURE_PROFILE, 256).get() is not None
    return scanner


def record_and_forget(scanner, path):
    scanner.record(path)
    return scanner


@pytest.mark.parametrize("use", [stream_and_forget, record_and_forget])
def test_collected_scanner_frees_the_scanner(simulator, tmp_path, use):
    scanner = vks.Scanner()
    scanner.connect()
    fast(scanner)
    use(scanner, str(tmp_path / "forgotten.vks"))
    del scanner
    gc.collect()
    with vks.Scanner() as again:
        assert not again.transferring
        with again.stream(vks.PURE_PROFILE, 256) as stream:
            assert stream.get() is not None
