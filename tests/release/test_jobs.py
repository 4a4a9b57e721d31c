"""Jobs at once, as the release builds its targets: up to N running, their
results in the order given whichever ends first, a line as each ends; one
failure ends the tools of the others and names every job that failed with
the end of its log; a stop ends them all; a terminal's last line says what
runs, a log gets plain lines."""
import os
import pty
import re
import signal
import subprocess
import sys
import threading

import pytest

from release import SOURCE_DIR
from test_tools import PATIENCE, gone, release_running, wait_for, written
from tools import Job, ReleaseError, Runner, beside, run_at_once


@pytest.mark.parametrize("jobs, count", [(1, 4), (3, 3), (3, 5)])
def test_up_to_n_jobs_run_at_once_and_their_results_keep_the_order_given(tmp_path, capsys, jobs, count):
    running, most = [], []
    lock = threading.Lock()
    # With more than one job, every job of the first round waits for the
    # others of it: it passes only if they run at once.
    together = threading.Barrier(min(jobs, count), timeout=PATIENCE)

    def work(index, runner):
        with lock:
            running.append(index)
            most.append(len(running))
        if jobs > 1 and index < jobs:
            together.wait()
        # The later ones end first.
        said = runner.run(["sh", "-c", f'sleep 0.{count - index}; echo "$1"', "sh", f"job {index}"], "a job")
        with lock:
            running.remove(index)
        return said.strip()

    names = [f"job-{index}" for index in range(count)]
    results = run_at_once(jobs, Runner(), [Job(name, tmp_path / f"{name}.log", lambda runner, index=index:
                                               work(index, runner)) for index, name in enumerate(names)])
    assert results == [f"job {index}" for index in range(count)]
    assert max(most) == jobs
    lines = capsys.readouterr().out.splitlines()
    ended = [re.fullmatch(rf"release: \[(\d+)/{count}\] (job-\d+): done in \d+\.\d s", line) for line in lines]
    assert [int(found.group(1)) for found in ended if found] == list(range(1, count + 1)), lines
    assert sorted(found.group(2) for found in ended if found) == names
    assert "\x1b" not in "".join(lines)
    # Each job's tools wrote to its own log.
    assert (tmp_path / "job-1.log").read_text() == "sh -c sleep 0.%d; echo \"$1\" sh job 1\njob 1\n" % (count - 1)


def test_a_failure_ends_the_jobs_running_starts_no_other_and_names_every_failure_with_its_log(tmp_path, capsys):
    hanging = tmp_path / "hanging"
    started_late = tmp_path / "started-late"
    fails_log = tmp_path / "fails.log"

    def hangs(runner):
        runner.run(["sh", "-c", 'sleep 600 & echo $! > "$1"; wait', "sh", hanging], "hanging")

    def fails(runner):
        wait_for(lambda: written(hanging), "the other job's tool started")
        runner.run(["sh", "-c", "echo building; echo 'cc: it broke' >&2; exit 2"], "fails failed to build")

    def fails_in_reading(runner):
        # Failing in the release's own code once the other's tool failed: the
        # first failure, which ends the jobs' tools, cannot end this one.
        runner.run(["echo", "configured"], "reading")
        wait_for(lambda: written(fails_log), "the other job's tool failed")
        raise ReleaseError("reads: its build could not be read")

    def later(runner):
        started_late.write_text("started\n")

    work = [Job("hangs", tmp_path / "hangs.log", hangs), Job("fails", fails_log, fails),
            Job("reads", tmp_path / "reads.log", fails_in_reading), Job("later", tmp_path / "later.log", later)]
    raised = []

    def release():
        try:
            run_at_once(3, Runner(), work)
        except ReleaseError as error:
            raised.append(error)
    try:
        # Bounded, as the hanging job would hold a release that waited for it.
        building = threading.Thread(target=release)
        building.start()
        building.join(PATIENCE)
        assert not building.is_alive(), "the failures did not end the job still running"
    finally:
        if written(hanging) and not gone(int(hanging.read_text())):
            os.kill(int(hanging.read_text()), signal.SIGKILL)
    assert gone(int(hanging.read_text())), "the hanging job's tool still runs"
    assert not started_late.exists()
    [said] = map(str, raised)
    assert f"fails failed to build; the end of its log, {fails_log}:\n" \
        "sh -c echo building; echo 'cc: it broke' >&2; exit 2\nbuilding\ncc: it broke" in said, said
    assert f"reads: its build could not be read; the end of its log, {tmp_path / 'reads.log'}:\necho configured\n" \
        "configured" in said, said
    assert "hanging" not in said
    lines = capsys.readouterr().out.splitlines()
    failed = [re.fullmatch(rf"release: \[\d/4\] (\w+): failed \(its log: {tmp_path}/\1.log\) after \d+\.\d s", line)
              for line in lines]
    assert sorted(found.group(1) for found in failed if found) == ["fails", "reads"], lines


def test_a_failure_shows_only_the_end_of_a_long_log(tmp_path):
    def fails(runner):
        runner.run(["sh", "-c", "seq 1 100; exit 1"], "counting failed")

    with pytest.raises(ReleaseError) as raised:
        run_at_once(1, Runner(), [Job("counts", tmp_path / "counts.log", fails)])
    assert str(raised.value).splitlines()[-3:] == ["98", "99", "100"]
    assert "\n80\n" not in str(raised.value) and "\n81\n" in str(raised.value)


PROLOGUE = f"import sys; sys.path.insert(0, {str(SOURCE_DIR / 'tools/release')!r})\n" \
    "from pathlib import Path\nfrom tools import Job, Runner, run_at_once\n"


def test_a_stop_ends_every_job(tmp_path):
    pids = [tmp_path / "first", tmp_path / "second"]
    program = (
        "from pathlib import Path\nfrom tools import Job, run_at_once\n"
        "def hang(pid):\n"
        "    return lambda runner: runner.run(['sh', '-c', 'sleep 600 & echo $! > \"$1\"; wait', 'sh', pid], 'hangs')\n"
        "try:\n"
        "    run_at_once(2, Runner(), [Job(pid, Path(pid + '.log'), hang(pid)) for pid in sys.argv[1:]])\n"
        "except Stopped as stop:\n"
        "    print(stop)\n"
        "    sys.exit(1)\n")
    release = release_running(program, *pids)
    try:
        wait_for(lambda: all(written(pid) for pid in pids), "both jobs' tools started")
        release.send_signal(signal.SIGTERM)
        output, _ = release.communicate(timeout=PATIENCE)
        assert (release.returncode, output.splitlines()[-1]) == (1, "stopped by SIGTERM")
        for pid in pids:
            wait_for(lambda: gone(int(pid.read_text())), f"{pid.name}'s tool ended")
    finally:
        release.kill()
        release.wait()
        for pid in pids:
            if written(pid) and not gone(int(pid.read_text())):
                os.kill(int(pid.read_text()), signal.SIGKILL)


def test_on_a_terminal_one_line_says_what_runs_and_is_rewritten_in_place(tmp_path):
    program = PROLOGUE + ("run_at_once(1, Runner(), [Job('sleeper', Path(sys.argv[1]), "
                          "lambda runner: runner.run(['sleep', '2.5'], 'sleeping'))])\n")
    main, terminal = pty.openpty()
    process = subprocess.Popen([sys.executable, "-c", program, tmp_path / "sleeper.log"], stdout=terminal,
                               stderr=subprocess.PIPE)
    os.close(terminal)
    shown = b""
    try:
        while chunk := read_or_end(main):
            shown += chunk
    finally:
        os.close(main)
        process.wait(timeout=PATIENCE)
    assert process.returncode == 0, process.stderr.read()
    text = shown.decode()
    assert re.search(r"release: 0/1 done; running 1 for up to \d+ s: sleeper\r\x1b\[K", text), repr(text)
    assert re.search(r"\r\x1b\[Krelease: \[1/1\] sleeper: done in \d+\.\d s\r?\n", text), repr(text)
    # The status line is gone at the end: nothing follows the last line.
    assert text.endswith("\r\x1b[K"), repr(text)


def read_or_end(descriptor):
    """What the terminal's other end reads, or b"" once the writer is gone
    (Linux then fails the read with EIO)."""
    try:
        return os.read(descriptor, 4096)
    except OSError:
        return b""


def test_a_tool_run_beside_is_waited_for_and_ended_if_what_it_runs_beside_fails(tmp_path):
    finished = tmp_path / "finished"
    with beside(Runner(), ["sh", "-c", 'sleep 1; echo done > "$1"', "sh", finished], "ahead"):
        pass
    assert finished.read_text() == "done\n"
    pid = tmp_path / "pid"
    ended = []

    def fails():
        try:
            with beside(Runner(), ["sh", "-c", 'echo $$ > "$1.new" && mv "$1.new" "$1"; exec sleep 600', "sh", pid],
                        "ahead"):
                wait_for(lambda: written(pid), "the tool started")
                raise ReleaseError("the block failed")
        except ReleaseError:
            ended.append(True)
    failing = threading.Thread(target=fails)
    try:
        failing.start()
        failing.join(PATIENCE)
        assert ended == [True], "the tool beside was not ended"
    finally:
        if written(pid) and not gone(int(pid.read_text())):
            os.kill(int(pid.read_text()), signal.SIGKILL)
