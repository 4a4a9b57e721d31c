"""The staging step with failures injected: whatever fails (a write, a
signature, a rename of the move into place), the earlier release and its
repositories stay as they were and no staging folder is left; a whole new
release replaces them."""
import errno
import os
import stat

import pytest

import staging as staging_module
from signing import Signer
from staging import ReleaseSet, Staging
from tools import ReleaseError, Runner

NAME = "size-report-1.0.0"


def state(root):
    """Every file under `root`, with its bytes."""
    return {str(path.relative_to(root)): path.read_bytes() for path in sorted(root.rglob("*")) if path.is_file()}


@pytest.fixture
def dist(tmp_path):
    """build/dist with an earlier release and its repositories."""
    root = tmp_path / "dist"
    for path, text in ((f"{NAME}/SHA256SUMS", "earlier sums\n"), (f"{NAME}/size-report.deb", "earlier deb"),
                       ("apt/dists/stable/InRelease", "earlier apt"), ("rpm/repodata/repomd.xml", "earlier rpm"),
                       ("another-users-file", "kept\n")):
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text(text)
    return root


def stage_new(staging, repositories=("apt", "rpm")):
    release_set = ReleaseSet(staging.folder / NAME)
    release_set.write_text("size-report.deb", "new deb")
    for name in repositories:
        (staging.folder / name).mkdir()
        (staging.folder / name / "index").write_text(f"new {name}")
    return release_set


def fail_on_rename(monkeypatch, count):
    """os.rename in the staging step fails at its `count`-th call."""
    calls = []
    real = os.rename

    def rename(source, destination):
        calls.append(source)
        if len(calls) == count:
            raise OSError(errno.EXDEV, "Invalid cross-device link")
        real(source, destination)
    monkeypatch.setattr(staging_module.os, "rename", rename)


def failing_gpg(folder):
    """A gpg that exports a key but cannot sign (a card pulled out)."""
    gpg = folder / "gpg"
    gpg.write_text('#!/bin/sh\ncase " $* " in\n  *--export*) : > "$5"; exit 0 ;;\nesac\n'
                   'echo "gpg: signing failed: Card removed" >&2\nexit 2\n')
    gpg.chmod(gpg.stat().st_mode | stat.S_IXUSR)
    return gpg


def test_a_whole_release_replaces_the_earlier_one(dist):
    with Staging(dist, NAME) as staging:
        stage_new(staging)
        staging.put_in_place()
    assert state(dist) == {f"{NAME}/size-report.deb": b"new deb", "apt/index": b"new apt", "rpm/index": b"new rpm",
                           "another-users-file": b"kept\n"}


@pytest.mark.parametrize("count", range(1, 7), ids=lambda count: f"rename-{count}")
def test_a_failing_rename_keeps_the_earlier_release(dist, monkeypatch, count):
    before = state(dist)
    fail_on_rename(monkeypatch, count)
    with pytest.raises(ReleaseError, match="could not be moved into"):
        with Staging(dist, NAME) as staging:
            stage_new(staging)
            staging.put_in_place()
    assert state(dist) == before
    assert not (dist / f"{NAME}.staging").exists()


def test_a_failing_write_keeps_the_earlier_release(dist, monkeypatch):
    before = state(dist)

    def full_disk(path, text, **_):
        with open(path, "w") as file:
            file.write(text[: len(text) // 2])
        raise OSError(errno.ENOSPC, "No space left on device", str(path))
    with pytest.raises(OSError, match="No space left"):
        with Staging(dist, NAME) as staging:
            release_set = stage_new(staging)
            monkeypatch.setattr(type(release_set.folder), "write_text", full_disk)
            release_set.write_text("SHA256SUMS", "0" * 64 + "  size-report.deb\n")
    assert state(dist) == before
    assert not (dist / f"{NAME}.staging").exists()


def test_a_failing_signature_keeps_the_earlier_release(dist, tmp_path):
    before = state(dist)
    gpg = failing_gpg(tmp_path)
    with pytest.raises(ReleaseError, match='(?s)could not sign SHA256SUMS with the key "KEY".*Card removed'):
        with Staging(dist, NAME) as staging:
            release_set = stage_new(staging)
            release_set.write_text("SHA256SUMS", "sums\n")
            signer = Signer(Runner(), {"gpg": gpg, "gpgv": "gpgv"}, "KEY", staging.folder / "key.gpg")
            signer.sign(release_set.folder / "SHA256SUMS", release_set.folder / "SHA256SUMS.asc")
    assert state(dist) == before
    assert not (dist / f"{NAME}.staging").exists()


def test_an_unsigned_release_removes_the_earlier_repositories_saying_so(dist, capsys):
    with Staging(dist, NAME) as staging:
        stage_new(staging, repositories=())
        staging.put_in_place()
    assert sorted(path.name for path in dist.iterdir()) == ["another-users-file", NAME]
    assert "the earlier apt and dnf repositories are removed" in capsys.readouterr().out


def test_a_staging_folder_a_stopped_run_left_is_removed_first(dist):
    (dist / f"{NAME}.staging/{NAME}").mkdir(parents=True)
    (dist / f"{NAME}.staging/{NAME}/half-written").write_text("stale")
    with Staging(dist, NAME) as staging:
        assert not (staging.folder / NAME).exists()
        stage_new(staging)
        staging.put_in_place()
    assert not (dist / f"{NAME}.staging").exists()
    assert state(dist)[f"{NAME}/size-report.deb"] == b"new deb"


def test_each_file_is_hashed_once_as_written(tmp_path):
    release_set = ReleaseSet(tmp_path / NAME)
    written = release_set.write_text("a.txt", "abc")
    assert written.sha256 == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
    assert written.sha1 == "a9993e364706816aba3e25717850c26c9cd0d89d"
    with pytest.raises(ReleaseError, match="a.txt is made twice"):
        release_set.copy(written.path)
