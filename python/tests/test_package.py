"""The package as a user meets it: installed with pip into a directory of
its own, the library's INI file named by VKS_INI, the timestamp decoding
checked against the library's own, and help() texts."""

import ctypes
import ctypes.util
import os
import pydoc
import shutil
import subprocess
import sys

import numpy as np
import pytest

import vks
from vks import _library
from conftest import PYTHON_DIR

COMMAND_DEADLINE_S = 300


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=COMMAND_DEADLINE_S, **options)


def test_pip_installs_the_package_offline(tmp_path):
    # pip builds in the source directory: it gets a copy. The environment sees
    # Debian's packages (numpy), so pip needs nothing from an index.
    source = tmp_path / "source"
    shutil.copytree(os.path.join(PYTHON_DIR, "vks"), source / "vks", ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copy(os.path.join(PYTHON_DIR, "pyproject.toml"), source)
    environment_directory = tmp_path / "environment"
    done = run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(environment_directory)])
    assert done.returncode == 0, done.stderr
    python = str(environment_directory / "bin" / "python")
    done = run([sys.executable, "-m", "pip", "--python", python, "install", "--no-build-isolation", "--no-index",
                "--no-cache-dir", str(source)])
    assert done.returncode == 0, done.stdout + done.stderr
    installed = run([python, "-c", "import vks, os; print(os.path.dirname(vks.__file__))"], cwd=str(tmp_path))
    package = installed.stdout.strip()
    assert package.startswith(str(environment_directory)) and os.path.isfile(os.path.join(package, "py.typed"))
    # The installed package finds the library as the loader does, without VKS_LIBRARY.
    library_directory = os.path.dirname(os.path.realpath(os.environ["VKS_LIBRARY"]))
    environment = {key: value for key, value in os.environ.items() if key not in ("VKS_LIBRARY", "PYTHONPATH")}
    environment.update(LD_LIBRARY_PATH=library_directory)
    check = "import vks; print(vks.library_path()); print(vks.error_text(vks.ERROR_FILE_CANNOT_OPEN))"
    done = run([python, "-c", check], env=environment, cwd=str(tmp_path))
    assert done.returncode == 0, done.stderr
    library, text = done.stdout.splitlines()
    assert os.path.samefile(library if os.path.isabs(library) else os.path.join(library_directory, library),
                            os.environ["VKS_LIBRARY"])
    assert text == "Cannot open file"
    # Its commands run: a text file is refused, naming it.
    notes = tmp_path / "notes.vks"
    notes.write_text("not a recording\n")
    done = run([str(environment_directory / "bin" / "vks-export"), str(notes), "-o", str(tmp_path / "out.ply")],
               env=environment)
    assert done.returncode == 1 and str(notes) in done.stderr
    if ctypes.util.find_library("VKS") is None:
        # Without the library anywhere, the error says so.
        environment["LD_LIBRARY_PATH"] = str(tmp_path)
        done = run([python, "-c", check], env=environment, cwd=str(tmp_path))
        assert done.returncode == 1 and "LibraryNotFound" in done.stderr


def test_vks_ini_sets_the_trace_up(tmp_path):
    # The interpreter lies in /usr/bin, far from any VKS.ini: the variable names it.
    ini = tmp_path / "settings.ini"
    ini.write_text("[DEBUG]\nTraceFile=%s\nTraceLevel=0\n" % (tmp_path / "python.log"))
    environment = dict(os.environ, VKS_INI=str(ini))
    done = run([sys.executable, "-c", "import sys; sys.path.insert(0, sys.argv[1]); import vks; vks.Scanner().close()",
                PYTHON_DIR], env=environment)
    assert done.returncode == 0, done.stderr
    assert sorted(os.listdir(tmp_path)) == ["python_scr.log", "settings.ini"]
    assert os.path.getsize(tmp_path / "python_scr.log") > 0


# TimestampBlocks: counter word, shutter open, input counter, CMM word, shutter close.
BLOCKS = [
    bytes.fromhex("01000005" "02001000" "0007" "c102" "00000c00"),
    bytes.fromhex("ffffffff" "ffffffff" "ffff" "ffff" "ffffffff"),
    bytes(16),
    bytes.fromhex("00123456" "fe001abc" "8000" "4000" "01fff000"),
    bytes.fromhex("00abcdef" "00000001" "0001" "3fff" "80000000"),
]


def test_timestamps_decode_as_the_library_does():
    lib = _library.library()
    decoded = vks.timestamps.decode(np.frombuffer(b"".join(BLOCKS), dtype=np.uint8).reshape(-1, 16))
    for block, fields in zip(BLOCKS, decoded):
        opened, closed, count = ctypes.c_double(), ctypes.c_double(), ctypes.c_uint()
        assert lib.c_Timestamp2TimeAndCount(block, ctypes.byref(opened), ctypes.byref(closed),
                                            ctypes.byref(count)) == count.value
        flags = [ctypes.c_uint() for _ in range(4)]
        assert lib.c_Timestamp2CmmTriggerAndInCounter(block, *map(ctypes.byref, flags)) == 1
        in_counter, trigger, active, pulses = (flag.value for flag in flags)
        expected = vks.Timestamp(count.value, opened.value, closed.value, in_counter, bool(trigger), bool(active),
                                 pulses)
        assert vks.timestamps.timestamp(block) == expected
        assert tuple(fields.tolist()) == expected


@pytest.mark.parametrize("shape", [(15,), (3, 17), ()])
def test_timestamp_of_wrong_size_is_refused(shape):
    with pytest.raises(ValueError):
        vks.timestamps.decode(np.zeros(shape, dtype=np.uint8))


@pytest.mark.parametrize("subject", [vks.Scanner, vks.Recording, vks.ProfileStream, vks.Recorder, vks])
def test_help_texts_carry_no_section_comments(subject):
    text = pydoc.render_doc(subject, renderer=pydoc.plaintext)
    assert "# ----" not in text and "----" not in text.replace("-" * 70, "")
