"""Scanner against the simulator: identity, typed settings, errors with the
library's texts, and the handle's life cycle."""

import pytest

import vks
from conftest import Simulator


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
