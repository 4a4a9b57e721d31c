"""Another user's release of the first clone's commit, as another builder
makes it: a user of its own (size-report-release, made where missing), a
clone in its home, a key of its own made there, another time zone; the
same set as the first release but for the signatures. Needs root."""
import hashlib
import os
import shlex
import shutil
import subprocess
from pathlib import Path

import pytest

from support import KEY_FILE, SIGNED, git, release_command, state

OTHER_USER = "size-report-release"


def test_another_users_release_is_the_first_ones_but_for_the_signatures(releases):
    if os.geteuid() != 0:
        pytest.skip("releasing as another user needs root, to be that user")
    if subprocess.run(["id", "-u", OTHER_USER], capture_output=True).returncode != 0:
        subprocess.run(["useradd", "--create-home", "--shell", "/bin/bash", OTHER_USER], check=True)
    home = subprocess.run(["getent", "passwd", OTHER_USER], capture_output=True, text=True,
                          check=True).stdout.split(":")[5]
    # Named after the fixture's folder, so that another build folder's run
    # keeps its own.
    clone = Path(home) / f"release-of-{hashlib.sha256(str(releases.work).encode()).hexdigest()[:12]}"
    shutil.rmtree(clone, ignore_errors=True)
    git("clone", "--quiet", "--no-hardlinks", releases.first, clone, cwd=home)
    # The first's origin, which the image and the provenance name.
    git("remote", "set-url", "origin", git("remote", "get-url", "origin", cwd=releases.first).strip(), cwd=clone)
    subprocess.run(["chown", "-R", f"{OTHER_USER}:", clone], check=True)
    command = release_command(releases.targets)
    script = f"""
umask 022
export GNUPGHOME=$(mktemp -d /tmp/size-report-gnupg.XXXXXX)
trap 'gpgconf --kill all; rm -rf "$GNUPGHOME"' EXIT
gpg --batch --passphrase '' --quick-gen-key 'someone else <else@example.org>' ed25519 sign never 2>/dev/null
key=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" {{ print $10; exit }}')
cd {shlex.quote(str(clone))}
TZ=Pacific/Kiritimati {shlex.join(command[:-2])} "-DSIZE_REPORT_SIGNING_KEY=$key" {shlex.join(command[-2:])} 2>&1
"""
    try:
        done = subprocess.run(["runuser", "--login", OTHER_USER, "--command", "bash -eu -s"], input=script,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        assert done.returncode == 0, done.stdout
        first, other = (state(releases.folder(folder)) for folder in (releases.first, clone))
        assert sorted(first) == sorted(other)
        # Signed with a key of its own, which the set holds.
        assert {name for name in first if first[name] != other[name]} == {*SIGNED, KEY_FILE}
    finally:
        shutil.rmtree(clone, ignore_errors=True)
