"""The roots of Debian's packages that the release architectures' builds
link, made by make-debian-root.cmake from a small local repository of
made-up packages (the archive moves on): made, kept while the archive
holds the same, made again where it moves on, made of pinned versions for
a rebuild and refused where they are not served; and what a build linked
from one is named as, its versions as the root lists them."""
import os
import shutil
import subprocess
from urllib.parse import quote

import pytest

import rebuild
from checks import read_table
from release import SOURCE_DIR
from tools import ReleaseError, Runner

MAKER = SOURCE_DIR / "cmake/toolchains/common/make-debian-root.cmake"
TARGET, ARCH, TRIPLET = "s390x-linux-gnu", "s390x", "s390x-linux-gnu"
# Folders with a space, as a user's "my projects" is: the archive's URI and a
# linker's map of what it took from the root hold it.
ROOTS, ARCHIVE = "my roots", "the archive"


def gcc_major():
    return subprocess.run([f"{TRIPLET}-g++", "-dumpversion"], capture_output=True, text=True,
                          check=True).stdout.strip()


@pytest.fixture
def archive(tmp_path):
    """A flat repository of made-up s390x packages a root is made of, and a
    way to add a version of glibc's; the packages' names are those the
    row's compiler links."""
    missing = [tool for tool in ("mmdebstrap", "dpkg-deb", "apt-ftparchive", f"{TRIPLET}-g++") if not shutil.which(tool)]
    if missing:
        pytest.skip(f"no {', '.join(missing)} here (on Debian, apt-get install mmdebstrap apt-utils "
                    f"g++-{TRIPLET})")
    folder = tmp_path / ARCHIVE
    folder.mkdir()
    major = gcc_major()

    def package(name, version, source, files, depends=""):
        tree = tmp_path / "trees" / f"{name}_{version}"
        (tree / "DEBIAN").mkdir(parents=True)
        (tree / "DEBIAN/control").write_text(
            f"Package: {name}\nVersion: {version}\nArchitecture: {ARCH}\nSource: {source}\n"
            f"Maintainer: Test <test@example.org>\n{depends}Description: made up for a test\n")
        for path, text in files.items():
            (tree / path).parent.mkdir(parents=True, exist_ok=True)
            (tree / path).write_text(text)
        subprocess.run(["dpkg-deb", "--root-owner-group", "--build", tree, folder / f"{name}_{version}_{ARCH}.deb"],
                       capture_output=True, check=True)

    def publish():
        packages = subprocess.run(["apt-ftparchive", "packages", "."], cwd=folder, capture_output=True, text=True,
                                  check=True).stdout
        (folder / "Packages").write_text(packages)
        release = subprocess.run(["apt-ftparchive", "release", "."], cwd=folder, capture_output=True, text=True,
                                 check=True).stdout
        (folder / "Release").write_text(release)

    def glibc(version):
        package("libc6-dev", version, "glibc", {f"usr/lib/{TRIPLET}/libc.a": f"glibc {version}\n",
                                                "usr/share/doc/libc6-dev/copyright": "glibc's\n"})
        publish()

    package(f"libstdc++-{major}-dev", "12.2.0-1", f"gcc-{major}",
            {f"usr/lib/gcc/{TRIPLET}/{major}/libstdc++.a": "libstdc++\n"}, f"Depends: libgcc-{major}-dev\n")
    package(f"libgcc-{major}-dev", "12.2.0-1", f"gcc-{major}", {f"usr/lib/gcc/{TRIPLET}/{major}/libgcc.a": "libgcc\n"})
    glibc("2.36-9+test1")
    # (copy://: apt copies the files into the root, which file:// would only
    # name; quoted, as a space would end the URI.)
    return f"deb [trusted=yes] copy://{quote(str(folder))} ./", glibc


def make_root(tmp_path, mirror, pins=None):
    settings = ["-D", f"TARGET={TARGET}", "-D", f"SIZE_REPORT_DEBIAN_ROOTS={tmp_path / ROOTS}",
                "-D", f"MIRRORS={mirror}"]
    if pins:
        settings += ["-D", f"PACKAGES={';'.join(pins)}"]
    return subprocess.run([shutil.which("cmake"), *settings, "-P", MAKER], capture_output=True, text=True,
                          env={**os.environ, "TMPDIR": str(tmp_path)})


def listed(tmp_path):
    return sorted(tuple(line.split("\t")[1:3]) for line in (tmp_path / ROOTS / f"{ARCH}/debian-packages.txt")
                  .read_text().splitlines() if line.startswith("package\t"))


def test_a_root_is_made_kept_while_the_archive_holds_it_and_made_again_when_it_moves_on(tmp_path, archive):
    mirror, glibc = archive
    major = gcc_major()
    done = make_root(tmp_path, mirror)
    assert done.returncode == 0, done.stderr
    assert f"is made: libc6-dev 2.36-9+test1, libstdc++-{major}-dev 12.2.0-1" in done.stdout
    assert listed(tmp_path) == [("libc6-dev", "2.36-9+test1"), (f"libgcc-{major}-dev", "12.2.0-1"),
                                (f"libstdc++-{major}-dev", "12.2.0-1")]
    lines = (tmp_path / ROOTS / f"{ARCH}/debian-packages.txt").read_text().splitlines()
    assert f"library\tusr/lib/{TRIPLET}/libc.a\tlibc6-dev" in lines
    assert (tmp_path / ROOTS / f"{ARCH}/usr/lib/{TRIPLET}/libc.a").read_text() == "glibc 2.36-9+test1\n"
    # Nothing left of the download.
    assert not (tmp_path / ROOTS / f"{ARCH}/var/cache/apt/archives").exists()

    done = make_root(tmp_path, mirror)
    assert done.returncode == 0 and "still the archive's: kept" in done.stdout, done.stderr

    glibc("2.36-9+test2")
    done = make_root(tmp_path, mirror)
    assert done.returncode == 0 and "is made: libc6-dev 2.36-9+test2" in done.stdout, done.stderr
    assert ("libc6-dev", "2.36-9+test2") in listed(tmp_path)
    assert (tmp_path / ROOTS / f"{ARCH}/usr/lib/{TRIPLET}/libc.a").read_text() == "glibc 2.36-9+test2\n"


def test_a_pinned_root_is_made_of_those_versions_and_refused_where_they_are_not_served(tmp_path, archive):
    mirror, glibc = archive
    major = gcc_major()
    glibc("2.36-9+test2")
    pins = ["libc6-dev=2.36-9+test1", f"libstdc++-{major}-dev=12.2.0-1", f"libgcc-{major}-dev=12.2.0-1"]
    done = make_root(tmp_path, mirror, pins)
    assert done.returncode == 0, done.stderr
    assert ("libc6-dev", "2.36-9+test1") in listed(tmp_path)
    before = listed(tmp_path)
    done = make_root(tmp_path, mirror, ["libc6-dev=2.36-9+gone", *pins[1:]])
    assert done.returncode != 0
    said = " ".join(done.stderr.split())
    assert "mmdebstrap could not make the root of s390x's packages libc6-dev=2.36-9+gone," in said, said
    assert listed(tmp_path) == before
    assert not (tmp_path / ROOTS / f"{ARCH}.new").exists()


def test_what_a_build_took_from_a_root_is_named_as_the_root_lists_it(tmp_path, archive):
    """The versions a link names come from the root's list, so that a root
    made again after the archive moved on gives the next build's
    Built-Using, copyright file, SBOMs and provenance the new versions."""
    mirror, glibc = archive
    glibc("2.36-9+test2")
    assert make_root(tmp_path, mirror).returncode == 0
    root = tmp_path / ROOTS / f"{ARCH}"
    link_map = tmp_path / "size-report.map"
    link_map.write_text(f"Archive member included to satisfy reference by file (symbol)\n\n"
                        f"{root}/usr/lib/{TRIPLET}/libc.a(printf.o)\n                              main.o (printf)\n")
    script = tmp_path / "sources.cmake"
    script.write_text(f'include("{SOURCE_DIR}/cmake/packaging/linked-sources.cmake")\n'
                      f'size_report_linked_sources("{link_map}" sources unknown)\n'
                      'message("${sources}|${unknown}|${sources_LINKED}")\n')
    done = subprocess.run([shutil.which("cmake"), "-P", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    [deb] = (tmp_path / ARCHIVE).glob("libc6-dev_2.36-9+test2_*.deb")
    assert done.stderr.strip() == (f"glibc (= 2.36-9+test2)||libc6-dev|2.36-9+test2|{ARCH}|"
                                   f"{root}/usr/lib/{TRIPLET}/libc.a|{sha256(deb)}")


def test_a_rebuild_makes_the_root_the_release_linked_and_refuses_other_bytes(tmp_path, archive):
    mirror, glibc = archive
    major = gcc_major()
    glibc("2.36-9+test2")
    env = {**os.environ, "SIZE_REPORT_DEBIAN_ROOTS": str(tmp_path / ROOTS), "TMPDIR": str(tmp_path)}
    [target] = [each for each in read_table(Runner(env), shutil.which("cmake"), SOURCE_DIR) if each.preset == TARGET]
    assert target.debian_root == str(tmp_path / ROOTS / f"{ARCH}")
    digests = {deb.name.split("_")[0]: sha256(deb) for deb in (tmp_path / ARCHIVE).glob("*.deb")
               if "test2" not in deb.name}
    recorded = [((name, version, ARCH), digests[name]) for name, version in
                (("libc6-dev", "2.36-9+test1"), (f"libstdc++-{major}-dev", "12.2.0-1"), (f"libgcc-{major}-dev", "12.2.0-1"))]
    rebuild.make_recorded_root(Runner(env), shutil.which("cmake"), target, recorded, [mirror])
    assert ("libc6-dev", "2.36-9+test1") in listed(tmp_path)
    other = [(package, "00" * 32 if package[0] == "libc6-dev" else digest) for package, digest in recorded]
    with pytest.raises(ReleaseError, match="is not the one the release linked: libc6-dev 2.36-9\\+test1 differ"):
        rebuild.make_recorded_root(Runner(env), shutil.which("cmake"), target, other, [mirror])


def sha256(path):
    return subprocess.run(["sha256sum", path], capture_output=True, text=True, check=True).stdout.split()[0]
