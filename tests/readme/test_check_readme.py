"""The README check on small READMEs: which blocks it takes for commands and
with which marker, the faults it finds without running anything, and how it
runs blocks (failures, hangs, servers, the emulated tree)."""
import importlib.util
import os
import subprocess

import pytest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check_readme.py")
spec = importlib.util.spec_from_file_location("check_readme", SCRIPT)
check_readme = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_readme)

PARSE_TEXT = """# Title

<!-- readme: run -->
```sh
echo fenced
```

Text before an indented block:

    echo indented
    echo second line

<!-- readme: skip needs a scanner -->

    echo marker, blank line, indented

```ini
[DEBUG]
```

- a list item

    continued list text, not code

<!-- readme: run until serving -->
```
server
```
"""


def test_blocks_their_language_and_marker():
    blocks = check_readme.parse_blocks(PARSE_TEXT)
    found = [(b.line, b.language, b.text, b.marker, b.is_command) for b in blocks]
    assert found == [
        (5, "sh", "echo fenced\n", ("run", ""), True),
        (10, "", "echo indented\necho second line\n", None, True),
        (15, "", "echo marker, blank line, indented\n", ("skip", "needs a scanner"), True),
        (18, "ini", "[DEBUG]\n", None, False),
        (27, "", "server\n", ("run", "until serving"), True),
    ]


STATIC_CASES = [
    ("unmarked command", "```sh\nls\n```\n", "without a marker"),
    ("unmarked indented", "Text:\n\n    ls\n", "without a marker"),
    ("other build tree", "<!-- readme: run -->\n```sh\nbuild/ci/x\n```\n", "build/ci/x: scripts/run.sh makes"),
    ("missing in build/main", "<!-- readme: skip hardware -->\n```sh\nbuild/main/nothing\n```\n",
     "build/main/nothing does not exist"),
    ("tree made by the block", "<!-- readme: skip long -->\n```sh\ncmake -B build/win64\nls build/win64/x\n```\n",
     None),
    ("present in build/main", "<!-- readme: skip hardware -->\n```sh\nbuild/main/library/prog\n```\n", None),
    ("not a command", "```ini\nbuild/ci/x\n```\n", None),
]


@pytest.mark.parametrize("name,text,fault", STATIC_CASES, ids=[c[0] for c in STATIC_CASES])
def test_static_faults(tmp_path, name, text, fault):
    (tmp_path / "library").mkdir()
    (tmp_path / "library" / "prog").write_text("")
    faults = check_readme.static_faults(check_readme.parse_blocks(text), str(tmp_path))
    if fault is None:
        assert faults == []
    else:
        assert len(faults) == 1 and fault in faults[0], faults


@pytest.fixture
def project(tmp_path):
    """A git checkout with a README written by the test, and a build tree."""
    source = tmp_path / "source"
    source.mkdir()
    (source / "data.txt").write_text("tracked\n")
    (source / "untracked.txt").write_text("not tracked\n")
    subprocess.run(["git", "init", "-q", str(source)], check=True)
    subprocess.run(["git", "-C", str(source), "add", "data.txt"], check=True)
    build = tmp_path / "build-tree"
    (build / "library").mkdir(parents=True)
    (build / "library" / "tool").write_text("#!/bin/sh\necho tool ran\n")
    (build / "library" / "tool").chmod(0o755)

    def run(readme, *options):
        (source / "README.md").write_text(readme)
        result = subprocess.run(["/usr/bin/python3", SCRIPT, "--source", str(source), "--build", str(build),
                                 *options, str(source / "README.md")], capture_output=True, text=True, timeout=120)
        return result.returncode, result.stdout
    run.tmp = tmp_path
    return run


def test_a_tree_as_after_the_main_job(project):
    out = project.tmp / "seen"
    code, text = project(f"""<!-- readme: run -->
```sh
build/main/library/tool > tool.out
cat data.txt >> tool.out
echo "$HOME" >> tool.out
test ! -e untracked.txt
```

<!-- readme: run -->
```sh
cp tool.out {out}
```

<!-- readme: skip needs a scanner -->
```sh
exit 7
```
""")
    assert code == 0, text
    assert "not run  line 16: exit 7 (needs a scanner)" in text
    tool, data, home = out.read_text().splitlines()
    assert (tool, data) == ("tool ran", "tracked")
    assert home != os.environ.get("HOME") and os.path.basename(home) == "home"
    assert not os.path.exists(home), "the scratch tree outlives the check"


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie no one reaps is gone for this purpose.
    with open("/proc/%d/stat" % pid) as f:
        return f.read().split(")")[-1].split()[0] != "Z"


RUN_CASES = [
    # (name, marker, block, passes, text in the report)
    ("fails", "run", "true\nfalse\necho not reached", False, "ended with 1"),
    ("pipe fails", "run", "false | cat", False, "ended with 1"),
    ("hangs", "run", "sleep 600", False, "still running after 2 s, stopped"),
    ("serves", "run until listening on", "echo 'listening on 1'\nsleep 600", True, "ok       line"),
    ("server ends", "run until listening on", "echo starting", False, "ended with 0 before its output held"),
    ("server silent", "run until listening on", "sleep 600", False, "still running after 2 s"),
]


@pytest.mark.parametrize("name,marker,block,passes,report", RUN_CASES, ids=[c[0] for c in RUN_CASES])
def test_running_a_block(project, name, marker, block, passes, report):
    pid_file = project.tmp / "background.pid"
    code, text = project(f"<!-- readme: {marker} -->\n```sh\nsleep 600 &\necho $! > {pid_file}\n{block}\n```\n",
                         "--timeout", "2")
    assert (code == 0) == passes, text
    assert report in text
    assert not alive(int(pid_file.read_text())), "a background job of the block outlived the check"
