"""The release program's modules on the tests' path, a small git
repository's commits, and a gpg home of the test's own with keys made in it."""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from gnupg_home import end_agents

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


@pytest.fixture
def gnupg(monkeypatch):
    """A GNUPGHOME of its own (short: the agent's socket path is limited)."""
    if not shutil.which("gpg") or not shutil.which("gpgconf"):
        pytest.skip("no gpg here (on Debian, apt-get install gnupg)")
    home = tempfile.mkdtemp(prefix="size-report-gnupg.", dir="/tmp")
    monkeypatch.setenv("GNUPGHOME", home)
    yield home
    end_agents(home)
    shutil.rmtree(home, ignore_errors=True)


@pytest.fixture
def make_key(gnupg):
    """Makes a signing key of `user` without a passphrase in the test's
    GNUPGHOME; its fingerprint."""
    def made(user):
        subprocess.run(["gpg", "--batch", "--passphrase", "", "--quick-gen-key", user, "ed25519", "sign", "never"],
                       capture_output=True, check=True)
        listing = subprocess.run(["gpg", "--with-colons", "--list-keys", user], capture_output=True, text=True).stdout
        return [line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr:")][-1]
    return made
