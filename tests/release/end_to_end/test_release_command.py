"""The release command's set, as users check it (sha256sum -c, gpgv, the
schemas), from the releases the fixture made; and every release refused or
failed keeping the earlier one and its repositories, each in a copy of the
first clone with its signed release (on a file system that fills up, as
root: test_full_disk.py)."""
import base64
import datetime
import email.utils
import gzip
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import time
from pathlib import Path

import pytest

from checks import read_table
from schema_check import validate
from support import (HOME_PAGE, KEY_FILE, MAINTAINER, SIGNATURES, SIGNED, SOURCE_DIR, dist_name, git, release, rpm,
                     run, served_whole, sha256, state, table, version)
from test_tools import gone
from tools import Runner



def sums(folder):
    listed = {}
    for line in (folder / "SHA256SUMS").read_text().splitlines():
        digest, name = re.fullmatch(r"([0-9a-f]{64})  (.+)", line).groups()
        assert name not in listed
        listed[name] = digest
    return listed


def documents(releases, suffix):
    return {target: json.loads((releases.folder(releases.first) / f"{dist_name()}-{target}.{suffix}.json").read_text())
            for target in releases.targets}


def test_the_set_is_summed_once_and_verifies(releases):
    folder = releases.folder(releases.first)
    files = sorted(path.name for path in folder.iterdir() if path.name not in {*SIGNED, KEY_FILE, "SHA256SUMS"})
    assert sorted(sums(folder)) == files
    assert run(["sha256sum", "--check", "--strict", "--quiet", "SHA256SUMS"], cwd=folder).returncode == 0
    # Against the key the set holds, which is the release key.
    shown = run(["gpg", "--with-colons", "--show-keys", folder / KEY_FILE]).stdout
    assert [line.split(":")[9] for line in shown.splitlines() if line.startswith("fpr:")][0] == releases.keys["first"]
    for name in SIGNATURES:
        checked = run(["gpgv", "--keyring", folder / KEY_FILE, folder / f"{name}.asc", folder / name])
        assert checked.returncode == 0, checked.stdout


def test_the_sboms_describe_the_packages_and_what_they_link(releases):
    listed = sums(releases.folder(releases.first))
    # (This machine's: another architecture's may be installed beside them.)
    host = run(["dpkg", "--print-architecture"]).stdout.strip()
    installed = {name: subprocess.run(["dpkg-query", "--show", "--showformat=${source:Version}", f"{package}:{host}"],
                                      capture_output=True, text=True).stdout
                 for name, package in (("glibc", "libc6-dev"), ("gcc-12", "libstdc++-12-dev"))}
    for target, sbom in documents(releases, "spdx").items():
        assert (sbom["spdxVersion"], sbom["dataLicense"]) == ("SPDX-2.3", "CC0-1.0")
        assert sbom["creationInfo"]["creators"] == [f"Tool: size-report-release-{version()}",
                                                    "Organization: Test Maintainer (maintainer@example.org)"]
        names = {package["SPDXID"]: package for package in sbom["packages"]}
        described = [package for package in sbom["packages"] if "packageFileName" in package]
        assert described, f"{target}'s SBOM describes no package"
        for package in described:
            assert package["supplier"] == "Organization: Test Maintainer (maintainer@example.org)"
            libraries = [package for package in sbom["packages"] if package.get("primaryPackagePurpose") == "LIBRARY"
                         and package.get("licenseConcluded", "NOASSERTION") != "NOASSERTION"]
            for library in libraries:
                assert library["licenseConcluded"] in package["licenseConcluded"], (target, library["name"])
            if "linux-gnu" in target or target in ("release", "clang-libcxx"):
                assert (target == "alpha-linux-gnu") == (package["licenseConcluded"] == "MIT"), target
            sha = next(each["checksumValue"] for each in package["checksums"] if each["algorithm"] == "SHA256")
            assert listed[package["packageFileName"]] == sha
        links = {(relation["relationshipType"], names[relation["relatedSpdxElement"]]["name"])
                 for relation in sbom["relationships"] if relation["relationshipType"].endswith("_LINK")}
        if target == "release":
            # By the source of the package that holds the library linked in.
            libraries = {package["name"]: package["versionInfo"] for package in sbom["packages"]
                         if package.get("primaryPackagePurpose") == "LIBRARY"}
            assert libraries == installed
            assert ("STATIC_LINK", "glibc") in links
            assert {package["licenseConcluded"] for package in described} == {
                "MIT AND GPL-3.0-or-later WITH GCC-exception-3.1 AND LGPL-2.1-or-later"}
        if target == "x86_64-w64-mingw32":
            assert {("DYNAMIC_LINK", "KERNEL32.dll"), ("DYNAMIC_LINK", "msvcrt.dll")} <= links
        if target == "alpha-linux-gnu":
            # The runtimes installed beside it, as its .deb's Depends name them.
            assert {name for kind, name in links if kind == "DYNAMIC_LINK"} >= {"libc6.1", "libstdc++6"}, links
            assert {package["licenseConcluded"] for package in described} == {"MIT"}


def test_each_debs_copyright_file_gives_each_library_linked_in_its_licence(releases, tmp_path):
    for deb in sorted(releases.folder(releases.first).glob("*.deb")):
        built_using = run(["dpkg-deb", "--field", deb, "Built-Using"]).stdout.strip()
        unpacked = tmp_path / deb.stem
        run(["dpkg-deb", "--extract", deb, unpacked])
        # Debian's machine-readable format: paragraphs of fields.
        paragraphs = [dict(re.findall(r"^([A-Za-z-]+): ?(.*(?:\n .*)*)", paragraph, re.M))
                      for paragraph in next(unpacked.glob("usr/share/doc/*/copyright")).read_text().split("\n\n")]
        assert paragraphs[0]["Format"] == "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
        licences = {paragraph["License"].partition("\n")[0]: paragraph.get("Comment", "")
                    for paragraph in paragraphs[1:] if "Files" not in paragraph}
        linked = re.findall(r"([^ ,]+) \(= ([^)]+)\)", built_using)
        if not linked:
            # A dynamic program holds no library.
            assert list(licences) == ["MIT"], deb.name
            continue
        for source, linked_version in linked:
            assert any(comment.startswith(f"{source} {linked_version},")
                       for comment in licences.values()), (deb.name, source)
        assert {"LGPL-2.1-or-later", "GPL-3.0-or-later WITH GCC-exception-3.1"} <= set(licences), deb.name
        program = next(paragraph for paragraph in paragraphs if paragraph.get("Files") == "*bin/size-report*")
        assert set(program["License"].split(" AND ")) == {"MIT", *(licence for licence in licences if licence != "MIT")}
        # What it relies on, it carries, or finds where every Debian system has it.
        [copyright_file] = unpacked.glob("usr/share/doc/*/copyright")
        text = copyright_file.read_text()
        assert {path.rstrip(".") for path in re.findall(r"/usr/share/[^ \n]*", text)} >= {
            "/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/LGPL-2.1"}, deb.name
        assert all(path.startswith("/usr/share/common-licenses/") for path in re.findall(r"/usr/share/[^ \n]*", text))
        assert "\n GCC RUNTIME LIBRARY EXCEPTION\n .\n Version 3.1, 31 March 2009\n" in text, deb.name


def test_every_package_has_a_name_version_and_architecture_of_its_own_and_is_named_by_them(releases):
    """A variant (clang-libcxx) is a package of its own name, which apt
    and dnf tell from the main one, its file named as each names it."""
    folder = releases.folder(releases.first)
    debs = {deb.name: tuple(run(["dpkg-deb", "--field", deb, field]).stdout.strip()
                            for field in ("Package", "Version", "Architecture")) for deb in folder.glob("*.deb")}
    rpms = {package.name: tuple(rpm("-qp", "--queryformat", f"%{{{tag}}}", package).stdout
                                for tag in ("NAME", "VERSION", "RELEASE", "ARCH")) for package in folder.glob("*.rpm")}
    assert "size-report-clang-libcxx" in {name for name, *_ in debs.values()} & {name for name, *_ in rpms.values()}
    for named in (debs, rpms):
        assert len(set(named.values())) == len(named), named
    assert {name: "_".join(fields) + ".deb" for name, fields in debs.items()} == {name: name for name in debs}
    assert {name: "{}-{}-{}.{}.rpm".format(*fields) for name, fields in rpms.items()} == {name: name for name in rpms}


def test_every_package_and_document_of_a_target_gives_its_program_one_licence(releases, tmp_path):
    """The .rpm's License, the .deb's copyright file and both SBOMs give
    one expression (the libraries linked in with ours), and the .rpm marks
    its copyright file as the licence. (The image's label: test_install.)"""
    folder = releases.folder(releases.first)
    spdx, cyclonedx = documents(releases, "spdx"), documents(releases, "cdx")
    seen = []
    for target in releases.targets:
        described = [package for package in spdx[target]["packages"] if "packageFileName" in package]
        [licence] = {package["licenseConcluded"] for package in described}
        assert {component["licenses"][0]["expression"] for component in cyclonedx[target]["components"]
                if component["type"] == "file"} == {licence}, target
        for package in described:
            name = package["packageFileName"]
            if name.endswith(".rpm"):
                assert rpm("-qp", "--queryformat", "%{LICENSE}", folder / name).stdout == licence, name
                package_name = rpm("-qp", "--queryformat", "%{NAME}", folder / name).stdout
                assert rpm("-qpL", folder / name).stdout == f"/usr/share/doc/{package_name}/copyright\n"
            elif name.endswith(".deb"):
                run(["dpkg-deb", "--extract", folder / name, tmp_path / name])
                [copyright_file] = (tmp_path / name).glob("usr/share/doc/*/copyright")
                # The program's own paragraph, where it holds libraries; else every file's.
                text = copyright_file.read_text()
                program = (re.search(r"^Files: \*bin/size-report\*\n(?:[A-Za-z-]+: .*\n(?: .*\n)*)*?License: (.*)",
                                     text, re.M) or re.search(r"^Files: \*\n(?:[A-Za-z-]+: .*\n)*?License: (.*)", text, re.M))
                assert program and program.group(1) == licence, name
        seen.append(licence)
    assert any(" WITH GCC-exception-3.1" in licence for licence in seen), seen


def test_the_documents_are_valid_and_name_canonical_purls(releases):
    for suffix, schema in (("spdx", "spdx-2.3.schema.json.gz"), ("cdx", "bom-1.5.schema.json.gz")):
        for target, document in documents(releases, suffix).items():
            assert validate(document, schema) == [], f"{target}'s {suffix} document"
    for target in releases.targets:
        found = []
        for suffix in ("spdx", "cdx"):
            text = (releases.folder(releases.first) / f"{dist_name()}-{target}.{suffix}.json").read_text()
            purls = sorted(set(re.findall(r'"(pkg:[^"]+)"', text)))
            for purl in purls:
                assert re.fullmatch(r"pkg:deb/debian/([a-z0-9.-]|%[0-9A-F]{2})+(@[A-Za-z0-9.~:%-]+)?\?arch=[a-z0-9]+"
                                    r"&distro=debian-[0-9]+", purl), purl
                assert "%3A" not in purl and "+" not in purl
            found.append(purls)
        assert found[0] and found[0] == found[1], target


def test_the_packages_name_the_maintainer_and_home_page(releases):
    deb = releases.folder(releases.first) / f"size-report_{version()}_amd64.deb"
    fields = [run(["dpkg-deb", "--field", deb, field]).stdout.strip() for field in ("Maintainer", "Homepage")]
    assert fields == [MAINTAINER, HOME_PAGE]


def test_the_provenance_names_the_packages_the_commit_and_its_origin(releases):
    folder = releases.folder(releases.first)
    statement = json.loads((folder / f"{dist_name()}.intoto.json").read_text())
    assert statement["_type"] == "https://in-toto.io/Statement/v1"
    assert statement["predicateType"] == "https://slsa.dev/provenance/v1"
    listed = sums(folder)
    subjects = {subject["name"]: subject["digest"]["sha256"] for subject in statement["subject"]}
    # Every file of the set but the statement itself, the SBOMs too.
    assert subjects == {name: digest for name, digest in listed.items() if name != f"{dist_name()}.intoto.json"}
    dependencies = statement["predicate"]["buildDefinition"]["resolvedDependencies"]
    assert all("uri" in dependency or "digest" in dependency for dependency in dependencies)
    commit = git("rev-parse", "HEAD", cwd=releases.first).strip()
    sources = [dependency for dependency in dependencies if "gitCommit" in dependency.get("digest", {})]
    assert [(source["uri"], source["digest"]["gitCommit"]) for source in sources] == \
        [(f"git+file://{SOURCE_DIR}@{commit}", commit)]
    # The packages of the libraries linked in, as installed.
    host = run(["dpkg", "--print-architecture"]).stdout.strip()
    for package in ("libc6-dev", "libstdc++-12-dev"):
        version = run(["dpkg-query", "--show", "--showformat=${Version}", f"{package}:{host}"]).stdout
        purl = f"pkg:deb/debian/{package.replace('+', '%2B')}@{version.replace('+', '%2B')}?arch={host}&"
        assert any(dependency.get("uri", "").startswith(purl) for dependency in dependencies), (purl, dependencies)
    # And every package of each root of Debian's packages a target linked,
    # as the root lists it, with its .deb's digest, for a rebuild.
    rows = table()
    named = {(dependency["uri"].split("?")[0], dependency["digest"]["sha256"]): dependency["annotations"]["digestOf"]
             for dependency in dependencies if "sha256" in dependency.get("digest", {})}
    for target in (rows[preset] for preset in releases.targets if rows[preset].libraries == "debian"):
        root = releases.first / "build/roots" / target.debian_arch / "debian-packages.txt"
        for _, name, version, _, *_, digest in (line.split("\t") for line in root.read_text().splitlines()
                                                if line.startswith("package\t")):
            purl = f"pkg:deb/debian/{name.replace('+', '%2B')}@{version.replace('+', '%2B')}"
            assert target.debian_arch in named.get((purl, digest), "").split(), (purl, target.preset)
    # Every setting that changes the bytes, for a rebuild.
    assert statement["predicate"]["buildDefinition"]["externalParameters"] == {
        "targets": releases.targets, "contact": MAINTAINER, "homePage": HOME_PAGE, "revision": "1"}


def test_the_provenance_is_signed_as_a_dsse_envelope(releases, tmp_path):
    """Checked as in-toto's tools check it: DSSE's encoding of the payload,
    signed by the release key."""
    folder = releases.folder(releases.first)
    lines = (folder / f"{dist_name()}.intoto.jsonl").read_text().splitlines()
    assert len(lines) == 1
    envelope = json.loads(lines[0])
    payload = base64.b64decode(envelope["payload"])
    assert envelope["payloadType"] == "application/vnd.in-toto+json"
    assert payload == (folder / f"{dist_name()}.intoto.json").read_bytes()
    (tmp_path / "pae").write_bytes(b"DSSEv1 28 application/vnd.in-toto+json %d %s" % (len(payload), payload))
    [signature] = envelope["signatures"]
    assert signature["keyid"] == releases.keys["first"]
    (tmp_path / "pae.sig").write_bytes(base64.b64decode(signature["sig"]))
    checked = run(["gpgv", "--keyring", releases.work / "first.gpg", tmp_path / "pae.sig", tmp_path / "pae"])
    assert checked.returncode == 0, checked.stdout


def check_a_download(repository, folder, work):
    """docs/releasing.md's "Checking a download", as written, for the
    release of `release` in `folder`: the key and signature checks in the
    release folder, the rebuild in a clone of `repository`, with the
    environment's compiler flags set, which it must leave out."""
    text = (SOURCE_DIR / "docs/releasing.md").read_text()
    section = text[text.index("## Checking a download\n"):]
    section = section[:section.find("\n## ", 1)]
    blocks = re.findall(r"```sh\n(.*?)```", section, re.S)
    checks = [block for block in blocks if "size-report-signing-key.gpg" in block]
    [commands] = [block for block in blocks if "rebuild.py" in block]
    assert checks, blocks
    statement = folder / f"{dist_name()}.intoto.json"
    definition = json.loads(statement.read_text())["predicate"]["buildDefinition"]
    commit = next(each["digest"]["gitCommit"] for each in definition["resolvedDependencies"] if each["name"] == "source")
    [deb] = folder.glob("size-report_*_amd64.deb")
    for written, meant in ((f"<downloaded {dist_name()}.intoto.json>", str(statement)),
                           ("<repository>", str(repository)), ("<release commit>", commit),
                           (re.search(r"<downloaded (size-report_\S+\.deb)>", commands).group(0), str(deb)),
                           (re.search(r"size-report_\S+_arm64\.deb", commands).group(0), deb.name),
                           ("aarch64-linux-gnu", "release")):
        assert written in commands
        commands = commands.replace(written, meant)
    work.mkdir()
    (work / "gnupg").mkdir(mode=0o700)
    env = {**os.environ, "GNUPGHOME": str(work / "gnupg")}
    for block in checks:
        done = run(["sh", "-e", "-c", block], cwd=folder, env=env)
        assert done.returncode == 0, f"{block}\n{done.stdout}"
    done = run(["sh", "-e", "-c", commands], cwd=work, env={**env, "CFLAGS": "-O0", "SOURCE_DATE_EPOCH": "1"})
    assert done.returncode == 0, f"{commands}\n{done.stdout}"


def test_with_no_targets_named_every_target_this_machine_builds_is_released(copy, tmp_path):
    """On a PATH without most cross compilers, so that "every target" is a
    few: those whose compiler is still found, and no other."""
    rows = table()
    kept = {"", "c++", "g++", "alpha-linux-gnu-g++"}
    path = program_folder(tmp_path, "few-compilers", leave_out={row.compiler_name for row in rows.values()} - kept)
    env = {**os.environ, "PATH": path}
    buildable = {target.preset for target in read_table(Runner(env), shutil.which("cmake"), SOURCE_DIR)
                 if target.sizes_hold and target.compiler}
    assert {"release", "alpha-linux-gnu"} <= buildable < set(rows)
    done = release(copy, [], env=env, reuse=True)
    assert done.returncode == 0, done.stdout
    said = " ".join(done.stdout.split())
    released = set(re.findall(r"release: (?:building and packaging|taking the earlier build of) ([^ :]+)", said))
    assert released == buildable, said
    assert "left out aarch64-linux-gnu: no aarch64-linux-gnu-g++ here" in said


def older_library_recorded(copy):
    stamp = copy / "build/release/release-build.json"
    recorded = json.loads(stamp.read_text())
    recorded["made"]["components"][0][1] += "~older"
    stamp.write_text(json.dumps(recorded))


def changed_package(copy):
    with open(next((copy / "build/release").glob("*.deb")), "ab") as deb:
        deb.write(b"\0")


@pytest.mark.parametrize("change, said", [
    (None, "taking the earlier build of release"),
    (changed_package, "building and packaging release: its folder holds no earlier build"),
    (older_library_recorded, "building and packaging release: its folder holds no earlier build"),
], ids=["its-own", "changed-package", "built-with-older-library"])
def test_a_build_is_taken_again_only_where_it_is_still_the_releases_own(releases, copy, change, said):
    if change:
        change(copy)
    done = release(copy, ["release"], releases.keys["first"], reuse=True)
    assert done.returncode == 0, done.stdout
    assert said in " ".join(done.stdout.split()), done.stdout
    # The bytes of a build from scratch, either way: all but what names
    # every target the first release made.
    released = sums(copy / f"build/dist/{dist_name()}")
    first = sums(releases.folder(releases.first))
    own = [name for name in released if not name.endswith((".intoto.json", ".oci.tar"))]
    assert {name: released[name] for name in own} == {name: first.get(name) for name in own}


def test_the_releases_install_nothing_and_add_no_architecture(releases):
    """Their release architectures' targets link roots of Debian's packages
    made beside the build, not packages installed here."""
    assert (releases.work / "dpkg-after.txt").read_text() == (releases.work / "dpkg-before.txt").read_text()


def test_another_clone_at_one_job_makes_the_same_set_but_for_the_signatures(releases):
    first, second = (state(releases.folder(clone)) for clone in (releases.first, releases.second))
    assert sorted(first) == sorted(second)
    # The second is signed with a key of its own, which its set holds.
    assert {name for name in first if first[name] != second[name]} == {*SIGNED, KEY_FILE}


def test_a_release_made_under_umask_027_is_served_readable_by_all(releases):
    served = (releases.second / "build/dist/current").resolve()
    modes = {path: stat.S_IMODE(path.stat().st_mode) for path in [served, *served.rglob("*")]}
    assert {path for path in modes if path.is_dir()} >= {served / "apt", served / "rpm", served / dist_name()}
    assert {str(path): mode for path, mode in modes.items() if mode != (0o755 if path.is_dir() else 0o644)} == {}


# ---- Refused or failed, in a copy of the first clone ----

@pytest.fixture(scope="session")
def built_copy(releases, tmp_path_factory):
    """A clone of the first clone, holding a copy of its signed release and
    the build of `release` that a release left there; and a copy of it all
    to put back at that one path, where that build can be taken again."""
    clone = tmp_path_factory.mktemp("copy") / "copy"
    subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", releases.first, clone], check=True)
    done = release(clone, ["release"])
    assert done.returncode == 0, done.stdout
    shutil.rmtree(clone / "build/dist")
    shutil.copytree(releases.dist(releases.first), clone / "build/dist", symlinks=True)
    kept = tmp_path_factory.mktemp("kept") / "copy"
    shutil.copytree(clone, kept, symlinks=True)
    return clone, kept


@pytest.fixture
def copy(built_copy):
    """That clone, as it was made, for a case to change."""
    clone, kept = built_copy
    # (A failed case may have left what a rootless buildah wrote, which only
    # its user namespace's root can remove.)
    if shutil.which("buildah"):
        run(["buildah", "unshare", "rm", "-rf", clone.parent])
    shutil.rmtree(clone.parent, ignore_errors=True)
    clone.parent.mkdir()
    shutil.copytree(kept, clone, symlinks=True)
    return clone


def program_folder(tmp_path, name, script=None, leave_out=()):
    """A folder for PATH: a `name` that runs `script`, or every program on
    PATH but those named in `leave_out`."""
    folder = tmp_path / name
    folder.mkdir()
    if script:
        (folder / name).write_text(script)
        (folder / name).chmod(0o755)
        return f"{folder}:{os.environ['PATH']}"
    for directory in os.environ["PATH"].split(":"):
        for program in (os.scandir(directory) if os.path.isdir(directory) else ()):
            if program.name not in leave_out and not (folder / program.name).exists():
                (folder / program.name).symlink_to(program.path)
    return str(folder)


def commit_all(clone, message):
    subprocess.run(["git", "-c", "user.name=test", "-c", "user.email=test@example.org", "commit", "--quiet", "-am",
                    message], cwd=clone, check=True)


def add_change(clone, version_revision, reason, days_on=1):
    """A change log entry for `version_revision`, dated `days_on` days after
    the newest, committed."""
    changes = clone / "cmake/packaging/changes.txt"
    text = changes.read_text()
    newest = re.search(r"(?m)^[0-9.]+-[0-9]+ (.+)$", text).group(1)
    date = email.utils.format_datetime(email.utils.parsedate_to_datetime(newest) + datetime.timedelta(days=days_on))
    first = re.search(r"(?m)^[0-9]", text).start()
    changes.write_text(f"{text[:first]}{version_revision} {date}\n  - {reason}\n{text[first:]}")
    commit_all(clone, f"{version_revision}: {reason}")


def set_up(case, clone, tmp_path):
    """The environment and clone the case runs the release in, the clone
    changed as the case says."""
    env = dict(os.environ)
    if case == "no-gpg":
        env["PATH"] = program_folder(tmp_path, "no-gpg", leave_out={"gpg"})
    elif case == "failing-gpg":
        gpg = shutil.which("gpg")
        env["PATH"] = program_folder(tmp_path, "gpg", f'#!/bin/sh\ncase " $* " in\n  *SHA256SUMS*) echo "gpg: signing '
                                                      f'failed: Card removed" >&2; exit 2 ;;\nesac\nexec {gpg} "$@"\n')
    elif case == "failing-createrepo":
        env["PATH"] = program_folder(tmp_path, "createrepo_c", "#!/bin/sh\necho 'Critical: No space left on device' >&2\n"
                                                               "exit 1\n")
    elif case == "empty-apt-index":
        # As apt-ftparchive is when it cannot read a .deb: E:, no index, status 0.
        real = shutil.which("apt-ftparchive")
        env["PATH"] = program_folder(tmp_path, "apt-ftparchive", f'#!/bin/sh\ncase " $* " in\n  *" packages "*) echo "E: '
                                                                 f'Could not read the package" >&2; exit 0 ;;\nesac\n'
                                                                 f'exec {real} "$@"\n')
    elif case == "silent-manifest-add":
        real = shutil.which("buildah")
        env["PATH"] = program_folder(tmp_path, "buildah", f'#!/bin/sh\ncase " $* " in\n  *" manifest add "*) exit 0 ;;\n'
                                                          f'esac\nexec {real} "$@"\n')
    elif case == "changed-file":
        with open(clone / "LICENSE", "a") as licence:
            licence.write("\n")
    elif case == "skip-worktree":
        git("update-index", "--skip-worktree", "main.cpp", cwd=clone)
        with open(clone / "main.cpp", "a") as program:
            program.write("// not the commit's\n")
    elif case == "autocrlf":
        git("config", "core.autocrlf", "true", cwd=clone)
    elif case == "export-ignore":
        (clone / ".git/info/attributes").write_text("main.cpp export-ignore\n")
    elif case == "lower-version":
        project = clone / "CMakeLists.txt"
        project.write_text(project.read_text().replace(f"  VERSION {version()}\n", "  VERSION 0.9.0\n"))
        add_change(clone, "0.9.0-1", "An older version.")
    elif case == "earlier-date":
        env["SOURCE_DATE_EPOCH"] = str(int(git("log", "-1", "--format=%ct", cwd=clone)) - 86400)
    elif case == "date-out-of-range":
        env["SOURCE_DATE_EPOCH"] = "99999999999"
    elif case == "another-maintainer":
        return env, clone, ("Another Maintainer <another@example.org>", HOME_PAGE)
    elif case == "semicolon-path":
        # Beside a folder whose name is the path cut at the ';'.
        (clone.parent / "proj").mkdir()
        (clone.parent / "proj" / "kept").write_text("kept\n")
        clone = clone.rename(clone.parent / "proj;2")
    return env, clone, (MAINTAINER, HOME_PAGE)


@pytest.mark.parametrize("targets, key, case, said", [
    (["relase"], None, None, 'no target "relase"'),
    (["release", "release"], None, None, '"release" named twice'),
    (["release", ""], None, None, "a blank name"),
    ([" release"], None, None, 'no target " release"'),
    (["release"], "OFF", None, 'gpg cannot sign with the key "OFF"'),
    (["release"], "key-NOTFOUND", None, 'gpg cannot sign with the key "key-NOTFOUND"'),
    (["release"], "example.org", None, 'the key "example.org" names 2 secret keys'),
    (["release"], None, "no-gpg", r"no gpg here, which the release needs \(on Debian: apt-get install gnupg\)"),
    (["release"], None, "changed-file", "tracked files differ from the commit [0-9a-f]+.*LICENSE"),
    (["release"], None, "skip-worktree", "tracked files differ from the commit [0-9a-f]+.*main.cpp"),
    (["release"], None, "failing-gpg", "gpg could not sign SHA256SUMS"),
    (["release"], None, "failing-createrepo", "createrepo_c could not write"),
    (["release"], None, "empty-apt-index", "the apt index of amd64 could not be written.*E: Could not read"),
    (["release"], None, "silent-manifest-add", "buildah manifest add named no digest for oci:release/images:"
                                               "size-report-release \\(it said ''\\)"),
    (["release"], None, "autocrlf", "files differ from the commit's.*main.cpp"),
    (["release"], None, "export-ignore", r"missing \['main\.cpp'\]"),
    (["release"], None, "lower-version", f"holds size-report {version()}; this release, 0.9.0, is lower"),
    (["release"], None, "earlier-date", "this release is dated .*, earlier"),
    (["release"], None, "date-out-of-range", "SOURCE_DATE_EPOCH is '99999999999', not a count of seconds"),
    (["release"], None, "semicolon-path", "a ';' or a '#'; move or clone it elsewhere: .*proj;2"),
    (["release"], None, "another-maintainer", f"the repositories hold size-report[-_]{version()}.* with other bytes.*"
                                              "raise the revision"),
], ids=["misspelt", "twice", "blank", "space", "key-OFF", "key-NOTFOUND", "key-of-two", "no-gpg", "changed-file",
        "skip-worktree", "failing-gpg", "failing-createrepo", "empty-apt-index", "silent-manifest-add", "autocrlf", "export-ignore",
        "lower-version", "earlier-date", "date-out-of-range", "semicolon-path", "same-revision-other-bytes"])
def test_a_refused_or_failed_release_keeps_the_earlier_one(releases, copy, tmp_path, targets, key, case, said):
    before = state(copy / "build/dist")
    env, clone, options = set_up(case, copy, tmp_path)
    done = release(clone, targets, key or releases.keys["first"], env=env, options=options, reuse=True)
    assert done.returncode != 0
    assert re.search(said, " ".join(done.stdout.split())), done.stdout
    assert state(clone / "build/dist") == before
    if case == "semicolon-path":
        assert sorted(path.name for path in (clone.parent / "proj").iterdir()) == ["kept"]
    if case == "another-maintainer":
        # Refused from the served provenance, before anything is built.
        assert not re.search("building|taking the earlier build", done.stdout), done.stdout


def test_a_target_failing_mid_build_ends_the_builds_beside_it_and_the_release(releases, copy, tmp_path):
    """One target's compiler hangs, as a slow build would; another's fails
    once the first hangs. The release ends at once, naming the failure with
    its log, nothing of it still running."""
    rows = table()
    failing, hanging = "aarch64-linux-gnu", "x86_64-w64-mingw32"
    if not all(rows[preset].compiler for preset in (failing, hanging)):
        pytest.skip(f"needs the compilers of {failing} and {hanging}")
    before = state(copy / "build/dist")
    pid = tmp_path / "hanging.pid"
    wrappers = tmp_path / "compilers"
    wrappers.mkdir()
    for preset, compiling in ((hanging, f'echo $$ > {pid}.new && mv {pid}.new {pid}; exec sleep 600'),
                              (failing, f'while [ ! -s {pid} ]; do sleep 0.1; done; '
                                        'echo "cc1plus: out of memory compiling main.cpp" >&2; exit 1')):
        wrapper = wrappers / rows[preset].compiler_name
        wrapper.write_text(f'#!/bin/sh\ncase " $* " in\n  *main.cpp*) {compiling} ;;\nesac\n'
                           f'exec {rows[preset].compiler} "$@"\n')
        wrapper.chmod(0o755)
    env = {**os.environ, "PATH": f"{wrappers}:{os.environ['PATH']}"}
    try:
        # Bounded: a release that waited for the hanging build would take 600 s.
        done = release(copy, ["release", failing, hanging], env=env, jobs=3, timeout=300)
    finally:
        if pid.exists() and not gone(int(pid.read_text())):
            os.kill(int(pid.read_text()), signal.SIGKILL)
    said = done.stdout
    assert done.returncode != 0
    log = copy / "build" / failing / "release.log"
    assert f"{failing} failed to build or package, so there is no release; the end of its log, {log}:" in said, said
    assert re.search(rf"\[\d/3\] {failing}: failed \(its log: {re.escape(str(log))}\) after", said), said
    assert "cc1plus: out of memory compiling main.cpp" in said.split("the end of its log")[1], said
    assert gone(int(pid.read_text())), "the hanging compiler still runs"
    assert [process for process in os.listdir("/proc") if process.isdigit() and inside(process, copy)] == []
    assert state(copy / "build/dist") == before


def inside(process, folder):
    """Whether the process `process` (a /proc entry) works in `folder`."""
    try:
        return Path(os.readlink(f"/proc/{process}/cwd")).is_relative_to(folder)
    except OSError:
        return False


def test_an_http_home_page_is_refused_for_the_repositories(releases, copy):
    before = state(copy / "build/dist")
    done = release(copy, ["release"], releases.keys["first"], options=(MAINTAINER, "http://maintainer.example.org/"))
    assert done.returncode != 0 and "not an https:// one" in done.stdout, done.stdout
    assert state(copy / "build/dist") == before


def test_names_beyond_ascii_are_released_and_an_scp_origin_named_without_its_user(copy, tmp_path):
    # In a checkout whose path the tools that take patterns would read as one.
    copy = copy.rename(copy.parent / "size-report [1]*?")
    names = ("docs/é.md", "docs/semi;colon.md", "docs/a 'quoted' name.md")
    for name in names:
        (copy / name).write_text("a committed page\n")
    git("add", "docs", cwd=copy)
    commit_all(copy, "names beyond ASCII")
    git("remote", "set-url", "origin", "alice@git.example.org:team/size-report.git", cwd=copy)
    # The temporary directory is left as it was found.
    temporary = tmp_path / "temporary"
    temporary.mkdir()
    done = release(copy, ["release"], env={**os.environ, "TMPDIR": str(temporary)}, reuse=True)
    assert done.returncode == 0, done.stdout
    # Another commit: the earlier build is not taken.
    assert "building and packaging release: its folder holds no earlier build" in " ".join(done.stdout.split())
    assert list(temporary.iterdir()) == []
    folder = copy / f"build/dist/{dist_name()}"
    listed = run(["tar", "-tzf", folder / f"{dist_name()}.tar.gz"]).stdout.splitlines()
    assert all(f"{dist_name()}/{name}" in listed for name in names), listed
    statement = json.loads((folder / f"{dist_name()}.intoto.json").read_text())
    commit = git("rev-parse", "HEAD", cwd=copy).strip()
    uris = [dependency.get("uri") for dependency in statement["predicate"]["buildDefinition"]["resolvedDependencies"]]
    assert f"git+ssh://git.example.org/team/size-report.git@{commit}" in uris


def release_command(releases):
    return [shutil.which("cmake"), "-DSIZE_REPORT_RELEASE_TARGETS=release",
            f"-DSIZE_REPORT_SIGNING_KEY={releases.keys['first']}", f"-DSIZE_REPORT_PACKAGE_CONTACT={MAINTAINER}",
            f"-DSIZE_REPORT_PACKAGE_URL={HOME_PAGE}",
            "-P", "cmake/packaging/release.cmake"]


def test_a_stop_at_any_rename_or_early_leaves_one_whole_release(releases, copy):
    """Stopped (SIGKILL) at each rename the release program makes, until a
    run makes no more, each then rerun and stopped at 2 s: build/dist
    serves one whole release each time, and the next release succeeds."""
    if not shutil.which("strace"):
        pytest.skip("no strace here (on Debian, apt-get install strace)")
    keyring = releases.work / "first.gpg"
    program = [sys.executable, "tools/release/release.py", "--targets=release", f"--key={releases.keys['first']}",
               f"--contact={MAINTAINER}", f"--home-page={HOME_PAGE}", f"--cmake={shutil.which('cmake')}",
               "--reuse-builds"]
    renames = "rename,renameat,renameat2"
    for count in range(1, 10):
        stopped = run(["strace", "-o", "/dev/null", "-e", f"trace={renames}",
                       "-e", f"inject={renames}:signal=SIGKILL:when={count}", *program], cwd=copy)
        if "ptrace" in stopped.stdout and "Operation not permitted" in stopped.stdout:
            pytest.skip(f"strace cannot trace here: {stopped.stdout.strip()}")
        assert served_whole(copy, keyring), f"stopped at rename {count}:\n{stopped.stdout}"
        run(["timeout", "-s", "KILL", "2", *program], cwd=copy)
        assert served_whole(copy, keyring), f"rerun stopped at 2 s after rename {count}"
        if stopped.returncode == 0:
            break
    assert count > 1, "no run was stopped at a rename"
    done = release(copy, ["release"], releases.keys["first"], reuse=True)
    assert done.returncode == 0 and served_whole(copy, keyring), done.stdout


def agent_running():
    """Whether a gpg-agent serves the tests' GNUPGHOME."""
    answer = run(["gpg-connect-agent", "--no-autostart", "GETINFO pid", "/bye"])
    return any(line.startswith("D ") for line in answer.stdout.splitlines())


def test_a_release_killed_as_it_makes_the_image_leaves_nothing_the_next_cannot_remove(releases, copy, tmp_path):
    """Killed (SIGKILL) as buildah commits: what a rootless buildah wrote in
    the release's scratch and in its temporary folder stays, and the next
    release removes both. Neither leaves anything in the temporary
    directory or the home, nor a gpg-agent running where none ran."""
    real = shutil.which("buildah")
    temporary, home = tmp_path / "temporary", tmp_path / "home"
    temporary.mkdir()
    home.mkdir()
    env = {**os.environ, "TMPDIR": str(temporary), "HOME": str(home)}
    fake = program_folder(tmp_path, "buildah", f'#!/bin/sh\ncase " $* " in\n  *" commit "*) '
                                              f'kill -KILL $PPID ;;\nesac\nexec {real} "$@"\n')
    keyring = releases.work / "first.gpg"
    run(["gpgconf", "--kill", "gpg-agent"])
    killed = release(copy, ["release"], releases.keys["first"], env={**env, "PATH": fake}, reuse=True)
    assert killed.returncode != 0, killed.stdout
    assert list((copy / "build/dist/releases").glob("*.work/image")), "the release was not killed in the image step"
    assert [path.name[:20] for path in temporary.iterdir()] == ["size-report-release-"], killed.stdout
    assert served_whole(copy, keyring)
    run(["gpgconf", "--kill", "gpg-agent"])
    done = release(copy, ["release"], releases.keys["first"], env=env, reuse=True)
    assert done.returncode == 0, done.stdout
    assert served_whole(copy, keyring)
    assert not list((copy / "build/dist/releases").glob("*.work"))
    assert "the temporary folder of a release killed outright" in " ".join(done.stdout.split())
    assert not list(temporary.iterdir()), "the temporary directory is not left as it was found"
    assert not list(home.iterdir()), "the release wrote into the home"
    assert not agent_running(), "the gpg-agent the release started outlived it"


def test_a_second_release_at_once_is_refused_and_the_first_ends_whole(releases, copy):
    # The copied lock names an earlier release; the first names itself in
    # it once it holds it.
    lock = copy / "build/dist/.release.lock"
    lock.unlink()
    first = subprocess.Popen(release_command(releases), cwd=copy, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True)
    # However busy the machine, within minutes.
    deadline = time.monotonic() + 300
    while not (lock.exists() and "pid " in lock.read_text()):
        assert first.poll() is None and time.monotonic() < deadline, "the first release never held the lock"
        time.sleep(0.05)
    second = release(copy, ["release"], releases.keys["first"])
    assert second.returncode != 0 and "another release is running here (pid" in second.stdout, second.stdout
    # Refused at once, not after waiting for the first to end.
    assert first.poll() is None, "the second release waited for the first"
    output, _ = first.communicate(timeout=1800)
    assert first.returncode == 0, output
    assert served_whole(copy, releases.work / "first.gpg")


def test_an_unsigned_release_removes_the_earlier_repositories_saying_so(copy):
    done = release(copy, ["release"], reuse=True)
    assert done.returncode == 0, done.stdout
    said = " ".join(done.stdout.split())
    assert "unsigned, as no signing key was given" in said and "no repositories" in said
    assert "the earlier apt and dnf repositories are removed" in said
    assert not (copy / "build/dist/apt").exists() and not (copy / "build/dist/rpm").exists()


def change_logs(folder, unpacked):
    """The change logs of the release's .deb and .rpm of `release`."""
    [deb] = folder.glob("size-report_*_amd64.deb")
    [package] = folder.glob("size-report-*.x86_64.rpm")
    shutil.rmtree(unpacked, ignore_errors=True)
    subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
    [log] = (unpacked / "usr/share/doc/size-report").glob("changelog*.gz")
    return gzip.decompress(log.read_bytes()).decode(), rpm("-qp", "--changelog", package).stdout


def test_each_revision_moves_the_repositories_forward_and_keeps_the_earlier_entries(releases, copy, tmp_path):
    """Revision 2 of a new commit (by another maintainer), 3 of another (in
    an environment that dates it and names a toolchain file, which changes
    no build), 3 again: each released, a client that read the earlier
    Release still finding its index; then 1, refused before anything is
    built, naming both. build/dist is a link to a shared folder that holds
    another user's file."""
    shared = tmp_path / "shared"
    shutil.move(copy / "build/dist", shared)
    (shared / "release.log").write_text("another user's\n")
    (copy / "build/dist").symlink_to(shared)
    folder = copy / f"build/dist/{dist_name()}"
    first = documents(releases, "spdx")["release"]["documentNamespace"]
    index = copy / "build/dist/apt/dists/stable/main/binary-amd64/Packages"
    for revision, reason, maintainer in ((2, "Rebuilt with a library's security update.", "Another Maintainer "
                                          "<another@example.org>"), (3, "Rebuilt once more.", MAINTAINER)):
        earlier = sha256(index)
        add_change(copy, f"{version()}-{revision}", reason, days_on=revision)
        env = None
        if revision == 3:
            own_date = int(git("log", "-1", "--format=%ct", cwd=copy)) + 86400
            env = {**os.environ, "SOURCE_DATE_EPOCH": str(own_date),
                   "CMAKE_TOOLCHAIN_FILE": str(copy / "cmake/toolchains/aarch64-linux-gnu.cmake")}
        done = release(copy, ["release"], releases.keys["first"], env=env, options=(maintainer, HOME_PAGE),
                       revision=revision)
        assert done.returncode == 0, done.stdout
        assert {f"size-report_{version()}-{revision}_amd64.deb", f"size-report-{version()}-{revision}.x86_64.rpm"} <= {
            path.name for path in folder.iterdir()}
        by_hash = index.parent / "by-hash/SHA256"
        assert {earlier, sha256(index)} <= {path.name for path in by_hash.iterdir()}
        assert sha256(by_hash / earlier) == earlier
        document = json.loads((folder / f"{dist_name()}-release.spdx.json").read_text())
        assert document["documentNamespace"] != first
        assert maintainer.split("<")[1].rstrip(">") in document["creationInfo"]["creators"][1]
        deb, rpm = change_logs(folder, tmp_path / "unpacked")
        newer = [f"{version()}-{n}" for n in range(revision, 1, -1)]
        assert re.findall(r"(?m)^size-report \(([^)]+)\)", deb) == [*newer, version()]
        assert re.findall(r"(?m)^\* .* - ([0-9.]+-[0-9]+)$", rpm) == [*newer, f"{version()}-1"]
        assert reason in deb and reason in rpm and "Release 1.0.0." in deb and "Release 1.0.0." in rpm
    assert re.search("(?m)^Acquire-By-Hash: yes$", (copy / "build/dist/apt/dists/stable/Release").read_text())
    said = " ".join(done.stdout.split())
    assert f"SOURCE_DATE_EPOCH={own_date} from the environment" in said
    assert "the environment's CMAKE_TOOLCHAIN_FILE is left out" in said
    assert not list(folder.glob("*_arm64.deb"))
    statement = json.loads((folder / f"{dist_name()}.intoto.json").read_text())
    assert statement["predicate"]["buildDefinition"]["externalParameters"]["SOURCE_DATE_EPOCH"] == str(own_date)
    assert (shared / "release.log").read_text() == "another user's\n"
    def unsigned():
        return {name: digest for name, digest in state(folder).items() if name not in SIGNED}
    served = unsigned()
    done = release(copy, ["release"], releases.keys["first"], env=env, revision=3, reuse=True)
    assert done.returncode == 0, done.stdout
    assert unsigned() == served
    done = release(copy, ["release"], releases.keys["first"], revision=1)
    assert done.returncode != 0
    said = " ".join(done.stdout.split())
    assert f"the apt repository holds size-report {version()}-3; this release, {version()}, is lower" in said, said
    assert "building" not in said
    check_a_download(copy, folder, tmp_path / "download")
