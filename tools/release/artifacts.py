"""What the release makes: the release folder's files as one typed list
(each file's kind, the target it is of, its path, its digests as written),
which the steps choose from by kind, and the builds and folders beside it."""
from dataclasses import dataclass, field
from pathlib import Path

from tools import ReleaseError, copy_file, digests, json_text, write_file

# A target's packages, as cpack makes them.
PACKAGES = ("deb", "rpm", "archive")
SUFFIXES = {".deb": "deb", ".rpm": "rpm", ".gz": "archive", ".zip": "archive"}


def package_kind(path):
    """The kind of a package cpack made, by its file name: the one place
    that tells them so."""
    kind = SUFFIXES.get(Path(path).suffix)
    if kind is None:
        raise ReleaseError(f"{Path(path).name} is no package a build makes")
    return kind


@dataclass(frozen=True)
class Artifact:
    """One file of the release folder: `kind` one of PACKAGES, source, spdx,
    cyclonedx, image, provenance or checksums; `target` the preset it is
    of, or None for what is the release's own."""
    kind: str
    target: str
    path: Path
    sha256: str
    sha1: str

    @property
    def name(self):
        return self.path.name


class ReleaseSet:
    """The files of the release folder, each hashed once, as written."""

    def __init__(self, folder):
        self.folder = folder
        self.artifacts = {}
        folder.mkdir(parents=True)

    def add(self, path, kind, target=None):
        """A file written into the folder by a tool."""
        if path.name in self.artifacts:
            raise ReleaseError(f"{path.name} is made twice")
        sha256, sha1 = digests(path)
        self.artifacts[path.name] = Artifact(kind, target, path, sha256, sha1)
        return self.artifacts[path.name]

    def copy(self, source, kind, target=None):
        if (self.folder / source.name).exists():
            raise ReleaseError(f"{source.name} is made twice")
        return self.add(copy_file(source, self.folder / source.name), kind, target)

    def write_text(self, name, text, kind, target=None):
        return self.add(write_file(self.folder / name, text), kind, target)

    def write_json(self, name, document, kind, target=None):
        return self.write_text(name, json_text(document), kind, target)

    def __getitem__(self, name):
        return self.artifacts[name]

    def names(self):
        return sorted(self.artifacts)

    def of(self, *kinds, target=None):
        """The files of these kinds (of `target`, where given), by name."""
        return [self.artifacts[name] for name in self.names() if self.artifacts[name].kind in kinds
                and (target is None or self.artifacts[name].target == target)]


@dataclass
class Made:
    """What the release has made so far, which each step reads and adds to:
    the set (the one list of the release folder's files), the builds, and,
    beside the set, the folder the repositories are staged in, the scratch
    and the release served before this one (or None)."""
    set: ReleaseSet
    folder: Path
    work: Path
    served: Path = None
    builds: list = field(default_factory=list)
    # With a key: the keyring package the apt repository holds.
    keyring_package: Path = None
