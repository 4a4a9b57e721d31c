"""The releases the fixture made (make_releases.py), in the folder that
SIZE_REPORT_RELEASES names; the tests skip, saying why, where it made none.
They sign in a home of their own with the fixture's keys, whose agent they
end, passing or failing. Run as root over another user's checkout, their
own folders are in the temporary directory, and go as they end."""
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from support import SOURCE_DIR, Releases  # (first: it puts the release's modules on the path)
from gnupg_home import end_agents

ROOTS_OWN = pytest.StashKey[str]()


def pytest_configure(config):
    # Root's files left in a user's build folder would be files that user
    # cannot remove.
    if os.geteuid() == 0 and SOURCE_DIR.stat().st_uid != 0:
        config.option.basetemp = tempfile.mkdtemp(prefix="size-report-root-tests-")
        config.stash[ROOTS_OWN] = config.option.basetemp


def pytest_unconfigure(config):
    if ROOTS_OWN in config.stash:
        shutil.rmtree(config.stash[ROOTS_OWN], ignore_errors=True)


@pytest.fixture(scope="session")
def releases():
    if not os.environ.get("SIZE_REPORT_RELEASES"):
        pytest.skip("no releases to test: SIZE_REPORT_RELEASES names none (ctest --preset full makes them)")
    work = Path(os.environ["SIZE_REPORT_RELEASES"])
    if (work / "skipped").exists():
        pytest.skip((work / "skipped").read_text().strip())
    if not (work / "releases.json").exists():
        pytest.fail(f"no releases in {work}: the fixture (make_releases.py) failed or did not run")
    # Short: gpg-agent's socket path has a length limit.
    home = tempfile.mkdtemp(prefix="size-report-gnupg.", dir="/tmp")
    os.environ["GNUPGHOME"] = home
    try:
        subprocess.run(["gpg", "--batch", "--import", work / "secret-keys.gpg"], capture_output=True, check=True)
        yield Releases(work)
    finally:
        end_agents(home)
        shutil.rmtree(home, ignore_errors=True)
