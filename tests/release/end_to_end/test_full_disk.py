"""The release command on a file system that fills up, from the first clone
the fixture released. Needs root, to mount a small tmpfs."""
import os
import shutil

import pytest

from support import dist_name, git, release, run, served_whole


def test_a_file_system_that_fills_up_leaves_a_whole_release_or_none(releases, tmp_path):
    """At any size, build/dist holds a whole set that verifies, with its
    signed repositories, or no SHA256SUMS, signature or repository. Needs
    root, to mount a small tmpfs."""
    if os.geteuid() != 0 or not shutil.which("mount"):
        pytest.skip("mounting a small tmpfs needs root")
    clone = tmp_path / "full"
    # (The fixture's clone may be a user's.)
    git("clone", "--quiet", "--no-hardlinks", releases.first, clone, cwd=tmp_path)
    assert release(clone, ["release"], releases.keys["first"]).returncode == 0
    size = int(run(["du", "-sk", clone / "build/dist"]).stdout.split()[0])
    shutil.rmtree(clone / "build/dist")
    (clone / "build/dist").mkdir()
    sizes = [64, size // 2, *(size + 20 * step for step in range(-3, 4)), size * 4]
    keyring = releases.work / "first.gpg"
    for kib in sizes:
        mounted = run(["mount", "-t", "tmpfs", "-o", f"size={kib}k", "tmpfs", clone / "build/dist"])
        if mounted.returncode != 0:
            pytest.skip(f"no tmpfs could be mounted ({mounted.stdout.strip()})")
        try:
            # The build the first release made, each time: what fills up is
            # what comes after it.
            done = release(clone, ["release"], releases.keys["first"], reuse=True)
            is_whole = done.returncode == 0 and served_whole(clone, keyring)
            folder = clone / f"build/dist/{dist_name()}"
            leftovers = [path for path in [folder / "SHA256SUMS", *folder.glob("*.asc"), clone / "build/dist/apt",
                                           clone / "build/dist/rpm"] if path.exists()]
        finally:
            run(["umount", clone / "build/dist"])
        if kib == sizes[-1]:
            assert is_whole, f"on a {kib} KiB file system, room enough, the release failed:\n{done.stdout}"
        elif not is_whole:
            assert done.returncode != 0 and not leftovers, \
                f"on a {kib} KiB file system (the set takes {size}), status {done.returncode}, left {leftovers}"
            # Said of what filled up, by name (buildah says it in Go's lower case).
            said = " ".join(done.stdout.split())
            assert "no space left on device" in said.lower() and str(clone / "build/dist") in said \
                and "release: a file" not in said, f"on a {kib} KiB file system, the release said:\n{done.stdout}"
