"""The SBOMs and the provenance, from a small fixture of facts: valid under
the stored schemas, linking what the program holds as it holds it, naming
it by canonical purls, and the same bytes for the same facts only."""
import dataclasses
import json
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

import checks
import documents
import provenance
import rebuild
from release import SOURCE_DIR
from schema_check import validate
from artifacts import Artifact, package_kind
from tools import ReleaseError, Runner, json_text

DISTRO = ("debian", "12")
# A licence text with what JSON must escape.
COPYRIGHT = 'Format: https://www.debian.org/doc/\n\tquoted "text", a back\\slash and \x01 a control\n'


def artifact(name):
    return Artifact(package_kind(name), "release", Path(name), f"{len(name):064x}", f"{len(name):040x}")


STATIC_LINUX = documents.Facts(
    dist_name="size-report-1.0.0", version="1.0.0", target="release", homepage="https://example.org/size-report",
    contact="Test Maintainer <maintainer@example.org>", created="2026-12-25T00:00:00Z", distro=DISTRO,
    packages=[artifact("size-report_1.0.0_amd64.deb"), artifact("size-report-1.0.0-linux-x86_64.tar.gz")],
    components=[("gcc-12", "12.2.0-14+deb12u1", "GPL-3.0-or-later WITH GCC-exception-3.1", None),
                ("glibc", "2.36-9+deb12u15", "LGPL-2.1-or-later", None)],
    dlls=[], static=True, licence="MIT AND GPL-3.0-or-later WITH GCC-exception-3.1 AND LGPL-2.1-or-later")
WINDOWS = dataclasses.replace(
    STATIC_LINUX, target="x86_64-w64-mingw32", contact="size-report developers",
    packages=[artifact("size-report-1.0.0-x86_64-w64-mingw32.zip")],
    components=[("gcc-12", "12.2.0-14+deb12u1", "GPL-3.0-or-later WITH GCC-exception-3.1", None),
                ("mingw-w64", "10.0.0-3", "LicenseRef-Debian-mingw-w64", COPYRIGHT)],
    dlls=["KERNEL32.dll", "msvcrt.dll"], licence="MIT AND GPL-3.0-or-later WITH GCC-exception-3.1 AND LicenseRef-Debian-mingw-w64")
# Linked against the runtimes installed beside it, as its .deb's Depends name them.
DYNAMIC_LINUX = dataclasses.replace(STATIC_LINUX, target="alpha-linux-gnu", static=False, components=[], licence="MIT",
                                    runtimes=[("libc6.1", "alpha", ">= 2.36"), ("libstdc++6", "alpha", "")])


@pytest.mark.parametrize("facts", [STATIC_LINUX, WINDOWS, DYNAMIC_LINUX], ids=lambda facts: facts.target)
@pytest.mark.parametrize("write, schema", [(documents.spdx, "spdx-2.3.schema.json.gz"),
                                           (documents.cyclonedx, "bom-1.5.schema.json.gz")],
                         ids=["spdx", "cyclonedx"])
def test_valid_under_the_stored_schemas(facts, write, schema):
    # As written: the text read back, control characters and all.
    document = json.loads(json_text(write(facts)))
    assert validate(document, schema) == []


@pytest.mark.parametrize("facts, expected", [
    (STATIC_LINUX, {("STATIC_LINK", "gcc-12"), ("STATIC_LINK", "glibc")}),
    (DYNAMIC_LINUX, {("DYNAMIC_LINK", "libc6.1"), ("DYNAMIC_LINK", "libstdc++6")}),
    (WINDOWS, {("STATIC_LINK", "gcc-12"), ("STATIC_LINK", "mingw-w64"), ("DYNAMIC_LINK", "KERNEL32.dll"),
               ("DYNAMIC_LINK", "msvcrt.dll")}),
], ids=lambda case: getattr(case, "target", ""))
def test_each_package_links_what_its_program_holds(facts, expected):
    document = documents.spdx(facts)
    names = {package["SPDXID"]: package["name"] for package in document["packages"]}
    described = [package for package in document["packages"] if "packageFileName" in package]
    assert [package["packageFileName"] for package in described] == [package.name for package in facts.packages]
    for package in described:
        links = {(relation["relationshipType"], names[relation["relatedSpdxElement"]])
                 for relation in document["relationships"]
                 if relation["spdxElementId"] == package["SPDXID"] and relation["relationshipType"].endswith("_LINK")}
        assert links == expected
        checksums = {checksum["algorithm"]: checksum["checksumValue"] for checksum in package["checksums"]}
        released = next(each for each in facts.packages if each.name == package["packageFileName"])
        assert checksums == {"SHA1": released.sha1, "SHA256": released.sha256}
    described_ids = {relation["relatedSpdxElement"] for relation in document["relationships"]
                     if relation["relationshipType"] == "DESCRIBES"}
    assert described_ids == {package["SPDXID"] for package in described}
    contained = {names[relation["relatedSpdxElement"]] for relation in document["relationships"]
                 if relation["relationshipType"] == "CONTAINS"}
    assert contained == {source for source, *_ in facts.components}


def test_a_dynamic_programs_packages_carry_only_its_own_licence():
    for package in documents.spdx(DYNAMIC_LINUX)["packages"]:
        if "packageFileName" in package:
            assert package["licenseConcluded"] == "MIT"
    purls = {component.get("purl") for component in documents.cyclonedx(DYNAMIC_LINUX)["components"]}
    assert "pkg:deb/debian/libc6.1?arch=alpha&distro=debian-12" in purls


def test_both_documents_name_the_same_libraries_by_the_same_purls():
    found = [sorted(set(re.findall(r'"(pkg:[^"]+)"', json_text(write(STATIC_LINUX)))))
             for write in (documents.spdx, documents.cyclonedx)]
    assert found[0] == found[1] == [
        "pkg:deb/debian/gcc-12@12.2.0-14%2Bdeb12u1?arch=source&distro=debian-12",
        "pkg:deb/debian/glibc@2.36-9%2Bdeb12u15?arch=source&distro=debian-12"]


@pytest.mark.parametrize("name, version, architecture, purl", [
    ("glibc", "2.36-9+deb12u15", "source", "pkg:deb/debian/glibc@2.36-9%2Bdeb12u15?arch=source&distro=debian-12"),
    # An epoch's ':' stays plain; '+' in a name is encoded too.
    ("g++-12", "1:12.2.0-14", "amd64", "pkg:deb/debian/g%2B%2B-12@1:12.2.0-14?arch=amd64&distro=debian-12"),
    ("libc++-dev-wasm32", "1:14.0.6-12~deb12u1", "all",
     "pkg:deb/debian/libc%2B%2B-dev-wasm32@1:14.0.6-12~deb12u1?arch=all&distro=debian-12"),
])
def test_purls_are_canonical(name, version, architecture, purl):
    assert documents.debian_purl(name, version, architecture, DISTRO) == purl


@pytest.mark.parametrize("licences, concluded", [
    ([], "MIT"),
    (["LGPL-2.1-or-later", "GPL-3.0-or-later WITH GCC-exception-3.1"],
     "MIT AND LGPL-2.1-or-later AND GPL-3.0-or-later WITH GCC-exception-3.1"),
    # Two libraries of one licence name it once; an OR keeps its own reading.
    (["GPL-3.0-or-later WITH GCC-exception-3.1", "GPL-3.0-or-later WITH GCC-exception-3.1", "MIT"],
     "MIT AND GPL-3.0-or-later WITH GCC-exception-3.1"),
    (["Apache-2.0 OR MIT", "LicenseRef-Debian-wasi-libc"], "MIT AND (Apache-2.0 OR MIT) AND LicenseRef-Debian-wasi-libc"),
])
def test_the_programs_licence_names_each_library_once_keeping_an_ors_reading(tmp_path, licences, concluded):
    """The one expression the .rpm, the copyright file, the SBOMs and the
    image give, as the packaging's CMake makes it from a build's records."""
    if not shutil.which("cmake"):
        pytest.skip("no cmake here (on Debian: apt-get install cmake)")
    records = ";".join(f"source|1.0|{licence}|ON|/copyright" for licence in licences)
    script = tmp_path / "licence.cmake"
    script.write_text(f'include("{SOURCE_DIR}/cmake/packaging/linked-sources.cmake")\n'
                      f'size_report_program_licence("{records}" licence)\n'
                      'execute_process(COMMAND "${CMAKE_COMMAND}" -E echo_append "${licence}")\n')
    assert subprocess.run(["cmake", "-P", script], capture_output=True, text=True, check=True).stdout == concluded


@pytest.mark.parametrize("source, ref", [
    ("glibc", "LicenseRef-Debian-glibc"),
    # SPDX allows letters, digits, '.' and '-' in a reference.
    ("libstdc++-arm-none-eabi", "LicenseRef-Debian-libstdc---arm-none-eabi"),
])
def test_licence_refs_are_valid_spdx_ids(source, ref):
    assert documents.licence_ref(source) == ref


@pytest.mark.parametrize("facts", [STATIC_LINUX, WINDOWS], ids=lambda facts: facts.target)
def test_each_library_carries_its_licence_and_each_licence_ref_its_text(facts):
    spdx = documents.spdx(facts)
    by_name = {package["name"]: package for package in spdx["packages"]}
    for source, _, licence, _ in facts.components:
        assert by_name[source]["licenseConcluded"] == licence
    for package in spdx["packages"]:
        if "packageFileName" in package:
            assert package["licenseConcluded"] == facts.licence
    # Every LicenseRef used is declared with Debian's text, and only those.
    used = set(re.findall(r"LicenseRef-[A-Za-z0-9.-]+", json_text(spdx["packages"])))
    assert {info["licenseId"]: info["extractedText"] for info in spdx["hasExtractedLicensingInfos"]} == {
        licence: text for _, _, licence, text in facts.components if text is not None}
    assert used == {licence for _, _, licence, text in facts.components if text is not None}
    cyclonedx = {component["name"]: component.get("licenses") for component in documents.cyclonedx(facts)["components"]}
    for source, _, licence, text in facts.components:
        assert cyclonedx[source] == ([{"expression": licence}] if text is None else
                                     [{"license": {"name": licence, "text": {"contentType": "text/plain", "content": text}}}])


@pytest.mark.parametrize("contact, supplier, cdx_supplier", [
    ("Test Maintainer <maintainer@example.org>", "Organization: Test Maintainer (maintainer@example.org)",
     {"name": "Test Maintainer", "contact": [{"email": "maintainer@example.org"}]}),
    ("A Team  <team@example.org>", "Organization: A Team (team@example.org)",
     {"name": "A Team", "contact": [{"email": "team@example.org"}]}),
    ("size-report developers", "Organization: size-report developers", {"name": "size-report developers"}),
])
def test_the_maintainer_is_the_supplier(contact, supplier, cdx_supplier):
    facts = dataclasses.replace(STATIC_LINUX, contact=contact)
    spdx = documents.spdx(facts)
    assert supplier in spdx["creationInfo"]["creators"]
    assert {package["supplier"] for package in spdx["packages"] if "packageFileName" in package} == {supplier}
    assert documents.cyclonedx(facts)["metadata"]["supplier"] == cdx_supplier


def test_namespace_and_serial_follow_the_content_alone():
    again = dataclasses.replace(STATIC_LINUX, packages=list(STATIC_LINUX.packages))
    other = dataclasses.replace(STATIC_LINUX, contact="Another Maintainer <another@example.org>")
    for write, key in ((documents.spdx, "documentNamespace"), (documents.cyclonedx, "serialNumber")):
        assert json_text(write(STATIC_LINUX)) == json_text(write(again))
        assert write(STATIC_LINUX)[key] != write(other)[key]
    assert documents.spdx(STATIC_LINUX)["documentNamespace"].startswith(
        "https://example.org/size-report/spdx/size-report-1.0.0-release-")
    assert re.fullmatch(r"urn:uuid:[0-9a-f-]{36}", documents.cyclonedx(STATIC_LINUX)["serialNumber"])


def test_the_packages_used_are_digested_by_one_apt_cache_as_apt_lists_them_or_by_their_file(tmp_path, monkeypatch):
    """One apt-cache for them all: where apt keeps no cache, each call
    builds it anew from every architecture's index."""
    calls = tmp_path / "calls"
    fake = tmp_path / "apt-cache"
    fake.write_text(f"#!/bin/sh\necho \"$*\" >>'{calls}'\nprintf 'Package: libc6-dev\\nVersion: 2.36-9\\n"
                    "Architecture: arm64\\nSHA256: " + "ab" * 32 + "\\n\\nPackage: other\\nVersion: 1\\n"
                    "Architecture: arm64\\n'\nexit 100\n")
    fake.chmod(0o755)
    monkeypatch.setenv("PATH", f"{tmp_path}:{os.environ['PATH']}")
    library = tmp_path / "libgone.a"
    library.write_bytes(b"")
    found = provenance.package_digests(Runner(), {("libc6-dev", "2.36-9", "arm64"): "/usr/lib/aarch64-linux-gnu/libc.a",
                                                  ("libgone-dev", "1.0", "arm64"): library})
    assert found == {("libc6-dev", "2.36-9", "arm64"): ("ab" * 32, "the .deb, as apt's package index lists it"),
                     ("libgone-dev", "1.0", "arm64"): (
                         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", f"the file {library}")}
    # With the cache the builds made meanwhile, in the temporary folder.
    folder = tempfile.gettempdir()
    assert calls.read_text() == (f"-o Dir::Cache::pkgcache={folder}/apt-pkgcache.bin -o Dir::Cache::srcpkgcache="
                                 f"{folder}/apt-srcpkgcache.bin show libc6-dev:arm64=2.36-9 libgone-dev:arm64=1.0\n")


@pytest.mark.parametrize("external_epoch, dated_by", [(True, "externalParameters"), (False, "internalParameters")])
def test_the_provenance_records_what_a_rebuild_needs(external_epoch, dated_by, tmp_path):
    parameters = {"targets": ["release"], "contact": STATIC_LINUX.contact, "homePage": "https://example.org/",
                  "revision": "2"}
    statement = provenance.statement(
        STATIC_LINUX.packages, parameters, 1700000000, external_epoch, "alice@git.example.org:team/size-report.git",
        "c0ffee", {("g++-12", "12.2.0-14", "amd64"): ("cd" * 32, "the .deb, as apt's package index lists it"),
                   ("libc6-dev", "2.36-9+deb12u14", "s390x"): ("ef" * 32, f"{provenance.ROOT_PACKAGE} s390x"),
                   # Of every architecture, in two roots.
                   ("libtirpc-common", "1.3.3+ds-1", "all"): ("aa" * 32, f"{provenance.ROOT_PACKAGE} armel s390x")},
        [("cmake", ("cmake", "3.25.1-1", "amd64"), "", "ab" * 32, "/usr/bin/cmake")],
        "https://example.org", "urn:size-report:local-build", DISTRO, "/clone")
    definition = statement["predicate"]["buildDefinition"]
    assert definition[dated_by] == {**(parameters if external_epoch else {}), "SOURCE_DATE_EPOCH": "1700000000"}
    assert definition["externalParameters"]["homePage"] == "https://example.org/"
    assert [subject["name"] for subject in statement["subject"]] == [package.name for package in STATIC_LINUX.packages]
    assert definition["resolvedDependencies"] == [
        {"name": "source", "digest": {"gitCommit": "c0ffee"}, "uri": "git+ssh://git.example.org/team/size-report.git@c0ffee"},
        {"name": "g++-12", "uri": "pkg:deb/debian/g%2B%2B-12@12.2.0-14?arch=amd64&distro=debian-12",
         "digest": {"sha256": "cd" * 32}, "annotations": {"digestOf": "the .deb, as apt's package index lists it"}},
        {"name": "libc6-dev", "uri": "pkg:deb/debian/libc6-dev@2.36-9%2Bdeb12u14?arch=s390x&distro=debian-12",
         "digest": {"sha256": "ef" * 32}, "annotations": {"digestOf": f"{provenance.ROOT_PACKAGE} s390x"}},
        {"name": "libtirpc-common", "uri": "pkg:deb/debian/libtirpc-common@1.3.3%2Bds-1?arch=all&distro=debian-12",
         "digest": {"sha256": "aa" * 32}, "annotations": {"digestOf": f"{provenance.ROOT_PACKAGE} armel s390x"}},
        {"name": "cmake", "uri": "pkg:deb/debian/cmake@3.25.1-1?arch=amd64&distro=debian-12", "digest": {"sha256": "ab" * 32},
         "annotations": {"digestOf": "the program /usr/bin/cmake"}}]
    # What the rebuild reads back is what the release was given.
    written = tmp_path / "size-report-1.0.0.intoto.json"
    written.write_text(json_text(statement))
    # The root a rebuild makes again: its packages at their versions and digests.
    assert rebuild.recorded(written) == ("c0ffee", ["release"], {name: parameters[name] for name in checks.SETTINGS},
                                         "1700000000" if external_epoch else None,
                                         {"s390x": [(("libc6-dev", "2.36-9+deb12u14", "s390x"), "ef" * 32),
                                                    (("libtirpc-common", "1.3.3+ds-1", "all"), "aa" * 32)],
                                          "armel": [(("libtirpc-common", "1.3.3+ds-1", "all"), "aa" * 32)]})


@pytest.mark.parametrize("text", ["", "{}", '{"predicate": {"buildDefinition": {"externalParameters": {}}}}', "[1]"])
def test_a_file_that_is_no_provenance_is_refused_by_the_rebuild(tmp_path, text):
    (tmp_path / "statement.json").write_text(text)
    with pytest.raises(ReleaseError, match="is not the provenance of a release of size-report"):
        rebuild.recorded(tmp_path / "statement.json")
