"""ProfileStream against the simulator: raw profiles, millimetres by the
scanner's own type, the bounded queue and its lost count, stopping."""

import time

import numpy as np
import pytest

import vks
from conftest import fast, millimetres, profile_counter, scene_raw_x

WAIT_S = 10


@pytest.mark.parametrize("configuration, resolution, size", [
    (vks.PROFILE, 256, 256 * 64),
    (vks.QUARTER_PROFILE, 512, 16 * 513),
    (vks.PURE_PROFILE, 1024, 4 * 1024 + 16),
])
def test_raw_profiles_in_order(simulator, configuration, resolution, size):
    with vks.Scanner() as scanner:
        fast(scanner)
        with scanner.stream(configuration, resolution) as stream:
            profiles = stream.take(20)
    assert len(profiles) == 20
    assert all(p.dtype == np.uint8 and p.shape == (size,) for p in profiles)
    counters = [profile_counter(p) for p in profiles]
    assert counters == sorted(counters) and len(set(counters)) == 20


@pytest.mark.parametrize("configuration", [vks.PROFILE, vks.QUARTER_PROFILE, vks.PURE_PROFILE])
def test_millimetres_use_the_scanner_type(simulator_of_type, configuration):
    # A wrong type would scale X by 5 um instead of 1 um (or back) and put
    # the belt at 80 mm instead of 250 mm.
    resolution = 256
    with vks.Scanner() as scanner:
        fast(scanner)
        with scanner.stream(configuration, resolution, values="mm") as stream:
            x, z = stream.get()
    expected_x = millimetres(scene_raw_x(resolution), simulator_of_type.type, z=False)
    np.testing.assert_allclose(x, expected_x, atol=1e-9)
    belt = millimetres(32768, simulator_of_type.type, z=True)
    # The object covers the middle half of the profile at most.
    assert z[0] == pytest.approx(belt) and z[-1] == pytest.approx(belt)
    assert np.all(z >= belt - 1e-9)


def test_full_queue_drops_and_counts(simulator):
    with vks.Scanner() as scanner:
        fast(scanner)
        with scanner.stream(vks.PURE_PROFILE, 256, queue_size=4) as stream:
            deadline = time.monotonic() + WAIT_S
            while stream.received < 50 and time.monotonic() < deadline:
                time.sleep(0.01)
            received, dropped = stream.counts()
            kept = stream.take(4)
            later = stream.get()
        statistics = scanner.statistics()
    assert received >= 50
    assert dropped == received - 4
    # The queue keeps the oldest profiles: the first four, back to back, and
    # the next one taken comes after every dropped one.
    counters = [profile_counter(p) for p in kept]
    assert counters == list(range(counters[0], counters[0] + 4))
    assert profile_counter(later) - counters[-1] > dropped
    assert statistics["ProfilesReceived"] >= received


def test_stop_ends_iteration_and_transfer(simulator):
    with vks.Scanner() as scanner:
        fast(scanner)
        stream = scanner.stream(vks.PURE_PROFILE, 256)
        assert scanner.transferring
        taken = 0
        for _ in stream:
            taken += 1
            if taken == 10:
                stream.stop()
        assert not stream.running
        assert not scanner.transferring
        assert stream.get() is None
        # A new stream on the same handle starts again.
        with scanner.stream(vks.PURE_PROFILE, 512) as again:
            assert again.get().shape == (4 * 512 + 16,)


def test_no_profile_in_time_raises(simulator):
    # A shot transfer sends nothing until shots are asked for.
    with vks.Scanner() as scanner:
        with scanner.stream(vks.PURE_PROFILE, 256, timeout=0.05, transfer=vks.SHOT_TRANSFER) as stream:
            with pytest.raises(TimeoutError):
                stream.get()
            assert stream.received == 0


def abandon_by_break(scanner):
    for _ in scanner.stream(vks.PURE_PROFILE, 256):
        break


def abandon_unbound(scanner):
    scanner.stream(vks.PURE_PROFILE, 256).get()


def abandon_by_del(scanner):
    stream = scanner.stream(vks.PURE_PROFILE, 256)
    stream.get()
    del stream


@pytest.mark.parametrize("abandon", [abandon_by_break, abandon_unbound, abandon_by_del])
def test_abandoned_stream_stops_its_transfer(simulator, abandon):
    with vks.Scanner() as scanner:
        fast(scanner)
        abandon(scanner)
        assert not scanner.transferring
        with scanner.stream(vks.PURE_PROFILE, 512) as again:
            assert again.get().shape == (4 * 512 + 16,)


@pytest.mark.parametrize("values", ["raw", "mm"])
def test_stream_gives_each_profile_its_timestamp(simulator, values):
    with vks.Scanner() as scanner:
        fast(scanner)
        with scanner.stream(vks.PURE_PROFILE, 256, timestamps=True) as raw_stream:
            raw = raw_stream.take(5)
        with scanner.stream(vks.PURE_PROFILE, 256, values=values, timestamps=True) as stream:
            items = stream.take(20)
    # The raw bytes' own counter is the timestamp's.
    assert all(stamp.counter == profile_counter(profile) for profile, stamp in raw)
    assert all(isinstance(stamp, vks.Timestamp) for _, stamp in items)
    counters = [stamp.counter for _, stamp in items]
    assert counters == sorted(counters) and len(set(counters)) == 20
    assert counters[0] > raw[-1][1].counter
    expected_shape = (4 * 256 + 16,) if values == "raw" else (2, 256)
    assert all(profile.shape == expected_shape for profile, _ in items)
