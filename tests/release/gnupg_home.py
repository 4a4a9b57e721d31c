"""The end of a gpg home a test made for itself: its agents ended, and
waited for, before the home goes."""
import os
import signal
import subprocess
import time
from pathlib import Path


def agents_of(home):
    """The pids of the gpg-agents running for `home`, as their command
    lines name it."""
    pids = []
    for process in Path("/proc").glob("[0-9]*"):
        try:
            arguments = (process / "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if arguments and arguments[0].endswith(b"gpg-agent") and str(home).encode() in arguments:
            pids.append(int(process.name))
    return pids


def end_agents(home):
    """Ends the agents gpg started for `home`: asked by gpgconf, then, for
    one that did not hear it (as under dpkg-buildpackage's tests on a busy
    machine, seen outliving its home), ended by signal; waits until they
    have gone."""
    subprocess.run(["gpgconf", "--kill", "all"], env={**os.environ, "GNUPGHOME": str(home)}, capture_output=True)
    deadline = time.monotonic() + 30
    while agents_of(home) and time.monotonic() < deadline:
        for pid in agents_of(home):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
