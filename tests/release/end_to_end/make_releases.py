#!/usr/bin/env python3
"""The releases the end-to-end tests share (a CTest fixture): two clones of
the working tree in WORK, each released signed with a throwaway key of its
own, for this machine, its variant clang-libcxx, aarch64, s390x, armhf,
alpha (linked dynamically), WebAssembly and Windows, each where its compiler is here; the second under
another umask (027) and time zone, as another builder would. WORK/releases.json
says what was made; where it cannot be made, WORK/skipped says why.

    make_releases.py WORK
    make_releases.py --end WORK   (ends the keys' agent, removes their home)
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from support import SKIP_MARKER, clone_working_tree, make_key, release, table

TARGETS = ["release", "clang-libcxx", "aarch64-linux-gnu", "s390x-linux-gnu", "arm-linux-gnueabihf",
           "alpha-linux-gnu", "wasm32-wasi", "x86_64-w64-mingw32"]
TOOLS = {"git": "git", "gpg": "gnupg", "gpgv": "gpgv", "gpgconf": "gnupg", "sha256sum": "coreutils",
         "dpkg-query": "dpkg", "buildah": "buildah", "tar": "tar", "apt-ftparchive": "apt-utils",
         "createrepo_c": "createrepo-c", "rpmsign": "rpm", "rpmkeys": "rpm", "cmake": "cmake"}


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
    keys = {"first": make_key("size-report test <test@example.org>"),
            "second": make_key("someone else <else@example.org>")}
    for clone, key in keys.items():
        subprocess.run(["gpg", "--batch", "--export", "--output", work / f"{clone}.gpg", key], check=True)
        umask = os.umask(0o027 if clone == "second" else 0o022)
        clone_working_tree(work / clone)
        done = release(work / clone, targets, key, env={**os.environ, "TZ": "Pacific/Kiritimati" if clone == "second" else "UTC"})
        os.umask(umask)
        print(done.stdout)
        if done.returncode != 0 and "buildah cannot run here" in done.stdout:
            reason = " ".join(done.stdout.split())
            return skipped(work, reason[reason.index("buildah cannot run here"):reason.index("or as root") + 10])
        if done.returncode != 0:
            print(f"the release in the {clone} clone failed", file=sys.stderr)
            return 1
    (work / "releases.json").write_text(json.dumps({"targets": targets, "keys": keys, "gnupg_home": home}))
    return 0


def end(work):
    facts = work / "releases.json"
    if facts.exists():
        home = json.loads(facts.read_text())["gnupg_home"]
        subprocess.run(["gpgconf", "--kill", "gpg-agent"], env={**os.environ, "GNUPGHOME": home})
        shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "--end":
        sys.exit(end(Path(sys.argv[2])))
    sys.exit(make(Path(sys.argv[1])))
