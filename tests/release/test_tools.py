"""The one way the release runs a tool: its status and its E: lines
checked, a tool that hangs ended with all it started, a stop of the
release reaching the tool too, a release killed outright taking the tool
with it. And the one way it writes a file: a full disk named as the file
it fills."""
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

from release import SOURCE_DIR
from tools import ReleaseError, Runner, append_file, copy_file, write_file


# However busy the machine: the events waited for come in seconds, and a
# bound of a minute is for a test that would otherwise hang.
PATIENCE = 60


def wait_for(condition, what):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        assert time.monotonic() < deadline, f"{what}: not within {PATIENCE} s"
        time.sleep(0.02)


def gone(pid):
    """Whether `pid` has ended (a zombie not yet reaped by its parent is
    gone too)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().split(") ", 1)[1].startswith("Z")
    except FileNotFoundError:
        return True


def written(path):
    return path.exists() and path.read_text().endswith("\n")


@pytest.fixture
def leaves_nothing():
    """Ends, as the test ends, passing or failing, the release-like
    processes it started and the tools' processes whose pids it wrote."""
    started, pid_files = [], []
    yield started, pid_files
    for process in started:
        process.kill()
        process.wait()
    for path in pid_files:
        if written(path) and not gone(int(path.read_text())):
            os.kill(int(path.read_text()), signal.SIGKILL)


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


def test_a_tool_that_hangs_is_ended_with_all_it_started(tmp_path, leaves_nothing):
    child = tmp_path / "child"
    leaves_nothing[1].append(child)
    with pytest.raises(ReleaseError, match="signing: sh did not finish in 1 s"):
        Runner().run(["sh", "-c", 'sleep 600 & echo $! > "$1"; wait', "sh", child], "signing", timeout=1)
    wait_for(lambda: gone(int(child.read_text())), "the tool's child ended")


def release_running(program, *arguments, ignoring=()):
    """A release-like process that runs `program` after stop_on_signals,
    started with the signals `ignoring` ignored (as nohup starts one);
    `program` finds the pid file's path as sys.argv[1]."""
    prologue = (f"import sys; sys.path.insert(0, {str(SOURCE_DIR / 'tools/release')!r})\n"
                "import os, signal, subprocess, time\n"
                "from tools import Runner, Stopped, stop_on_signals\n"
                "stop_on_signals()\n")
    return subprocess.Popen([sys.executable, "-c", prologue + program, *arguments], stdout=subprocess.PIPE, text=True,
                            preexec_fn=lambda: [signal.signal(number, signal.SIG_IGN) for number in ignoring])


# The stop comes while the tool runs, or just as it has started: in the
# gap before the release knows its process group (Popen itself returning).
STOP_WHILE_RUNNING = "Runner().run(['sh', '-c', 'sleep 600 & echo $! > \"$1\"; wait', 'sh', sys.argv[1]], 'waiting')\n"
STOP_AS_IT_STARTS = """popen = subprocess.Popen
def started(*args, **options):
    process = popen(*args, **options)
    deadline = time.monotonic() + 60
    while not os.path.exists(sys.argv[1]) or not open(sys.argv[1]).read().endswith("\\n"):
        assert time.monotonic() < deadline, "the tool wrote no pid"
        time.sleep(0.01)
    os.kill(os.getpid(), signal.SIGTERM)
    return process
subprocess.Popen = started
Runner().run(['sh', '-c', 'sleep 600 & echo $! > "$1"; wait', 'sh', sys.argv[1]], 'waiting')
"""


@pytest.mark.parametrize("program", [STOP_WHILE_RUNNING, STOP_AS_IT_STARTS], ids=["running", "starting"])
def test_a_stop_of_the_release_ends_the_tool_and_all_it_started(tmp_path, leaves_nothing, program):
    child = tmp_path / "child"
    release = release_running("try:\n" + "".join(f"    {line}\n" for line in program.splitlines())
                              + "except Stopped as stop:\n    print(stop)\n    sys.exit(1)\n", child)
    leaves_nothing[0].append(release)
    leaves_nothing[1].append(child)
    wait_for(lambda: written(child), "the tool started its child")
    if program is STOP_WHILE_RUNNING:
        release.send_signal(signal.SIGTERM)
    output, _ = release.communicate(timeout=PATIENCE)
    assert (release.returncode, output) == (1, "stopped by SIGTERM\n")
    wait_for(lambda: gone(int(child.read_text())), "the tool's child ended")


def test_a_hangup_the_user_ignores_stays_ignored_by_the_release_and_its_tool(tmp_path, leaves_nothing):
    """As under nohup, when the terminal closes."""
    child = tmp_path / "child"
    release = release_running("print(Runner().run(['sh', '-c', 'echo $$ > \"$1\"; sleep 1; echo done', 'sh', "
                              "sys.argv[1]], 'waiting'))\n", child, ignoring=(signal.SIGHUP,))
    leaves_nothing[0].append(release)
    leaves_nothing[1].append(child)
    wait_for(lambda: written(child), "the tool started")
    release.send_signal(signal.SIGHUP)
    os.kill(int(child.read_text()), signal.SIGHUP)
    output, _ = release.communicate(timeout=PATIENCE)
    assert (release.returncode, output) == (0, "done\n\n")


def test_the_tool_starts_with_the_stops_let_in():
    # The tool itself reads its mask: a shell in between would show its own,
    # which it blocks whole for a moment as it starts a command.
    blocked = Runner().run(["sed", "-n", "s/^SigBlk:\t//p", "/proc/self/status"], "reading the mask")
    stops = (1 << (signal.SIGINT - 1)) | (1 << (signal.SIGTERM - 1)) | (1 << (signal.SIGHUP - 1))
    assert int(blocked, 16) & stops == 0


def test_a_release_killed_outright_leaves_no_tool_running(tmp_path, leaves_nothing):
    # SIGKILL reaches no handler: the tool itself must go with the release.
    tool = tmp_path / "tool"
    release = release_running("Runner().run(['sh', '-c', 'echo $$ > \"$1\"; exec sleep 600', 'sh', sys.argv[1]], "
                              "'waiting')\n", tool)
    leaves_nothing[0].append(release)
    leaves_nothing[1].append(tool)
    wait_for(lambda: written(tool), "the tool started")
    release.kill()
    release.wait(timeout=PATIENCE)
    wait_for(lambda: gone(int(tool.read_text())), "the tool ended")


@pytest.mark.parametrize("write", [lambda full, source: write_file(full, "text\n"),
                                   lambda full, source: write_file(full, b"bytes\n"),
                                   lambda full, source: copy_file(source, full),
                                   lambda full, source: append_file(Path(full), "a tool's output\n")],
                         ids=["text", "bytes", "copy", "log"])
def test_a_full_disk_is_said_of_the_file_written(tmp_path, write):
    """Python's own error names no file where the disk fills as the file is
    closed, and the source where a copy's destination fills."""
    full = "/dev/full"
    if not os.path.exists(full):
        pytest.skip("no /dev/full here, a device that is always full")
    source = tmp_path / "source"
    source.write_text("text\n")
    with pytest.raises(ReleaseError, match=f"^{full} could not be written: No space left on device$"):
        write(full, source)
