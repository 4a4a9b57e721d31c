"""The one list of the release folder's files: each hashed once as
written, and chosen by kind and target, never by its name."""
import pytest

from artifacts import ReleaseSet, package_kind
from tools import ReleaseError

NAME = "size-report-1.0.0"


def test_each_file_is_hashed_once_as_written(tmp_path):
    release_set = ReleaseSet(tmp_path / NAME)
    written = release_set.write_text("a.txt", "abc", "checksums")
    assert written.sha256 == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
    assert written.sha1 == "a9993e364706816aba3e25717850c26c9cd0d89d"
    with pytest.raises(ReleaseError, match="a.txt is made twice"):
        release_set.copy(written.path, "checksums")


@pytest.mark.parametrize("kinds, target, chosen", [
    (("deb",), None, ["size-report-clang-libcxx_1.0.0_amd64.deb", "size-report_1.0.0_arm64.deb"]),
    (("deb",), "aarch64-linux-gnu", ["size-report_1.0.0_arm64.deb"]),
    (("deb", "rpm", "archive"), "aarch64-linux-gnu",
     ["size-report-1.0.0-1.aarch64.rpm", "size-report-1.0.0-aarch64-linux-gnu.tar.gz", "size-report_1.0.0_arm64.deb"]),
    # The source package is an archive by name, not by kind.
    (("archive",), None, ["size-report-1.0.0-aarch64-linux-gnu.tar.gz"]),
    (("source",), None, ["size-report-1.0.0.tar.gz"]),
])
def test_files_are_chosen_by_kind_and_target(tmp_path, kinds, target, chosen):
    release_set = ReleaseSet(tmp_path / NAME)
    for name, target_of in (("size-report_1.0.0_arm64.deb", "aarch64-linux-gnu"),
                            ("size-report-1.0.0-1.aarch64.rpm", "aarch64-linux-gnu"),
                            ("size-report-1.0.0-aarch64-linux-gnu.tar.gz", "aarch64-linux-gnu"),
                            ("size-report-clang-libcxx_1.0.0_amd64.deb", "clang-libcxx")):
        release_set.write_text(name, name, package_kind(tmp_path / name), target_of)
    release_set.write_text("size-report-1.0.0.tar.gz", "source", "source")
    assert [artifact.name for artifact in release_set.of(*kinds, target=target)] == chosen


def test_a_file_no_build_makes_is_no_package(tmp_path):
    with pytest.raises(ReleaseError, match="size-report-1.0.0.json is no package a build makes"):
        package_kind(tmp_path / "size-report-1.0.0.json")
