"""The steps after the build, over small fakes of what it made: which
builds the image holds, when an earlier build is taken again, a build
linked otherwise than its row, a checkout that moved while it was built,
and what apt-ftparchive and buildah wrote, read back."""
import hashlib
import json
import shutil
import subprocess
from pathlib import Path
from types import SimpleNamespace

import pytest

import build
import checks
import image
import repositories
from checks import Target
from tools import ReleaseError, Runner, digests


def target(preset, kind="linux", platform="linux/arm64", variant_of="-"):
    return Target(preset, kind, "arm64", "aarch64", platform, variant_of, "c++", "/usr/bin/c++", True, "g++",
                  "1 1 4 4 8 2 8 32 1", "", "static", "debian", "debian",
                  "libc6-dev libstdc++-12-dev libgcc-12-dev", "/roots/arm64")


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
                       compiler="/usr/bin/aarch64-linux-gnu-g++", runtimes=[],
                       licence="MIT AND LGPL-2.1-or-later", summary="Prints sizes")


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


@pytest.mark.parametrize("program, static, refused", [
    ("static-pie", True, False), ("static", True, False), ("dynamic", False, False), ("-", True, False),
    ("static-pie", False, True), ("static", False, True), ("dynamic", True, True),
])
def test_a_build_linked_otherwise_than_its_row_is_refused(program, static, refused):
    row = target("aarch64-linux-gnu")._replace(program=program)
    if refused:
        with pytest.raises(ReleaseError, match=f"linked {'statically' if static else 'dynamically'}, not {program}"):
            build.check_linked_as_its_row(row, static)
    else:
        build.check_linked_as_its_row(row, static)


@pytest.mark.parametrize("row_libraries, built_with, refused", [
    ("debian", "debian", False), ("debian", "cross", True), ("cross", "cross", False), ("native", "", False)])
def test_a_build_that_fell_back_from_its_rows_libraries_is_refused_naming_its_root(row_libraries, built_with, refused):
    row = target("aarch64-linux-gnu")._replace(libraries=row_libraries)
    if refused:
        with pytest.raises(ReleaseError, match=r"linked the cross toolchain's copies .*, as no root of Debian's "
                                               r"arm64 packages was there \(/roots/arm64\)"):
            build.check_libraries_as_its_row(row, built_with)
    else:
        build.check_libraries_as_its_row(row, built_with)


@pytest.mark.parametrize("change, refusal", [
    (None, None),
    ("edit", "tracked files differ from the commit"),
    ("commit", "moved from the commit"),
], ids=["unchanged", "edited-while-built", "committed-while-built"])
def test_a_checkout_that_moves_while_the_release_builds_is_refused(tmp_path, commit, change, refusal):
    commit(tmp_path, {"main.cpp": "int main() {}\n"})
    plan = SimpleNamespace(tools={"git": shutil.which("git")}, source_dir=tmp_path,
                           commit=checks.check_tree(Runner(), shutil.which("git"), tmp_path))
    edited = {"main.cpp": "int main() { return 1; }\n"}
    if change == "commit":
        commit(tmp_path, edited, "during the build")
    elif change == "edit":
        (tmp_path / "main.cpp").write_text(edited["main.cpp"])
    if refusal:
        with pytest.raises(ReleaseError, match=refusal):
            checks.check_unchanged(plan, Runner(), None)
    else:
        checks.check_unchanged(plan, Runner(), None)


def test_a_staged_rename_is_refused_naming_both_paths(tmp_path, commit):
    commit(tmp_path, {"bench/floor.c": "int main(void) { return 0; }\n"})
    subprocess.run(["git", "mv", "bench/floor.c", "bench/ground.c"], cwd=tmp_path, check=True)
    with pytest.raises(ReleaseError) as refused:
        checks.check_tree(Runner(), shutil.which("git"), tmp_path)
    assert str(refused.value).splitlines()[1:] == ["  bench/floor.c", "  bench/ground.c"]


def test_an_apt_release_that_lists_no_index_or_other_fields_is_refused(tmp_path):
    index = tmp_path / "dists/stable/main/binary-arm64/Packages"
    index.parent.mkdir(parents=True)
    index.write_text("Package: size-report\n")
    digest = digests(index)[0]
    fields = {"Suite": "stable", "Architectures": "arm64"}
    release = tmp_path / "Release"
    for text, refusal in (
            (f"Suite: stable\nArchitectures: arm64\nSHA256:\n {digest} 21 main/binary-arm64/Packages\n", None),
            ("Origin: size-report\n", "gives other Architectures, Suite and does not list main/binary-arm64/Packages"),
            (f"Suite: stable\nArchitectures: arm64\nSHA256:\n {digest} 20 main/binary-arm64/Packages\n",
             "does not list main/binary-arm64/Packages as written")):
        release.write_text(text)
        if refusal:
            with pytest.raises(ReleaseError, match=refusal):
                repositories.check_apt_release(release, fields, [index])
        else:
            repositories.check_apt_release(release, fields, [index])


def layout(folder, images, named="size-report:1.0.0"):
    """An OCI layout naming, as `named`, an image index of `images`
    (platforms)."""
    blobs = folder / "blobs/sha256"
    blobs.mkdir(parents=True)

    def add(document):
        text = json.dumps(document).encode()
        digest = hashlib.sha256(text).hexdigest()
        (blobs / digest).write_bytes(text)
        return {"digest": f"sha256:{digest}", "size": len(text)}
    manifests = []
    for platform in images:
        system, architecture, *variant = platform.split("/")
        manifests.append({**add({"layers": []}), "platform": {"os": system, "architecture": architecture,
                                                              **({"variant": variant[0]} if variant else {})}})
    top = add({"manifests": manifests})
    (folder / "index.json").write_text(json.dumps({"manifests": [
        {**top, "annotations": {"org.opencontainers.image.ref.name": named}}]}))
    return folder


@pytest.mark.parametrize("images, named, refusal", [
    (["linux/amd64", "linux/arm/v7"], "size-report:1.0.0", None),
    ([], "size-report:1.0.0", "holds no image as size-report:1.0.0"),
    (["linux/amd64"], "size-report:1.0.0",
     r"holds \['linux/amd64'\] as size-report:1.0.0, not \['linux/amd64', 'linux/arm/v7'\]"),
    (["linux/amd64", "linux/arm/v7"], "size-report:0.9.0", "holds no image as size-report:1.0.0"),
], ids=["whole", "empty", "one-missing", "other-name"])
def test_an_image_layout_without_every_platform_is_refused(tmp_path, images, named, refusal):
    folder = layout(tmp_path / "layout", images, named)
    if refusal:
        with pytest.raises(ReleaseError, match=refusal):
            image.check_layout(folder, "size-report:1.0.0", ["linux/amd64", "linux/arm/v7"])
    else:
        image.check_layout(folder, "size-report:1.0.0", ["linux/arm/v7", "linux/amd64"])


def test_an_image_layout_missing_a_blob_is_refused(tmp_path):
    folder = layout(tmp_path / "layout", ["linux/amd64"])
    for path in sorted((folder / "blobs/sha256").iterdir())[:1]:
        path.write_text("changed")
    with pytest.raises(ReleaseError, match="lacks the blob sha256:"):
        image.check_layout(folder, "size-report:1.0.0", ["linux/amd64"])


@pytest.mark.parametrize("attributes, config, differing", [
    ("", [], None),
    ("* export-subst\n", [], r"differ from the commit's.*: \['page\.md'\]"),
    ("page.md export-ignore\n", [], r"does not hold the commit's files.*missing \['page\.md'\]"),
    ("", ["core.autocrlf", "true"], r"differ from the commit's.*'page\.md'\]"),
], ids=["as-committed", "export-subst", "export-ignore", "autocrlf"])
def test_a_source_package_is_the_commit_whatever_the_clones_git_settings(tmp_path, commit, attributes, config,
                                                                         differing):
    """The package as git archive makes it in the clone, with the clone's
    own attributes and settings, against the commit's."""
    clone, work = tmp_path / "clone", tmp_path / "work"
    work.mkdir()
    commit(clone, {".gitattributes": "commit-time export-subst\n", "commit-time": "$Format:%ct$\n",
                   "page.md": "a line\nthat git archive fills in where told to: $Format:%H$\n"})
    (clone / ".git/info/attributes").write_text(attributes)
    if config:
        subprocess.run(["git", "config", *config], cwd=clone, check=True)
        (clone / "page.md").unlink()
        subprocess.run(["git", "checkout", "--quiet", "page.md"], cwd=clone, check=True)
    package = work / "size-report-1.0.0.tar.gz"
    with open(package, "wb") as written:
        subprocess.run("git archive --format=tar --prefix=size-report-1.0.0/ HEAD | gzip -9n", shell=True,
                       cwd=clone, stdout=written, check=True)
    plan = SimpleNamespace(tools={"git": shutil.which("git"), "tar": shutil.which("tar")}, source_dir=clone,
                           commit=checks.check_tree(Runner(), shutil.which("git"), clone), dist_name="size-report-1.0.0")
    if differing:
        with pytest.raises(ReleaseError, match=differing):
            build.check_source_package(plan, Runner(), package, work)
    else:
        build.check_source_package(plan, Runner(), package, work)
