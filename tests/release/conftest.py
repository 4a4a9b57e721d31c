"""The release program's modules on the tests' path, and a small git
repository's commits."""
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE_DIR = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE_DIR / "tools" / "release"))
sys.dont_write_bytecode = True


@pytest.fixture
def commit():
    """Commits `files` ({path: text}) to the git repository in `folder`,
    made where there is none yet; `env` may date the commit."""
    git = ["git", "-c", "user.name=test", "-c", "user.email=test@example.org"]

    def committed(folder, files, message="a commit", env=None):
        if not (folder / ".git").exists():
            subprocess.run([*git, "init", "--quiet", folder], check=True)
        for path, text in files.items():
            (folder / path).parent.mkdir(parents=True, exist_ok=True)
            (folder / path).write_text(text)
        subprocess.run([*git, "add", "--all"], cwd=folder, check=True)
        subprocess.run([*git, "commit", "--quiet", "--allow-empty", "-m", message], cwd=folder, env=env, check=True)
    return committed
