"""The releases the fixture made (make_releases.py), in the folder that
SIZE_REPORT_RELEASES names; the tests skip, saying why, where it made none."""
import os
from pathlib import Path

import pytest

from support import Releases


@pytest.fixture(scope="session")
def releases():
    work = Path(os.environ.get("SIZE_REPORT_RELEASES", ""))
    if (work / "skipped").exists():
        pytest.skip((work / "skipped").read_text().strip())
    if not (work / "releases.json").exists():
        pytest.fail(f"no releases in {work}: the fixture (make_releases.py) failed or did not run")
    os.environ["GNUPGHOME"] = Releases(work).gnupg_home
    return Releases(work)
