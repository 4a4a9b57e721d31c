"""The end of a gpg home a test made for itself: its agents ended, and
waited for, before the home goes."""
import os
import subprocess
import time


def end_agents(home):
    """Ends the agents gpg started for `home`, asking again while one still
    answers: gpgconf gives up on an agent that is slow to answer, as on a
    busy machine, and such an agent would outlive the test."""
    env = {**os.environ, "GNUPGHOME": str(home)}
    deadline = time.monotonic() + 30
    while True:
        subprocess.run(["gpgconf", "--kill", "all"], env=env, capture_output=True)
        answer = subprocess.run(["gpg-connect-agent", "--no-autostart", "GETINFO pid", "/bye"], env=env,
                                capture_output=True, text=True).stdout
        if not any(line.startswith("D ") for line in answer.splitlines()) or time.monotonic() > deadline:
            return
        time.sleep(0.2)
