"""The steps after the build, over small fakes of what it made: which
builds the image holds, and when an earlier build is taken again."""
import json
from pathlib import Path
from types import SimpleNamespace

import pytest

import build
import image
from checks import Target
from tools import ReleaseError


def target(preset, kind="linux", platform="linux/arm64", variant_of="-"):
    return Target(preset, kind, "arm64", "aarch64", platform, variant_of, "c++", "/usr/bin/c++", True, "g++",
                  "1 1 4 4 8 2 8 32 1", "", "static")


@pytest.mark.parametrize("each, reason", [
    (SimpleNamespace(target=target("aarch64-linux-gnu"), static=True), None),
    (SimpleNamespace(target=target("clang-libcxx", kind="host", variant_of="release"), static=True),
     "clang-libcxx, a variant of release"),
    (SimpleNamespace(target=target("powerpc-linux-gnu", platform="-"), static=True),
     "powerpc-linux-gnu, which has no OCI platform"),
    (SimpleNamespace(target=target("alpha-linux-gnu", platform="linux/alpha"), static=False),
     "alpha-linux-gnu, whose program is linked dynamically"),
    (SimpleNamespace(target=target("x86_64-w64-mingw32", kind="windows", platform="-"), static=True), ""),
], ids=["held", "variant", "no-platform", "dynamic", "not-linux"])
def test_the_image_holds_each_static_linux_build_with_a_platform_and_says_why_not_others(capsys, each, reason):
    held = image.image_builds([each])
    said = capsys.readouterr().out
    assert held == ([each] if reason is None else [])
    assert (f"left out of the image: {reason}" in said) if reason else said == ""


def built(folder, text="deb"):
    """A build folder holding a package, as read_build reads one."""
    folder.mkdir(parents=True, exist_ok=True)
    package = folder / "size-report_1.0.0_arm64.deb"
    package.write_text(text)
    return build.Build(target=target("aarch64-linux-gnu"), folder=folder, packages=[package], static=True,
                       components=[("glibc", "2.36-8", "LGPL-2.1-or-later", True, Path("/copyright"))], dlls=[],
                       compiler_package=("g++-12-aarch64-linux-gnu", "12.2.0-14cross1", "amd64"),
                       compiler="/usr/bin/aarch64-linux-gnu-g++", runtimes=[])


MADE_BY = {"commit": "c0ffee", "settings": ["-DSIZE_REPORT_PACKAGE_REVISION=1"], "epoch": 1, "source": "/clone",
           "cmake": "ab" * 32}


@pytest.mark.parametrize("change, taken", [
    (None, True),
    ("another commit", False),
    ("a changed package", False),
    ("a newer library", False),
    ("no stamp", False),
    ("unreadable build", False),
], ids=["same", "other-commit", "changed-package", "newer-library", "no-stamp", "unreadable"])
def test_an_earlier_build_is_taken_only_where_it_is_still_the_releases_own(monkeypatch, tmp_path, change, taken):
    folder = tmp_path / "build/aarch64-linux-gnu"
    earlier = built(folder)
    (folder / build.STAMP).write_text(json.dumps({"made_by": MADE_BY, "made": build.summary(earlier)}))
    now = built(folder)
    made_by = dict(MADE_BY)
    if change == "another commit":
        made_by["commit"] = "decaf"
    elif change == "a changed package":
        now = built(folder, "another deb")
    elif change == "a newer library":
        now.components = [("glibc", "2.36-9", *now.components[0][2:])]
    elif change == "no stamp":
        (folder / build.STAMP).unlink()

    def read_build(plan, runner, target, folder):
        if change == "unreadable build":
            raise ReleaseError("its linker wrote no map")
        return now
    monkeypatch.setattr(build, "read_build", read_build)
    found = build.reusable(None, None, now.target, folder, made_by)
    assert (found is now) if taken else found is None
