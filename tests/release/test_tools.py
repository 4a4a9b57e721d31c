"""The one way the release runs a tool: its status and its E: lines
checked, a tool that hangs ended with all it started, a stop of the
release reaching the tool too, a release killed outright taking the tool
with it."""
import signal
import subprocess
import sys
import time

import pytest

from conftest import SOURCE_DIR
from tools import ReleaseError, Runner


def gone(pid):
    """Whether `pid` ends within seconds (a zombie not yet reaped by its
    parent is gone too)."""
    for _ in range(100):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                if stat.read().split(") ", 1)[1].startswith("Z"):
                    return True
        except FileNotFoundError:
            return True
        time.sleep(0.05)
    return False


@pytest.mark.parametrize("script, said", [
    ("echo out; echo 'it broke' >&2; exit 3", "(?s)what it did:\nout\nit broke"),
    # As apt-ftparchive says a failure, with status 0.
    ("echo 'E: Could not read the package' >&2; exit 0", "E: Could not read the package"),
])
def test_a_failing_tool_fails_with_its_messages(script, said):
    with pytest.raises(ReleaseError, match=said):
        Runner().run(["sh", "-c", script], "what it did")


def test_a_tool_that_warns_and_succeeds_passes_its_output_on():
    assert Runner().run(["sh", "-c", "echo out; echo 'W: only a warning' >&2"], "what it did") == "out\n"


def test_a_tool_that_hangs_is_ended_with_all_it_started(tmp_path):
    child = tmp_path / "child"
    started = time.monotonic()
    with pytest.raises(ReleaseError, match="signing: sh did not finish in 1 s"):
        Runner().run(["sh", "-c", f"sleep 60 & echo $! > {child}; wait"], "signing", timeout=1)
    assert time.monotonic() - started < 10
    assert gone(int(child.read_text()))


def test_a_stop_of_the_release_ends_the_tool_too(tmp_path):
    child = tmp_path / "child"
    program = (f"import sys; sys.path.insert(0, {str(SOURCE_DIR / 'tools/release')!r})\n"
               "from tools import Runner, Stopped, stop_on_signals\n"
               "stop_on_signals()\n"
               "try:\n"
               f"    Runner().run(['sh', '-c', 'sleep 60 & echo $! > {child}; wait'], 'waiting')\n"
               "except Stopped as stop:\n"
               "    print(stop)\n"
               "    sys.exit(1)\n")
    release = subprocess.Popen([sys.executable, "-c", program], stdout=subprocess.PIPE, text=True)
    for _ in range(100):
        if child.exists() and child.read_text().strip():
            break
        time.sleep(0.05)
    release.send_signal(signal.SIGTERM)
    output, _ = release.communicate(timeout=10)
    assert (release.returncode, output) == (1, "stopped by SIGTERM\n")
    assert gone(int(child.read_text()))


def test_a_release_killed_outright_leaves_no_tool_running(tmp_path):
    # SIGKILL reaches no handler: the tool itself must go with the release.
    tool = tmp_path / "tool"
    program = (f"import sys; sys.path.insert(0, {str(SOURCE_DIR / 'tools/release')!r})\n"
               "from tools import Runner\n"
               f"Runner().run(['sh', '-c', 'echo $$ > {tool}; exec sleep 60'], 'waiting')\n")
    release = subprocess.Popen([sys.executable, "-c", program])
    for _ in range(100):
        if tool.exists() and tool.read_text().strip():
            break
        time.sleep(0.05)
    release.kill()
    release.wait(timeout=10)
    assert gone(int(tool.read_text()))
