"""The staging folder the release is made in, beside the release folder in
build/dist, the one list of what the release made, and the move into place
that keeps the earlier release where the new one cannot take its place."""
import os
import shutil
from dataclasses import dataclass
from pathlib import Path

from tools import ReleaseError, digests, json_text, say

# What a release puts under build/dist, beside the release folder.
REPOSITORIES = ("apt", "rpm")


@dataclass(frozen=True)
class Artifact:
    name: str
    path: Path
    sha256: str
    sha1: str


class ReleaseSet:
    """The files of the release folder, each hashed once, as written."""

    def __init__(self, folder):
        self.folder = folder
        self.artifacts = {}
        folder.mkdir(parents=True)

    def add(self, path):
        """A file written into the folder by a tool."""
        if path.name in self.artifacts:
            raise ReleaseError(f"{path.name} is made twice")
        sha256, sha1 = digests(path)
        self.artifacts[path.name] = Artifact(path.name, path, sha256, sha1)
        return self.artifacts[path.name]

    def copy(self, source):
        if (self.folder / source.name).exists():
            raise ReleaseError(f"{source.name} is made twice")
        return self.add(Path(shutil.copyfile(source, self.folder / source.name)))

    def write_text(self, name, text):
        (self.folder / name).write_text(text, encoding="utf-8")
        return self.add(self.folder / name)

    def write_json(self, name, document):
        return self.write_text(name, json_text(document))

    def __getitem__(self, name):
        return self.artifacts[name]

    def names(self):
        return sorted(self.artifacts)


class Staging:
    """build/dist/<name>.staging/, holding the set, the repositories, the
    logs and the scratch. Entering removes one a stopped run left; leaving
    removes it, unless an earlier release waits in it."""

    def __init__(self, dist_root, name):
        self.dist_root = dist_root
        self.name = name
        self.folder = dist_root / f"{name}.staging"
        self.previous = self.folder / "previous"

    def __enter__(self):
        self.remove(self.folder)
        (self.folder / "logs").mkdir(parents=True)
        return self

    def __exit__(self, *_):
        if not self.previous.exists():
            self.remove(self.folder)
        return False

    @staticmethod
    def remove(path):
        shutil.rmtree(path, ignore_errors=True)
        if path.exists() or path.is_symlink():
            raise ReleaseError(f"{path} could not be removed (a file in it that cannot be, or rights it lacks)")

    def put_in_place(self):
        """The new set and repositories into build/dist, the earlier ones
        aside first and back where the new cannot take their place. Without
        new repositories the earlier go too: they would serve another
        build."""
        names = (self.name, *REPOSITORIES)
        new = [name for name in names if (self.folder / name).exists()]
        aside, moved_in = [], []
        try:
            for name in names:
                if (self.dist_root / name).exists():
                    self.previous.mkdir(exist_ok=True)
                    os.rename(self.dist_root / name, self.previous / name)
                    aside.append(name)
            for name in new:
                os.rename(self.folder / name, self.dist_root / name)
                moved_in.append(name)
        except OSError as error:
            for name in moved_in:
                shutil.rmtree(self.dist_root / name, ignore_errors=True)
            for name in aside:
                os.rename(self.previous / name, self.dist_root / name)
            if self.previous.exists() and not any(self.previous.iterdir()):
                self.previous.rmdir()
            raise ReleaseError(f"the release could not be moved into {self.dist_root}: {error}") from error
        if not new[1:] and any(name in aside for name in REPOSITORIES):
            say("the earlier apt and dnf repositories are removed, as this release, unsigned, has none")
        shutil.rmtree(self.folder, ignore_errors=True)
        if self.folder.exists():
            raise ReleaseError(f"{self.dist_root / self.name} is the new release, whole, but {self.folder} (with "
                               "the earlier release in previous/) could not be removed: remove it by hand")
