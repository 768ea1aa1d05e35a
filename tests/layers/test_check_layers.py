"""The layer check against small trees with one kind of fault each: it must
name the fault, and pass a tree that keeps the layers."""
import importlib.util
import os

import pytest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check_layers.py")
spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)

LAYERS = """
vks_library_folder(platform DEPENDS Threads::Threads ${CMAKE_DL_LIBS})
vks_library_folder(trace DEPENDS VKS_platform)
vks_library_folder(profile DEPENDS VKS_trace)
vks_library_folder(frame DEPENDS VKS_recording VKS_profile)
vks_library_folder(recording DEPENDS VKS_frame
                   VKS_profile)
"""

# A tree that keeps every rule: own folder, reached folders (also through
# two steps and through the cycle), the public header, standard headers.
GOOD = {
    "library/base/ByteOrder.h": "#include <cstdint>\n#include <stdint.h>\n",
    "library/platform/File.cpp": '#include "platform/File.h"\n#include <unistd.h>\n#include <sys/stat.h>\n',
    "library/trace/Trace.cpp": '#include "platform/File.h"\n#include "base/ByteOrder.h"\n#include "Trace.h"\n',
    "library/profile/Values.cpp": '#include "trace/Trace.h"\n#include "platform/File.h"\n#include "VKS.h"\n',
    "library/frame/Device.cpp": '#include "recording/Recorder.h"\n#include "trace/Trace.h"\n',
    "library/recording/Recorder.cpp": '#include "frame/Device.h"\n#include <vector>\n',
    "benchgrab/Main.cpp": '#include "base/FamilyOperations.h"\n#include "platform/Event.h"\n#include <cstdio>\n',
    "benchgrab/platform_posix.cpp": "#include <termios.h>\n",
    "simulator/SimBus.cpp": '#include <sys/socket.h>\n#include "SimBus.h"\n',
    "tests/frame/DeviceTest.cpp": '#include "platform/File.h"\n#include <unistd.h>\n',
}

FAULTS = [
    ("library/trace/Decoder.cpp", "#include <fcntl.h>\n", "operating-system header <fcntl.h> outside library/platform/"),
    ("library/profile/Values2.cpp", "#  include <sys/mman.h>\n", "<sys/mman.h> outside library/platform/"),
    ("library/platform/Request.cpp", '#include "profile/Values.h"\n', 'platform/ may not include "profile/Values.h"'),
    ("library/trace/Log.cpp", '#include "frame/Device.h"\n', 'trace/ may not include "frame/Device.h"'),
    ("library/profile/Other.cpp", '#include "nowhere/Thing.h"\n', '"nowhere/Thing.h" is not a header of a library folder'),
    ("benchgrab/Functions.h", '#include "frame/FamilyOperations.h"\n', 'Benchgrab may not include the library\'s "frame/FamilyOperations.h"'),
    ("benchgrab/Console.cpp", "#include <unistd.h>\n", "<unistd.h> outside Benchgrab's platform_*.cpp"),
    ("simulator/Wire.cpp", '#include "base/ByteOrder.h"\n', 'the simulator may not include the library\'s "base/ByteOrder.h"'),
]


def write_tree(root, files):
    (root / "library").mkdir(parents=True, exist_ok=True)
    (root / "library" / "CMakeLists.txt").write_text(LAYERS)
    for relative, text in files.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def test_a_tree_that_keeps_the_layers_passes(tmp_path):
    write_tree(tmp_path, GOOD)
    assert check_layers.check(str(tmp_path)) == []
    assert check_layers.main(["check_layers.py", str(tmp_path)]) == 0


@pytest.mark.parametrize("relative,text,expected", FAULTS, ids=[f[0] for f in FAULTS])
def test_each_fault_is_named_with_its_place(tmp_path, relative, text, expected):
    write_tree(tmp_path, dict(GOOD, **{relative: text}))
    problems = check_layers.check(str(tmp_path))
    assert len(problems) == 1, problems
    assert problems[0].startswith(relative + ":1: ")
    assert expected in problems[0]
    assert check_layers.main(["check_layers.py", str(tmp_path)]) == 1


def test_the_rules_come_from_the_cmake_graph(tmp_path):
    # Reach is transitive and follows the cycle; base is always reached.
    write_tree(tmp_path, {})
    reach = check_layers.read_layers(str(tmp_path))
    assert reach["profile"] == {"profile", "trace", "platform", "base"}
    assert reach["frame"] == reach["recording"] | {"frame"}
    assert {"frame", "recording", "profile", "trace", "platform", "base"} <= reach["frame"]
    assert reach["platform"] == {"platform", "base"}
