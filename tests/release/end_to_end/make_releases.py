#!/usr/bin/env python3
"""The releases the end-to-end tests share (a CTest fixture): two clones of
the working tree in WORK, each released signed with a throwaway key of its
own, for this machine, its variant clang-libcxx, aarch64, s390x, armhf,
alpha (linked dynamically), WebAssembly and Windows, each where its compiler
is here; the two as two builders would: as root, the first by root under
umask 027 and the second by an ordinary user with a home of its own
(OTHER_USER, made where missing) under umask 022 in another time zone;
otherwise both by this user, the first under umask 022 and the second under
027 in another time zone. WORK/releases.json says what was made; where it
cannot be made, WORK/skipped says why. The keys' agents are ended and their
homes removed once the releases are made, passing or failing; the first
home's secret keys are left in WORK/secret-keys.gpg for the tests to sign
with.

    make_releases.py WORK
"""
import hashlib
import json
import os
import pwd
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from support import SKIP_MARKER, clone_working_tree, make_key, release, release_command, table

TARGETS = ["release", "clang-libcxx", "aarch64-linux-gnu", "s390x-linux-gnu", "arm-linux-gnueabihf",
           "alpha-linux-gnu", "wasm32-wasi", "x86_64-w64-mingw32"]
TOOLS = {"git": "git", "gpg": "gnupg", "gpgv": "gpgv", "gpgconf": "gnupg", "sha256sum": "coreutils",
         "dpkg-query": "dpkg", "buildah": "buildah", "tar": "tar", "apt-ftparchive": "apt-utils",
         "createrepo_c": "createrepo-c", "rpmsign": "rpm", "rpmkeys": "rpm", "cmake": "cmake"}
OTHER_USER = "size-report-release"
OTHER_TIME_ZONE = "Pacific/Kiritimati"
SECOND_KEY = "someone else <else@example.org>"


def skipped(work, reason):
    (work / "skipped").write_text(reason + "\n")
    print(f"{SKIP_MARKER}: {reason}")
    return 0


def make(work):
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        packages = " ".join(dict.fromkeys(TOOLS[tool] for tool in missing))
        return skipped(work, f"no {', '.join(missing)} here (on Debian, apt-get install {packages})")
    rows = table()
    targets = []
    for preset in TARGETS:
        if rows[preset].compiler:
            targets.append(preset)
        else:
            print(f"{preset} is left out: no {rows[preset].compiler_name} here "
                  f"(on Debian, apt-get install {rows[preset].packages})")
    # Short: gpg-agent's socket path has a length limit.
    home = tempfile.mkdtemp(prefix="size-report-gnupg.", dir="/tmp")
    os.environ["GNUPGHOME"] = home
    facts = {"targets": targets, "gnupg_homes": [home]}
    try:
        return make_both(work, targets, facts)
    finally:
        end(facts)


def make_both(work, targets, facts):
    as_root = os.getuid() == 0
    keys = {"first": make_key("size-report test <test@example.org>")}
    subprocess.run(["gpg", "--batch", "--export", "--output", work / "first.gpg", keys["first"]], check=True)
    umask = os.umask(0o027 if as_root else 0o022)
    clone_working_tree(work / "first")
    done = release(work / "first", targets, keys["first"], env={**os.environ, "TZ": "UTC"})
    os.umask(umask)
    print(done.stdout)
    if done.returncode == 0 and as_root:
        done, keys["second"] = release_as_other_user(work, targets, facts)
        # The second key's user id here too, as where this user made it, so
        # that a key id of both names two secret keys.
        make_key(SECOND_KEY)
    elif done.returncode == 0:
        keys["second"] = make_key(SECOND_KEY)
        subprocess.run(["gpg", "--batch", "--export", "--output", work / "second.gpg", keys["second"]], check=True)
        umask = os.umask(0o027)
        clone_working_tree(work / "second")
        # Another user as far as the environment tells, with a home of its own.
        other_home = work / "second-home"
        other_home.mkdir()
        done = release(work / "second", targets, keys["second"],
                       env={**os.environ, "TZ": OTHER_TIME_ZONE, "HOME": str(other_home), "USER": OTHER_USER,
                            "LOGNAME": OTHER_USER})
        os.umask(umask)
    if (work / "second").exists():
        print(done.stdout)
    subprocess.run(["gpg", "--batch", "--export-secret-keys", "--output", work / "secret-keys.gpg"], check=True)
    (work / "releases.json").write_text(json.dumps({"targets": targets, "keys": keys}))
    if done.returncode != 0 and "buildah cannot run here" in done.stdout:
        reason = " ".join(done.stdout.split())
        return skipped(work, reason[reason.index("buildah cannot run here"):reason.index("or as root") + 10])
    if done.returncode != 0:
        print("a release failed", file=sys.stderr)
        return 1
    return 0


def release_as_other_user(work, targets, facts):
    """The second release, by OTHER_USER in a clone in its home, under umask
    022, with a key of its own; WORK/second names that clone."""
    if subprocess.run(["id", "-u", OTHER_USER], capture_output=True).returncode != 0:
        subprocess.run(["useradd", "--create-home", "--shell", "/bin/bash", OTHER_USER], check=True)
    user = pwd.getpwnam(OTHER_USER)
    # Named after WORK, so that another build folder's fixture keeps its own.
    clone = Path(user.pw_dir) / f"second-{hashlib.sha256(str(work).encode()).hexdigest()[:12]}"
    shutil.rmtree(clone, ignore_errors=True)
    umask = os.umask(0o022)
    clone_working_tree(clone)
    os.umask(umask)
    for leftover in (f"{clone}.gnupg-home", f"{clone}.key", f"{clone}.gpg"):
        Path(leftover).unlink(missing_ok=True)
    subprocess.run(["chown", "-R", f"{OTHER_USER}:", clone], check=True)
    (work / "second").symlink_to(clone)
    command = release_command(targets)
    signed_command = f'{shlex.join(command[:-2])} "-DSIZE_REPORT_SIGNING_KEY=$key" {shlex.join(command[-2:])}'
    script = f"""
umask 022
export GNUPGHOME=$(mktemp -d /tmp/size-report-gnupg.XXXXXX)
echo "$GNUPGHOME" >{shlex.quote(str(clone))}.gnupg-home
gpg --batch --passphrase '' --quick-gen-key {shlex.quote(SECOND_KEY)} ed25519 sign never 2>/dev/null
key=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" {{ print $10; exit }}')
echo "$key" >{shlex.quote(str(clone))}.key
gpg --batch --export --output {shlex.quote(str(clone))}.gpg "$key"
cd {shlex.quote(str(clone))}
TZ={OTHER_TIME_ZONE} {signed_command} 2>&1
"""
    done = subprocess.run(["runuser", "--login", OTHER_USER, "--command", "bash -eu -s"], input=script,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    facts["other_user"] = OTHER_USER
    if Path(f"{clone}.gnupg-home").exists():
        facts["gnupg_homes"].append(Path(f"{clone}.gnupg-home").read_text().strip())
    shutil.copyfile(f"{clone}.gpg", work / "second.gpg")
    return done, Path(f"{clone}.key").read_text().strip()


def end(facts):
    """Every key home's agents ended (as its user) and the home removed."""
    for home in facts["gnupg_homes"]:
        user = ["runuser", "-u", facts["other_user"], "--"] if home != facts["gnupg_homes"][0] else []
        subprocess.run([*user, "gpgconf", "--kill", "all"], env={**os.environ, "GNUPGHOME": home})
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(make(Path(sys.argv[1])))
