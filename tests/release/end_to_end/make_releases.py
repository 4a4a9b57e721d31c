#!/usr/bin/env python3
"""The releases the end-to-end tests share (a CTest fixture): two clones of
the working tree in WORK, each released signed with a throwaway key of its
own, for this machine, its variant clang-libcxx, aarch64, ppc64el, armhf,
alpha (linked dynamically), WebAssembly and Windows, each where its compiler
is here; the two as two builders would, though by this user: the first
under umask 022 at the default jobs, the second under 027 in another time
zone with a home of its own (another user's release, as root:
test_other_user.py), one target at a time.
WORK/releases.json says what was made; where it cannot be made, WORK/skipped
says why; WORK/dpkg-before.txt and dpkg-after.txt, what dpkg holds before
and after. The key's agents are ended and its home removed once the releases
are made, passing or failing; its secret keys are left in
WORK/secret-keys.gpg for the tests to sign with.

    make_releases.py WORK
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from support import SKIP_MARKER, clone_working_tree, make_key, release, table  # (first: the path)
from gnupg_home import end_agents

TARGETS = ["release", "clang-libcxx", "aarch64-linux-gnu", "powerpc64le-linux-gnu", "arm-linux-gnueabihf",
           "alpha-linux-gnu", "wasm32-wasi", "x86_64-w64-mingw32"]
TOOLS = {"git": "git", "gpg": "gnupg", "gpgv": "gpgv", "gpgconf": "gnupg", "sha256sum": "coreutils",
         "dpkg-query": "dpkg", "buildah": "buildah", "tar": "tar", "apt-ftparchive": "apt-utils",
         "createrepo_c": "createrepo-c", "rpmsign": "rpm", "rpmkeys": "rpm", "cmake": "cmake"}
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
        if not rows[preset].compiler:
            print(f"{preset} is left out: no {rows[preset].compiler_name} here "
                  f"(on Debian, apt-get install {rows[preset].packages})")
        else:
            targets.append(preset)
    (work / "dpkg-before.txt").write_text(dpkg_state())
    # Short: gpg-agent's socket path has a length limit.
    home = tempfile.mkdtemp(prefix="size-report-gnupg.", dir="/tmp")
    os.environ["GNUPGHOME"] = home
    try:
        return make_both(work, targets)
    finally:
        end_agents(home)
        shutil.rmtree(home, ignore_errors=True)
        (work / "dpkg-after.txt").write_text(dpkg_state())


def dpkg_state():
    """The machine's foreign architectures and installed packages, which a
    release leaves as they were: it installs nothing, adds no architecture."""
    return "".join(subprocess.run(command, capture_output=True, text=True, check=True).stdout for command in (
        ["dpkg", "--print-foreign-architectures"],
        ["dpkg-query", "--show", "--showformat=${Package}:${Architecture} ${Version} ${db:Status-Abbrev}\n"]))


def make_both(work, targets):
    keys = {"first": make_key("size-report test <test@example.org>")}
    subprocess.run(["gpg", "--batch", "--export", "--output", work / "first.gpg", keys["first"]], check=True)
    umask = os.umask(0o022)
    clone_working_tree(work / "first")
    done = release(work / "first", targets, keys["first"], env={**os.environ, "TZ": "UTC"})
    os.umask(umask)
    print(done.stdout)
    if done.returncode == 0:
        keys["second"] = make_key(SECOND_KEY)
        subprocess.run(["gpg", "--batch", "--export", "--output", work / "second.gpg", keys["second"]], check=True)
        umask = os.umask(0o027)
        clone_working_tree(work / "second")
        # Another user as far as the environment tells, with a home of its own.
        other_home = work / "second-home"
        other_home.mkdir()
        done = release(work / "second", targets, keys["second"], jobs=1,
                       env={**os.environ, "TZ": OTHER_TIME_ZONE, "HOME": str(other_home),
                            "USER": "size-report-release", "LOGNAME": "size-report-release"})
        os.umask(umask)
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


if __name__ == "__main__":
    sys.exit(make(Path(sys.argv[1])))
