"""The repositories move forward only, in dpkg's and rpm's order alike, the
revision counted; and a package they hold keeps its bytes, refused before
the build where the served provenance shows it would not. Over served
repositories of a few lines each, as apt-ftparchive and createrepo_c write
them; and the packages' versions as the build reads them."""
import gzip
import json
import shutil
import subprocess
import time
from email.utils import parsedate_to_datetime
from pathlib import Path
from types import SimpleNamespace

import pytest

import checks
import repositories
from artifacts import Artifact
from tools import ReleaseError, Runner, control_paragraphs, digests

SOURCE_DIR = Path(__file__).resolve().parents[2]
DATE = 1767139200  # the served Release's date


def serve(folder, kind, deb_version, rpm_version):
    """A served release whose apt or dnf repository holds size-report at
    these versions."""
    if kind == "apt":
        index = folder / "apt/dists/stable/main/binary-amd64"
        index.mkdir(parents=True)
        (folder / "apt/dists/stable/Release").write_text("Suite: stable\nDate: Wed, 31 Dec 2025 00:00:00 UTC\n")
        (index / "Packages").write_text(f"Package: size-report\nVersion: {deb_version}\nArchitecture: amd64\n")
    else:
        version, release = rpm_version.rsplit("-", 1)
        (folder / "rpm/repodata").mkdir(parents=True)
        (folder / "rpm/repodata/repomd.xml").write_text(
            '<?xml version="1.0"?>\n<repomd xmlns="http://linux.duke.edu/metadata/repo">'
            '<data type="primary"><location href="repodata/primary.xml.gz"/></data></repomd>\n')
        (folder / "rpm/repodata/primary.xml.gz").write_bytes(gzip.compress(
            f'<?xml version="1.0"?>\n<metadata xmlns="http://linux.duke.edu/metadata/common" packages="1">'
            f'<package type="rpm"><name>size-report</name><version epoch="0" ver="{version}" rel="{release}"/>'
            f'<location href="size-report-{rpm_version}.x86_64.rpm"/></package></metadata>\n'.encode()))
    return folder


def plan(deb_version, rpm_version, epoch=DATE):
    tools = {name: shutil.which(name) for name in ("dpkg", "rpm")}
    missing = [name for name, path in tools.items() if path is None]
    if missing:
        pytest.skip(f"no {' '.join(missing)} here to order versions with (on Debian: apt-get install dpkg rpm)")
    return SimpleNamespace(deb_version=deb_version, rpm_version=rpm_version, epoch=epoch, tools=tools,
                           dist_name="size-report-1.0.0", apt_date=epoch, signed=True)


@pytest.mark.parametrize("kind", ["apt", "dnf"])
@pytest.mark.parametrize("held, released, refusal", [
    (("1.0.0", "1.0.0-1"), ("1.0.0-2", "1.0.0-2"), None),
    (("1.0.0-2", "1.0.0-2"), ("1.0.0-3", "1.0.0-3"), None),
    (("1.0.0-2", "1.0.0-2"), ("1.0.0-2", "1.0.0-2"), None),
    (("1.0.0-9", "1.0.0-9"), ("1.0.0-10", "1.0.0-10"), None),
    (("1.0.0-2", "1.0.0-2"), ("1.0.0", "1.0.0-1"), "holds size-report 1.0.0-2; this release, 1.0.0(-1)?, is lower"),
    (("1.0.0-3", "1.0.0-3"), ("1.0.0", "1.0.0-1"), "holds size-report 1.0.0-3; this release, 1.0.0(-1)?, is lower"),
    (("1.0.0", "1.0.0-1"), ("0.9.0-5", "0.9.0-5"), r"holds size-report 1.0.0(-1)?; this release, 0.9.0-5, is lower"),
], ids=["2-over-1", "3-over-2", "2-again", "10-over-9", "1-over-2", "1-over-3", "lower-version"])
def test_a_release_moves_the_repositories_forward_only(tmp_path, kind, held, released, refusal):
    served = serve(tmp_path, kind, *held)
    check = (lambda: repositories.check_forward(plan(*released), Runner(), SimpleNamespace(served=served)))
    if refusal is None:
        check()
    else:
        with pytest.raises(ReleaseError, match=f"the {kind} repository {refusal}: repositories move forward only"):
            check()


@pytest.mark.parametrize("metadata", [
    '<?xml version="1.0"?>\n<repomd xmlns="http://linux.duke.edu/metadata/repo"><data type="prim',
    '<?xml version="1.0"?>\n<repomd xmlns="http://linux.duke.edu/metadata/repo"></repomd>\n',
], ids=["cut-off", "no-primary"])
def test_dnf_metadata_that_cannot_be_read_is_refused_in_a_line(tmp_path, metadata):
    served = serve(tmp_path, "dnf", "1.0.0", "1.0.0-1")
    (served / "rpm/repodata/repomd.xml").write_text(metadata)
    with pytest.raises(ReleaseError, match="the dnf metadata in .*repodata cannot be read"):
        repositories.check_forward(plan("1.0.0-2", "1.0.0-2"), Runner(), SimpleNamespace(served=served))


@pytest.mark.parametrize("published, refused", [(0, True), (DATE + 1, False)], ids=["by-source-date", "published"])
def test_a_release_dated_before_the_served_one_is_refused(tmp_path, published, refused):
    """The date apt's Release is given, the source date's or, valid for a
    time, its publication's, moves forward, whichever the served one had."""
    served = serve(tmp_path, "apt", "1.0.0", "1.0.0-1")
    released = plan("1.0.0-2", "1.0.0-2", DATE - 1)
    released.apt_date = published or released.epoch
    check = (lambda: repositories.check_forward(released, Runner(), SimpleNamespace(served=served)))
    if refused:
        with pytest.raises(ReleaseError, match="dated Wed, 31 Dec 2025 00:00:00 UTC; this release is dated .*earlier"):
            check()
    else:
        check()


@pytest.mark.parametrize("valid_for", [0, 7], ids=["for-ever", "a-week"])
def test_apts_release_is_valid_until_its_publication_and_the_days_given(tmp_path, valid_for):
    tools = {name: shutil.which(name) for name in ("apt-ftparchive", "gzip", "dpkg-deb")}
    if None in tools.values():
        pytest.skip("no apt-ftparchive or dpkg-deb here (on Debian: apt-get install apt-utils dpkg)")
    (tmp_path / "package/DEBIAN").mkdir(parents=True)
    (tmp_path / "package/DEBIAN/control").write_text(
        "Package: size-report\nVersion: 1.0.0\nArchitecture: amd64\nMaintainer: A <a@example.org>\n"
        "Description: a test\n")
    deb = tmp_path / "size-report_1.0.0_amd64.deb"
    subprocess.run([tools["dpkg-deb"], "--root-owner-group", "--build", tmp_path / "package", deb], check=True,
                   capture_output=True)
    published = int(time.time())
    released = SimpleNamespace(tools=tools, version="1.0.0", valid_for=valid_for,
                               apt_date=published if valid_for else DATE)
    build = SimpleNamespace(target=SimpleNamespace(debian_arch="amd64"))
    (tmp_path / "release").mkdir()
    (tmp_path / "work").mkdir()
    repositories.stage_apt(released, Runner(), [(build, Artifact("deb", "release", deb, *digests(deb)))],
                           tmp_path / "release", tmp_path / "work", None)
    [fields] = control_paragraphs((tmp_path / "release/apt/dists/stable/Release").read_text())
    assert fields["Date"] == repositories.apt_time(released.apt_date)
    if valid_for:
        until = parsedate_to_datetime(fields["Valid-Until"]).timestamp()
        assert published + 7 * 86400 <= until <= time.time() + 7 * 86400
    else:
        assert "Valid-Until" not in fields


@pytest.mark.parametrize("same_bytes", [True, False], ids=["same-bytes", "other-bytes"])
def test_a_package_served_under_its_name_keeps_its_bytes(tmp_path, same_bytes):
    name = "size-report_1.0.0-2_amd64.deb"
    (tmp_path / "served/size-report-1.0.0").mkdir(parents=True)
    (tmp_path / "served/size-report-1.0.0" / name).write_bytes(b"served\n")
    (tmp_path / name).write_bytes(b"served\n" if same_bytes else b"rebuilt\n")
    package = Artifact("deb", "release", tmp_path / name, *digests(tmp_path / name))
    check = (lambda: repositories.check_same_version_same_bytes([package], tmp_path / "served", "size-report-1.0.0"))
    if same_bytes:
        check()
    else:
        with pytest.raises(ReleaseError, match=f"the repositories hold {name} with other bytes.*raise the revision"):
            check()


def served_release(folder):
    """A served release of `release` at 1.0.0-1, made from the commit
    c0ffee with g++-12 12.2.0-14, as its provenance and SBOM say."""
    name = "size-report-1.0.0"
    (folder / name).mkdir(parents=True)
    (folder / "apt/pool/main/s/size-report").mkdir(parents=True)
    (folder / "rpm").mkdir()
    packages = ["size-report_1.0.0_amd64.deb", "size-report-1.0.0-1.x86_64.rpm"]
    for package, place in zip(packages, ("apt/pool/main/s/size-report", "rpm")):
        (folder / place / package).write_text("served\n")
    (folder / name / f"{name}-release.spdx.json").write_text(json.dumps(
        {"packages": [{"packageFileName": package} for package in [*packages, "size-report-1.0.0-linux-x86_64.tar.gz"]]}))
    (folder / name / f"{name}.intoto.json").write_text(json.dumps({"predicate": {"buildDefinition": {
        "externalParameters": {"targets": ["release"], "contact": "A <a@example.org>",
                               "homePage": "https://example.org", "revision": "1"},
        "resolvedDependencies": [
            {"name": "source", "digest": {"gitCommit": "c0ffee"}},
            {"name": "g++-12", "uri": "pkg:deb/debian/g%2B%2B-12@12.2.0-14?arch=amd64&distro=debian-12",
             "annotations": {"digestOf": "the .deb, as apt's package index lists it"}},
            {"name": "cmake", "uri": "pkg:deb/debian/cmake@3.25.1-1?arch=amd64&distro=debian-12",
             "annotations": {"digestOf": "the program /usr/bin/cmake"}}]}}}))
    return folder


@pytest.mark.parametrize("change, installed, refusal", [
    ({}, "12.2.0-14", None),
    # Another revision is another name: nothing served is made again.
    ({"deb_version": "1.0.0-2", "rpm_version": "1.0.0-2"}, "12.2.0-14", None),
    # Another target's packages are not served.
    ({"targets": [SimpleNamespace(preset="aarch64-linux-gnu")]}, "12.2.0-14", None),
    ({"commit": "decaf"}, "12.2.0-14", "the commit c0ffee made them, this is decaf"),
    ({"parameters": {"contact": "A <a@example.org>", "homePage": "https://example.org/other", "revision": "1"}},
     "12.2.0-14", "their homePage is 'https://example.org', this release's 'https://example.org/other'"),
    ({"external_epoch": True}, "12.2.0-14", "their SOURCE_DATE_EPOCH is None, this release's 1767139200"),
    ({}, "12.2.0-14+deb12u1", r"g\+\+-12:amd64 was 12.2.0-14, is 12.2.0-14\+deb12u1 here"),
], ids=["same", "new-revision", "other-target", "other-commit", "other-home-page", "other-date", "updated-compiler"])
def test_a_release_that_would_give_served_packages_other_bytes_is_refused_before_it_builds(
        tmp_path, change, installed, refusal):
    served = served_release(tmp_path / "served")
    query = tmp_path / "dpkg-query"
    query.write_text(f"#!/bin/sh\ncase \"$*\" in *g++-12:amd64*) printf %s '{installed}' ;; esac\n")
    query.chmod(0o755)
    plan = SimpleNamespace(**{
        "dist_name": "size-report-1.0.0", "deb_version": "1.0.0", "rpm_version": "1.0.0-1", "commit": "c0ffee",
        "parameters": {"contact": "A <a@example.org>", "homePage": "https://example.org", "revision": "1"},
        "targets": [SimpleNamespace(preset="release")], "epoch": DATE, "external_epoch": False,
        "tools": {"dpkg-query": str(query)}, **change})
    check = (lambda: repositories.check_served_bytes_kept(plan, Runner(), served))
    if refusal is None:
        check()
    else:
        with pytest.raises(ReleaseError, match="the repositories hold size-report-1.0.0-1.x86_64.rpm, "
                                               "size-report_1.0.0_amd64.deb, which this release would make with "
                                               f"other bytes \\(.*{refusal}.*raise the revision"):
            check()


def project(folder, changes):
    """A tree with the project's version and packages' rules, and `changes`
    as its change log."""
    (folder / "cmake/packaging").mkdir(parents=True)
    shutil.copy(SOURCE_DIR / "CMakeLists.txt", folder / "CMakeLists.txt")
    shutil.copy(SOURCE_DIR / "cmake/packaging/package-facts.cmake", folder / "cmake/packaging")
    (folder / "cmake/packaging/changes.txt").write_text(changes)
    return folder


CHANGES = ("1.0.0-2 Fri, 01 Jan 2027 00:00:00 +0000\n  - Rebuilt with a library's security update.\n"
           "1.0.0-1 Thu, 31 Dec 2026 00:00:00 +0000\n  - Release 1.0.0.\n")


@pytest.mark.parametrize("revision, deb_version, rpm_version", [
    ("1", "1.0.0", "1.0.0-1"), ("2", "1.0.0-2", "1.0.0-2")])
def test_the_packages_versions_are_the_builds(tmp_path, revision, deb_version, rpm_version):
    facts = checks.package_facts(Runner(), shutil.which("cmake"), project(tmp_path, CHANGES), revision)
    assert (facts["version"], facts["deb_version"], facts["rpm_version"]) == ("1.0.0", deb_version, rpm_version)
    assert facts["home_page"].startswith("https://")


@pytest.mark.parametrize("changes, revision, refusal", [
    (CHANGES, "3", "has no entry for 1.0.0-3: add one saying why"),
    (CHANGES, "0", "SIZE_REPORT_PACKAGE_REVISION is '0', not a revision"),
    (CHANGES, "2x", "SIZE_REPORT_PACKAGE_REVISION is '2x', not a revision"),
    ("1.0.0-1 2026-12-31\n  - Release 1.0.0.\n", "1", "is neither an entry's first line"),
    (CHANGES.replace("update.", "update; see below."), "2", "holds a ';'"),
], ids=["no-entry", "zero", "not-a-number", "date-of-another-form", "semicolon"])
def test_a_revision_without_its_change_log_entry_is_refused(tmp_path, changes, revision, refusal):
    with pytest.raises(ReleaseError) as refused:
        checks.package_facts(Runner(), shutil.which("cmake"), project(tmp_path, changes), revision)
    # CMake wraps its messages' lines.
    assert refusal in " ".join(str(refused.value).split())


@pytest.mark.parametrize("contact, home_page, refusal", [
    ("", "", None),
    ("Doe, Jane <jane@example.org>", "https://x.example.org/~jane/%7Bsize-report%7D/", None),
    ("OFF", "", "SIZE_REPORT_PACKAGE_CONTACT is 'OFF', not a maintainer"),
    ("Someone <s@example.org>\nRequires: evil-package", "", "SIZE_REPORT_PACKAGE_CONTACT is 'Someone"),
    ("Some; One <s@example.org>", "", "SIZE_REPORT_PACKAGE_CONTACT is 'Some"),
    ("", "https://x.example.org/%{lua:io.open('pwned','w')}", "SIZE_REPORT_PACKAGE_URL is 'https://x.example.org/%"),
    ("", "https://x.example.org/%{_bindir}", "SIZE_REPORT_PACKAGE_URL is 'https://x.example.org/%{_bindir}'"),
    ("", "https://x.example.org/a,b", "SIZE_REPORT_PACKAGE_URL is 'https://x.example.org/a,b'"),
    ("", "https://x.example.org/ a", "SIZE_REPORT_PACKAGE_URL is 'https://x.example.org/ a'"),
], ids=["defaults", "a-comma-and-escapes", "no-address", "a-second-line", "a-semicolon", "an-rpm-macro",
        "an-rpm-path-macro", "a-comma-in-the-url", "a-blank"])
def test_settings_that_would_be_syntax_where_they_go_are_refused(tmp_path, contact, home_page, refusal):
    """Refused before anything is built; what passes, as given (the
    packages' tests hold that it reaches them as text)."""
    tree = project(tmp_path, CHANGES)
    if refusal is None:
        facts = checks.package_facts(Runner(), shutil.which("cmake"), tree, "1", contact, home_page)
        assert facts["contact"] == (contact or "size-report developers <size-report@example.org>")
        assert facts["home_page"] == (home_page or "https://size-report.example.org/")
        return
    with pytest.raises(ReleaseError) as refused:
        checks.package_facts(Runner(), shutil.which("cmake"), tree, "1", contact, home_page)
    assert refusal in " ".join(str(refused.value).split()), refused.value


def test_the_change_logs_keep_every_earlier_entry_up_to_the_revision_built(tmp_path):
    """Configured at revision 2, then 1: each log holds its revision's entry
    and those before, newest first, in Debian's and RPM's forms."""
    tree = project(tmp_path / "tree", CHANGES)
    script = tmp_path / "write.cmake"
    script.write_text(
        f'include([==[{SOURCE_DIR}/cmake/packaging/package-facts.cmake]==])\n'
        f'size_report_package_versions([==[{tree}]==] "${{REVISION}}")\n'
        'size_report_write_change_logs("A Maintainer <a@example.org>" "${REVISION}.debian" "${REVISION}.rpm")\n')
    logs = {}
    for revision in ("2", "1"):
        subprocess.run(["cmake", "-D", f"REVISION={revision}", "-P", script], check=True, cwd=tmp_path)
        logs[revision] = [(tmp_path / f"{revision}.{kind}").read_text() for kind in ("debian", "rpm")]
    debian, rpm = logs["2"]
    assert debian == ("size-report (1.0.0-2) unstable; urgency=medium\n\n"
                      "  * Rebuilt with a library's security update.\n\n"
                      " -- A Maintainer <a@example.org>  Fri, 01 Jan 2027 00:00:00 +0000\n\n"
                      "size-report (1.0.0) unstable; urgency=medium\n\n  * Release 1.0.0.\n\n"
                      " -- A Maintainer <a@example.org>  Thu, 31 Dec 2026 00:00:00 +0000\n")
    assert rpm == ("* Fri Jan 01 2027 A Maintainer <a@example.org> - 1.0.0-2\n"
                   "- Rebuilt with a library's security update.\n\n"
                   "* Thu Dec 31 2026 A Maintainer <a@example.org> - 1.0.0-1\n- Release 1.0.0.\n")
    assert logs["1"][0] == debian[debian.index("size-report (1.0.0)"):]
