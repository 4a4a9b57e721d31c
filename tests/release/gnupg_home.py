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
    """Ends the agents gpg started for `home`: asked by gpgconf, which an
    agent with a request pending puts off (one was seen outliving its home
    on a busy machine); then by SIGINT, which gpg-agent takes as "now", and
    last by SIGKILL; waits until they have gone."""
    subprocess.run(["gpgconf", "--kill", "all"], env={**os.environ, "GNUPGHOME": str(home)}, capture_output=True)
    deadline = time.monotonic() + 10
    while agents_of(home):
        for pid in agents_of(home):
            try:
                os.kill(pid, signal.SIGINT if time.monotonic() < deadline else signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
