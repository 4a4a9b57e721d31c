"""Where a release is made and how it is put in place, with failures
injected: whatever fails before the switch (a write, a signature, a rename)
or wherever a run stops, build/dist serves one whole release; a second
release at once is refused; a whole new release replaces the earlier one."""
import errno
import fcntl
import os
import shutil
import stat
from pathlib import Path

import pytest

import dist as dist_module
from artifacts import ReleaseSet
from dist import Dist, remove
from signing import Signer
from tools import ReleaseError, Runner

NAME = "size-report-1.0.0"


def served(root):
    """What build/dist serves through its entries: every file, with its
    bytes (the lock aside)."""
    files = {}
    for entry in sorted(root.iterdir()):
        if entry.name in (".release.lock", "releases", "current"):
            continue
        for path in sorted(entry.rglob("*")) if entry.is_dir() else ():
            if path.is_file():
                files[f"{entry.name}/{path.relative_to(entry)}"] = path.read_bytes()
    return files


def make(dist, repositories=("apt", "rpm"), text="new"):
    """A release made whole in a folder of its own; its folder."""
    folder, work = dist.new_release()
    release_set = ReleaseSet(folder / NAME)
    release_set.write_text("size-report.deb", f"{text} deb", "deb", "release")
    for name in repositories:
        (folder / name).mkdir()
        (folder / name / "index").write_text(f"{text} {name}")
    return folder, work


@pytest.fixture
def dist(tmp_path):
    """build/dist serving an earlier release and its repositories, beside a
    file of another user's."""
    dist = Dist(tmp_path / "dist", NAME)
    dist.root.mkdir()
    (dist.root / "another-users-file").write_text("kept\n")
    folder, _ = make(dist, text="earlier")
    dist.switch(folder)
    return dist


EARLIER = {"apt/index": b"earlier apt", "rpm/index": b"earlier rpm", f"{NAME}/size-report.deb": b"earlier deb"}


def test_a_whole_release_replaces_the_earlier_one(dist):
    assert served(dist.root) == EARLIER
    folder, _ = make(dist)
    dist.switch(folder)
    assert served(dist.root) == {"apt/index": b"new apt", "rpm/index": b"new rpm", f"{NAME}/size-report.deb": b"new deb"}
    assert [path.name for path in dist.releases.iterdir()] == [folder.name]
    assert (dist.root / "another-users-file").read_text() == "kept\n"
    # Links relative to build/dist, which may itself be a link.
    assert os.readlink(dist.root / "apt") == "current/apt"


def test_what_is_served_is_readable_by_all_whatever_the_umask_it_was_made_under(tmp_path):
    umask = os.umask(0o077)
    try:
        dist = Dist(tmp_path / "dist", NAME)
        dist.root.mkdir()
        folder, _ = make(dist)
        (folder / "apt/pool").mkdir()
        (folder / "apt/pool/size-report.deb").write_text("deb")
        dist.switch(folder)
    finally:
        os.umask(umask)
    modes = {str(path.relative_to(dist.releases)).replace(folder.name, "<id>"): stat.S_IMODE(path.stat().st_mode)
             for path in [folder, *folder.rglob("*")]}
    assert stat.S_IMODE(dist.releases.stat().st_mode) == 0o755
    assert modes == {"<id>": 0o755, "<id>/apt": 0o755, "<id>/apt/index": 0o644, "<id>/apt/pool": 0o755,
                     "<id>/apt/pool/size-report.deb": 0o644, "<id>/rpm": 0o755, "<id>/rpm/index": 0o644,
                     f"<id>/{NAME}": 0o755, f"<id>/{NAME}/size-report.deb": 0o644}


def test_an_unsigned_release_removes_the_earlier_repositories_saying_so(dist, capsys):
    folder, _ = make(dist, repositories=())
    dist.switch(folder)
    assert served(dist.root) == {f"{NAME}/size-report.deb": b"new deb"}
    assert not (dist.root / "apt").is_symlink() and not (dist.root / "rpm").is_symlink()
    assert "the earlier apt and dnf repositories are removed" in capsys.readouterr().out


def test_a_failing_switch_keeps_the_earlier_release(dist, monkeypatch):
    def rename(source, destination):
        raise OSError(errno.ENOSPC, "No space left on device")
    monkeypatch.setattr(dist_module.os, "rename", rename)
    folder, work = make(dist)
    with pytest.raises(OSError):
        dist.switch(folder)
    remove(folder), remove(work)
    assert served(dist.root) == EARLIER


def test_a_failing_write_or_signature_leaves_the_earlier_release_served(dist, tmp_path):
    # A gpg that lists and exports the key (to the file after --output)
    # but cannot sign (a card pulled out).
    gpg = tmp_path / "gpg"
    gpg.write_text('#!/bin/sh\ncase " $* " in\n  *--show-keys*) echo "fpr:::::::::KEY:"; exit 0 ;;\n'
                   '  *--list-keys*) printf "pub:u::::::::::scESC:\\nfpr:::::::::KEY:\\n"; exit 0 ;;\n'
                   '  *--export*) while [ "$1" != --output ]; do shift; done; : > "$2"; exit 0 ;;\nesac\n'
                   'echo "gpg: signing failed: Card removed" >&2\nexit 2\n')
    gpg.chmod(gpg.stat().st_mode | stat.S_IXUSR)
    folder, work = make(dist)
    signer = Signer(Runner(), {"gpg": gpg, "gpgv": "gpgv"}, "KEY", "KEY", work / "key.gpg")
    with pytest.raises(ReleaseError, match='(?s)could not sign size-report.deb with the key "KEY".*Card removed'):
        signer.sign(folder / NAME / "size-report.deb", folder / NAME / "size-report.deb.asc")
    assert served(dist.root) == EARLIER


def test_the_rpms_signatures_are_read_whatever_the_locale(tmp_path, monkeypatch):
    """rpmkeys answers in the user's language where rpm-i18n is installed."""
    bin = tmp_path / "bin"
    bin.mkdir()
    fakes = {"gpg": '#!/bin/sh\ncase " $* " in\n  *--show-keys*) echo "fpr:::::::::KEY:" ;;\n'
                    '  *--export*) while [ "$1" != --output ]; do shift; done; : > "$2" ;;\nesac\n',
             "rpmsign": "#!/bin/sh\n",
             "rpmkeys": '#!/bin/sh\ncase " $* " in *--checksig*)\n  if [ "$LC_ALL" = C.UTF-8 ]; then '
                        'echo "$4: digests signatures OK"; else echo "$4: Prüfsummen Signaturen OK"; fi ;;\nesac\n'}
    for name, text in fakes.items():
        (bin / name).write_text(text)
        (bin / name).chmod(0o755)
    monkeypatch.delenv("LC_ALL", raising=False)
    monkeypatch.setenv("LANG", "de_DE.UTF-8")
    rpm = tmp_path / "size-report-1.0.0-1.x86_64.rpm"
    rpm.write_text("rpm")
    signer = Signer(Runner(), {name: str(bin / name) for name in fakes}, "KEY", "KEY", tmp_path / "key.gpg")
    signer.sign_rpms([rpm], tmp_path)


def test_the_switch_flushes_the_new_release_before_serving_it_and_the_links_before_removing_the_earlier(
        dist, monkeypatch):
    """A power cut at any instant: what a link names is on disk, and the
    earlier release goes only once the links to the new one are."""
    events = []
    rename, remove_path = os.rename, dist_module.remove
    monkeypatch.setattr(dist_module, "flush_to_disk", lambda path: events.append(("flush", path.name)))
    monkeypatch.setattr(dist_module.os, "rename",
                        lambda source, target: (events.append(("rename", Path(target).name)), rename(source, target)))
    monkeypatch.setattr(dist_module, "remove", lambda path: (events.append(("remove", path.name)), remove_path(path)))
    earlier = dist.served()
    folder, _ = make(dist)
    dist.switch(folder)
    assert served(dist.root)[f"{NAME}/size-report.deb"] == b"new deb"
    assert events.index(("flush", folder.name)) < events.index(("rename", "current"))
    assert events.index(("rename", "current")) < events.index(("flush", "dist")) < events.index(
        ("remove", earlier.name))
    assert all(events.index(event) < events.index(("flush", "dist")) for event in events if event[0] == "rename")


@pytest.mark.parametrize("left", ["a release half made", "a switch stopped before its last step"])
def test_what_a_stopped_run_left_is_cleared_and_the_served_release_kept(dist, left):
    folder, work = make(dist)
    if left == "a switch stopped before its last step":
        dist.link_entries(folder)
        dist._point(dist.current, f"releases/{folder.name}")
        expected = {"apt/index": b"new apt", "rpm/index": b"new rpm", f"{NAME}/size-report.deb": b"new deb"}
    else:
        expected = EARLIER
    dist.recover()
    assert served(dist.root) == expected
    assert len(list(dist.releases.iterdir())) == 1


def test_with_current_gone_the_newest_whole_release_is_served_again_not_removed(dist, capsys):
    (dist.root / "current").unlink()
    make(dist, text="half made")
    dist.recover()
    assert served(dist.root) == EARLIER
    assert len(list(dist.releases.iterdir())) == 1
    assert "current was missing: the release in" in capsys.readouterr().out


def test_a_copy_of_build_dist_that_followed_its_links_is_refused_as_it_is(dist, tmp_path):
    copied = Dist(tmp_path / "copied", NAME)
    shutil.copytree(dist.root, copied.root, symlinks=False)
    before = sorted(str(path.relative_to(copied.root)) for path in copied.root.rglob("*"))
    with pytest.raises(ReleaseError, match="is a folder, not the link a release makes.*cp -rL"):
        copied.recover()
    assert sorted(str(path.relative_to(copied.root)) for path in copied.root.rglob("*")) == before


def test_a_release_folder_of_the_earlier_layout_is_adopted(tmp_path):
    dist = Dist(tmp_path / "dist", NAME)
    for name in (NAME, "apt"):
        (dist.root / name).mkdir(parents=True)
        (dist.root / name / "file").write_text(f"earlier {name}")
    dist.recover()
    assert served(dist.root) == {"apt/file": b"earlier apt", f"{NAME}/file": b"earlier " + NAME.encode()}


def test_a_second_release_at_once_is_refused_naming_the_first(dist):
    holder = open(dist.root / ".release.lock", "a+")
    fcntl.flock(holder, fcntl.LOCK_EX)
    holder.write("pid 1234, started today\n")
    holder.flush()
    with pytest.raises(ReleaseError, match=r"another release is running here \(pid 1234, started today\)"):
        Dist(dist.root, NAME).lock("pid 5678")
    holder.close()
    Dist(dist.root, NAME).lock("pid 5678")


def plant(temporary, record):
    """What a record may name: a killed run's folder, or something else
    altogether that a hand or another program wrote there."""
    killed = temporary / "size-report-release-killed"
    killed.mkdir()
    (killed / "left.o").write_text("left\n")
    elsewhere = temporary.parent / "size-report-release-elsewhere"
    elsewhere.mkdir(exist_ok=True)
    other = temporary / "someones-folder"
    other.mkdir()
    (temporary / "size-report-release-link").symlink_to(other)
    return {"a killed run's": killed, "none": None, "a folder elsewhere": elsewhere, "another name": other,
            "a link": temporary / "size-report-release-link", "a folder gone": temporary / "size-report-release-gone",
            "this run's": temporary / "size-report-release-this"}[record]


@pytest.mark.parametrize("record, killed", [
    ("a killed run's", True), ("none", False), ("a folder elsewhere", False), ("another name", False),
    ("a link", False), ("a folder gone", False), ("this run's", False)])
def test_only_a_killed_runs_own_scratch_is_taken_from_the_record(tmp_path, record, killed):
    """The record is read once the lock is held, and replaced by this run's;
    what it names is given for removal only where it is a run's scratch as
    a run makes it, beside this run's, since anyone may write the record."""
    temporary = tmp_path / "temporary"
    temporary.mkdir()
    named = plant(temporary, record)
    scratch = temporary / "size-report-release-this"
    scratch.mkdir(exist_ok=True)
    dist = Dist(tmp_path / "dist", NAME)
    dist.lock("pid 1")
    if named:
        dist.scratch_record.write_text(f"{named}\n")
    assert dist.record_scratch(scratch) == (named if killed else None)
    assert dist.scratch_record.read_text() == f"{scratch}\n"
    dist.forget_scratch(temporary / "size-report-release-another-run")
    assert dist.scratch_record.exists(), "a run removed another run's record"
    dist.forget_scratch(scratch)
    assert not dist.scratch_record.exists()
