"""Where a release is made and how it is put in place, so that a failure or a
stop at any instant leaves one whole release with its own repositories:
under build/dist, each release is made whole in a folder of its own,
releases/<id>/ (the set, apt/, rpm/), its logs and scratch in
releases/<id>.work/; `current` is a link to the release served, switched by
one rename; and the entries users open (size-report-<version>, apt, rpm)
are links through it. One release at a time: .release.lock, taken first;
.scratch names the running release's folder in the temporary directory,
where cpack and rpmbuild need a plain path, so that the next run removes
that of a run killed outright."""
import fcntl
import os
import shutil
import tempfile
from pathlib import Path

from tools import ReleaseError, flush_to_disk, say, write_file

# What a release puts under build/dist, beside the release folder.
REPOSITORIES = ("apt", "rpm")
# The name of a release's folder in the temporary directory.
SCRATCH_PREFIX = "size-report-release-"


class Dist:
    """build/dist, as the module's docstring lays it out."""

    def __init__(self, root, name=""):
        self.root, self.name = root, name
        self.releases = root / "releases"
        self.current = root / "current"
        self.scratch_record = root / ".scratch"
        self.lock_file = None

    def lock(self, holder):
        """Taken first: a second release is refused at once, naming the
        running one."""
        self.root.mkdir(parents=True, exist_ok=True)
        self.lock_file = open(self.root / ".release.lock", "a+")
        try:
            fcntl.flock(self.lock_file, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            self.lock_file.seek(0)
            raise ReleaseError(f"another release is running here ({self.lock_file.read().strip()}): "
                               "one at a time") from None
        try:
            self.lock_file.truncate(0)
            self.lock_file.write(f"{holder}\n")
            self.lock_file.flush()
            os.fsync(self.lock_file.fileno())
        except OSError as error:
            raise ReleaseError(f"{self.lock_file.name} could not be written: {error.strerror}") from None

    def record_scratch(self, scratch):
        """Records `scratch` as this run's, once the lock is held; returns the
        one a killed run recorded, where it is still there as that run made
        it (a folder of ours of the same name beside this one's, the
        record being no more than a file anyone could have written), else
        None."""
        recorded = None
        try:
            recorded = Path(self.scratch_record.read_text(encoding="utf-8").strip())
        except (OSError, UnicodeError):
            pass
        write_file(self.scratch_record, f"{scratch}\n")
        if (recorded and recorded != scratch and recorded.parent == scratch.parent
                and recorded.name.startswith(SCRATCH_PREFIX) and not recorded.is_symlink() and recorded.is_dir()
                and recorded.stat().st_uid == os.getuid()):
            return recorded
        return None

    def forget_scratch(self, scratch):
        """The record of `scratch` removed, as its run ends."""
        try:
            if self.scratch_record.read_text(encoding="utf-8").strip() == str(scratch):
                self.scratch_record.unlink()
        except (OSError, UnicodeError):
            pass

    def served(self):
        """The folder of the release `current` names, or None."""
        if self.current.is_symlink() and self.current.is_dir():
            return self.releases / Path(os.readlink(self.current)).name
        return None

    def recover(self):
        """What a stopped run left: releases not served and their scratch
        go; a release folder of the earlier layout, whole, is adopted as the
        one served; with `current` gone (a restore that skips links), the
        newest whole release is served again rather than removed; the
        entries are made to name what is served. A build/dist whose links a
        copy followed is refused, as it is, before anything is moved."""
        if self.current.exists() and not self.current.is_symlink():
            raise ReleaseError(f"{self.current} is a folder, not the link a release makes: a copy of build/dist "
                               "that followed its links (cp -rL, scp -r)? Remove that copy's current, releases "
                               "and the folders beside them that it made of the links, or put build/dist back "
                               "as it was")
        whole = [folder for folder in (self.releases.iterdir() if self.releases.is_dir() else ())
                 if folder.is_dir() and not folder.name.endswith(".work")
                 and not folder.with_name(f"{folder.name}.work").exists()]
        if self.served() is None and not self.current.is_symlink() and whole:
            newest = max(whole, key=lambda folder: folder.stat().st_mtime)
            say(f"{self.current} was missing: the release in {newest} is served again")
            self._point(self.current, f"releases/{newest.name}")
        legacy = [name for name in (self.name, *REPOSITORIES) if (self.root / name).is_dir()
                  and not (self.root / name).is_symlink()]
        adopted = self.releases / "adopted"
        if (legacy or adopted.exists()) and self.served() is None:
            adopted.mkdir(parents=True, exist_ok=True)
            for name in legacy:
                os.rename(self.root / name, adopted / name)
            self._point(self.current, "releases/adopted")
        served = self.served()
        for folder in (self.releases.iterdir() if self.releases.is_dir() else ()):
            if served is None or folder.name != served.name:
                remove(folder)
        if served:
            self.link_entries(served)
            self.prune_entries()

    def new_release(self):
        """An empty folder for the release being made, and its scratch."""
        if not self.releases.is_dir():
            self.releases.mkdir(parents=True)
            self.releases.chmod(0o755)
        folder = Path(tempfile.mkdtemp(prefix="release-", dir=self.releases))
        folder.chmod(0o755)
        (folder.parent / f"{folder.name}.work" / "logs").mkdir(parents=True)
        return folder, folder.parent / f"{folder.name}.work"

    def switch(self, folder):
        """Serves the release in `folder`: one rename, once all it holds is
        readable by all (a web server, apt's _apt), whatever the umask it
        was made under, and on disk. The earlier release and the scratch go
        after; without new repositories the earlier ones go too, as they
        would serve another build."""
        for path in [folder, *folder.rglob("*")]:
            if not path.is_symlink():
                path.chmod(0o755 if path.is_dir() else 0o644)
        # Every byte of the new release on disk before a link names it, and
        # the links on disk before the earlier release goes: a power cut at
        # any instant leaves one whole release served.
        flush_to_disk(folder)
        earlier = self.served()
        self.link_entries(folder)
        self._point(self.current, f"releases/{folder.name}")
        flush_to_disk(self.root)
        if earlier and any((earlier / name).exists() and not (folder / name).exists() for name in REPOSITORIES):
            say("the earlier apt and dnf repositories are removed, as this release, unsigned, has none")
        self.prune_entries()
        for old in self.releases.iterdir():
            if old.name != folder.name:
                remove(old)

    def link_entries(self, folder):
        """An entry link through `current` for every name `folder` holds."""
        for name in sorted(os.listdir(folder)):
            if not (self.root / name).is_symlink():
                self._point(self.root / name, f"current/{name}")

    def prune_entries(self):
        """Entry links that name nothing served go."""
        for entry in self.root.iterdir():
            if entry.is_symlink() and os.readlink(entry).startswith("current/") and not entry.exists():
                entry.unlink()

    @staticmethod
    def _point(link, target):
        """`link` made a link to `target` by one rename, whatever was there."""
        new = link.with_name(f".{link.name}.new")
        new.unlink(missing_ok=True)
        new.symlink_to(target)
        os.rename(new, link)


def remove(path):
    """`path` removed, links themselves rather than what they name."""
    if path.is_symlink() or path.is_file():
        path.unlink()
    else:
        shutil.rmtree(path, ignore_errors=True)
    if path.exists() or path.is_symlink():
        raise ReleaseError(f"{path} could not be removed (a file in it that cannot be, or rights it lacks)")
