"""The release's signed apt and dnf repositories, each staged in a folder of
its own (apt/, rpm/) beside the release's, to be published as they are:
one package per architecture, that of the first row of its Debian
architecture in the table of targets (a variant, such as clang-libcxx, is
a package of its own name that stands in for size-report, which the
repositories offer). Each is made by the tool made for it,
its indexes dated by the source date, and checked as apt and dnf check it
before it is put in place. Staged unsigned (signing.py signs them): apt's
whole, and dnf's .rpms, whose metadata is written once they are signed."""
import gzip
import json
import re
import shutil
import time
from email.utils import parsedate_to_datetime
import xml.etree.ElementTree as ElementTree
from pathlib import Path
from urllib.parse import unquote

from tools import ReleaseError, control_paragraphs, copy_file, digests, say, write_file


def check_forward(plan, runner, made):
    """Repositories move forward only: a release whose packages' version
    (in dpkg's and rpm's order, the revision counted) or date is below what
    the served repositories hold is refused, naming both; apt clients that
    had the newer index would keep offering a package gone from the pool.
    And one that would give a package they hold other bytes is refused
    before anything is built (check_served_bytes_kept)."""
    served = made.served
    release = served / "apt/dists/stable/Release" if served else None
    if release and release.exists():
        [fields] = control_paragraphs(release.read_text())
        held_date = int(parsedate_to_datetime(fields["Date"]).timestamp())
        versions = {paragraph["Version"] for index in served.glob("apt/dists/stable/main/*/Packages")
                    for paragraph in control_paragraphs(index.read_text()) if paragraph.get("Package") == "size-report"}
        for held in sorted(versions):
            if runner.succeeds([plan.tools["dpkg"], "--compare-versions", plan.deb_version, "lt", held], "dpkg failed"):
                raise ReleaseError(f"the apt repository holds size-report {held}; this release, {plan.deb_version}, "
                                   "is lower: repositories move forward only")
        if plan.apt_date < held_date:
            raise ReleaseError(f"the apt repository is dated {fields['Date']}; this release is dated "
                               f"{apt_time(plan.apt_date)}, earlier: repositories move forward only")
    metadata = served / "rpm/repodata/repomd.xml" if served else None
    # Without a key there is no rpm here, and no dnf repository is made.
    if metadata and metadata.exists() and "rpm" in plan.tools:
        for held in sorted({f"{version.get('ver')}-{version.get('rel')}"
                            for version, in dnf_packages(metadata.parent.parent, "common:version")}):
            order = runner.run([plan.tools["rpm"], "--eval",
                                f"%{{lua: print(rpm.vercmp('{plan.rpm_version}', '{held}'))}}"],
                               "rpm cannot compare versions").strip()
            if order == "-1":
                raise ReleaseError(f"the dnf repository holds size-report {held}; this release, {plan.rpm_version}, "
                                   "is lower: repositories move forward only")
    # (An unsigned release makes no repositories, and serves none after it.)
    if served and plan.signed:
        check_served_bytes_kept(plan, runner, served)


def check_served_bytes_kept(plan, runner, served):
    """Where the served repositories hold packages of this release's targets
    under its versions, what made them (the served provenance) must be what
    makes these: the same commit, settings and source date, and the same
    versions of the toolchain packages installed here. Otherwise the bytes
    would differ, which apt and dnf never take under a name they hold: the
    release is refused before it builds, naming every package affected."""
    statement = served / plan.dist_name / f"{plan.dist_name}.intoto.json"
    try:
        definition = json.loads(statement.read_text())["predicate"]["buildDefinition"]
        external, dependencies = definition["externalParameters"], definition["resolvedDependencies"]
    except (OSError, ValueError, KeyError, TypeError):
        return
    held = {path.name for pattern in ("apt/pool/main/s/size-report/*.deb", "rpm/*.rpm") for path in served.glob(pattern)}
    affected = set()
    for target in plan.targets:
        try:
            document = json.loads((served / plan.dist_name / f"{plan.dist_name}-{target.preset}.spdx.json").read_text())
        except (OSError, ValueError):
            continue
        affected |= {package.get("packageFileName") for package in document.get("packages", [])} & {
            name for name in held if f"_{plan.deb_version}_" in name or f"-{plan.rpm_version}." in name}
    if not affected:
        return
    reasons = []
    commit = next((each.get("digest", {}).get("gitCommit") for each in dependencies if each.get("name") == "source"), None)
    if commit != plan.commit:
        reasons.append(f"the commit {commit} made them, this is {plan.commit}")
    for name, value in plan.parameters.items():
        if name != "revision" and external.get(name) != value:
            reasons.append(f"their {name} is {external.get(name)!r}, this release's {value!r}")
    epoch = str(plan.epoch) if plan.external_epoch else None
    if external.get("SOURCE_DATE_EPOCH") != epoch:
        reasons.append(f"their SOURCE_DATE_EPOCH is {external.get('SOURCE_DATE_EPOCH')}, this release's {epoch}")
    # The toolchain's packages, not the programs that drove the build.
    for each in dependencies:
        if each.get("annotations", {}).get("digestOf", "").startswith("the program"):
            continue
        used = re.fullmatch(r"pkg:deb/debian/([^@?]+)@([^?]+)\?arch=([a-z0-9]+)&.*", each.get("uri", ""))
        if not used:
            continue
        name, version, architecture = (unquote(field) for field in used.groups())
        installed = runner.run([plan.tools["dpkg-query"], "--show", "--showformat=${Version}", f"{name}:{architecture}"],
                               "dpkg-query failed", ok=range(256)).strip()
        if installed and installed != version:
            reasons.append(f"{name}:{architecture} was {version}, is {installed} here")
    if reasons:
        raise ReleaseError(f"the repositories hold {', '.join(sorted(affected))}, which this release would make with "
                           f"other bytes ({'; '.join(reasons)}); apt and dnf would keep theirs: raise the revision "
                           "(--revision, SIZE_REPORT_PACKAGE_REVISION) for this rebuild")


def apt_time(seconds):
    """A time as apt's Release gives it."""
    return time.strftime("%a, %d %b %Y %H:%M:%S UTC", time.gmtime(seconds))


def check_same_version_same_bytes(packages, served, dist_name):
    """A package the served repositories hold under the same name (version
    and revision) must keep its bytes: apt and dnf would keep what they
    have, and a rebuild would never reach users."""
    for package in packages if served else ():
        earlier = served / dist_name / package.name
        if earlier.exists() and digests(earlier)[0] != package.sha256:
            raise ReleaseError(f"the repositories hold {package.name} with other bytes; apt and dnf would keep "
                               "theirs: raise the revision (--revision, SIZE_REPORT_PACKAGE_REVISION) for this "
                               "rebuild")


def held_builds(builds):
    held = []
    for build in builds:
        if build.target.variant_of != "-":
            say(f"left out of the repositories: {build.target.preset}, a variant of {build.target.variant_of}")
        else:
            held.append(build)
    return held


def _packages(builds, made, kind):
    """(build, artifact) of each build's package of `kind`."""
    return [(build, package) for build in builds for package in made.set.of(kind, target=build.target.preset)]


def check_apt_index(index, expected):
    """The index must list every .deb released for its architecture
    (`expected`, {pool path: SHA-256}): apt-ftparchive says E: and writes
    none for a .deb it cannot read."""
    listed = {fields["Filename"]: fields.get("SHA256") for fields in control_paragraphs(index.read_text())}
    if listed != expected:
        raise ReleaseError(f"the apt index {index.parent.name}/Packages lists {listed}, not the released {expected}")


def stage_apt(plan, runner, debs, release, work, served, keyring_package=None):
    """apt/: suite stable, component main, the .debs ((build, artifact)) in
    pool/ with the keyring package, an index per architecture, also by
    hash, with the served release's by hash (so that a client reading the
    earlier Release while this one is published still finds its indexes),
    and Release."""
    if not debs:
        say("no apt repository: no .deb is released")
        return
    apt = release / "apt"
    pool = apt / "pool/main/s/size-report"
    pool.mkdir(parents=True)
    for _, deb in debs:
        copy_file(deb.path, pool / deb.name)
    # For every architecture (Architecture: all), in a pool folder of its own.
    every = {}
    if keyring_package:
        keyring = apt / "pool/main/s" / keyring_package.name.split("_")[0] / keyring_package.name
        keyring.parent.mkdir(parents=True)
        every[str(keyring.relative_to(apt))] = digests(copy_file(keyring_package, keyring))[0]
    architectures = sorted(build.target.debian_arch for build, _ in debs)
    for architecture in architectures:
        index = apt / f"dists/stable/main/binary-{architecture}"
        index.mkdir(parents=True)
        runner.run([plan.tools["apt-ftparchive"], "--arch", architecture, "packages", "pool"],
                   f"the apt index of {architecture} could not be written", cwd=apt, stdout=index / "Packages")
        check_apt_index(index / "Packages", {**every, **{f"pool/main/s/size-report/{deb.name}": deb.sha256
                                                         for build, deb in debs if build.target.debian_arch == architecture}})
        runner.run([plan.tools["gzip"], "-9", "--no-name", "--keep", index / "Packages"],
                   f"the apt index of {architecture} could not be compressed")
    for earlier in (served.glob("apt/dists/stable/main/*/by-hash") if served else ()):
        shutil.copytree(earlier, apt / earlier.relative_to(served / "apt"), dirs_exist_ok=True)
    # apt-ftparchive dates Release by the clock unless told (apt 2.6). A
    # Release valid for a time is dated by its publication, as a live
    # archive's is, so that apt refuses a mirror that stopped updating.
    fields = {"Origin": "size-report", "Label": "size-report", "Suite": "stable", "Codename": "stable",
              "Components": "main", "Architectures": " ".join(architectures), "Date": apt_time(plan.apt_date),
              "Description": f"size-report {plan.version}", "Acquire-By-Hash": "yes"}
    options = [option for name, value in fields.items()
               for option in ("-o", f"APT::FTPArchive::Release::{name}={value}")]
    # (apt-ftparchive counts ValidTime from its own clock, not from Date.)
    valid_for = plan.valid_for * 86400
    if valid_for:
        options += ["-o", f"APT::FTPArchive::Release::ValidTime={valid_for}"]
    # Written outside the suite's folder, which apt-ftparchive lists.
    runner.run([plan.tools["apt-ftparchive"], "-o", "APT::FTPArchive::DoByHash=true", *options, "release",
                "dists/stable"],
               "the apt repository's Release could not be written", cwd=apt, stdout=work / "Release")
    check_apt_release(work / "Release", fields, sorted(apt.glob("dists/stable/main/binary-*/Packages*")),
                      (plan.apt_date + valid_for, time.time() + valid_for) if valid_for else None)
    shutil.move(work / "Release", apt / "dists/stable/Release")
    say(f"the apt repository holds {' '.join(architectures)}")


def check_apt_release(release, fields, indexes, valid_until=None):
    """Release must hold the fields it was given, a Valid-Until within
    `valid_until` (earliest, latest; None for none), and list every index
    (`indexes`, under dists/stable/) with its size and SHA-256, as apt reads
    it: one that lists none would fail every client."""
    [written] = control_paragraphs(release.read_text()) or [{}]
    differing = sorted(name for name, value in fields.items() if written.get(name) != value)
    try:
        until = parsedate_to_datetime(written["Valid-Until"]).timestamp() if "Valid-Until" in written else None
    except (TypeError, ValueError):
        until = -1
    if (until is None) != (valid_until is None) or (until is not None and not
                                                    valid_until[0] <= until <= valid_until[1] + 1):
        differing.append("Valid-Until")
    listed = {}
    for line in written.get("SHA256", "").splitlines():
        if line.strip():
            digest, size, name = line.split()
            listed[name] = (digest, int(size))
    expected = {str(index.relative_to(index.parents[2])): (digests(index)[0], index.stat().st_size)
                for index in indexes}
    wrong = sorted(name for name in {*listed, *expected} if listed.get(name) != expected.get(name))
    problems = ([f"gives other {', '.join(differing)}"] if differing else []) + (
        [f"does not list {', '.join(wrong)} as written (size, SHA-256)"] if wrong else [])
    if problems:
        raise ReleaseError(f"the apt repository's Release, as apt-ftparchive wrote it, {' and '.join(problems)}")


DNF = {"repo": "http://linux.duke.edu/metadata/repo", "common": "http://linux.duke.edu/metadata/common"}


def dnf_packages(folder, *fields):
    """The elements `fields` (paths under each package) of every package the
    metadata createrepo_c wrote in `folder` lists, a tuple a package."""
    try:
        index = ElementTree.parse(folder / "repodata/repomd.xml")
        primary = index.find("repo:data[@type='primary']/repo:location", DNF).get("href")
        packages = ElementTree.fromstring(gzip.decompress((folder / primary).read_bytes()))
        found = [tuple(package.find(field, DNF) for field in fields)
                 for package in packages.findall("common:package", DNF)]
    except (OSError, EOFError, ElementTree.ParseError, AttributeError) as error:
        raise ReleaseError(f"the dnf metadata in {folder / 'repodata'} cannot be read "
                           f"({error or 'no primary index'})") from None
    if any(None in package for package in found):
        raise ReleaseError(f"the dnf metadata in {folder / 'repodata'} lists a package without its "
                           f"{' or '.join(fields)}")
    return found


def check_dnf_metadata(folder, rpms):
    """The metadata must list every .rpm of the repository, with its
    checksum, as createrepo_c wrote it."""
    listed = {location.get("href"): checksum.text
              for location, checksum in dnf_packages(folder, "common:location", "common:checksum")}
    expected = {Path(rpm).name: digests(rpm)[0] for rpm in rpms}
    if listed != expected:
        raise ReleaseError(f"the dnf metadata lists {listed}, not the released {expected}")


def stage(plan, runner, made):
    """With a key, the repositories of the builds they hold, beside the set:
    apt/ whole, rpm/ its .rpms."""
    if not plan.signed:
        return
    held = held_builds(made.builds)
    debs, rpms = _packages(held, made, "deb"), _packages(held, made, "rpm")
    check_same_version_same_bytes([package for _, package in debs + rpms], made.served, plan.dist_name)
    stage_apt(plan, runner, debs, made.folder, made.work, made.served, made.keyring_package)
    if not rpms:
        say("no dnf repository: no .rpm is released")
        return
    (made.folder / "rpm").mkdir()
    for _, rpm in rpms:
        copy_file(rpm.path, made.folder / "rpm" / rpm.name)
    say(f"the dnf repository holds {' '.join(build.target.preset for build, _ in rpms)}")


def index_dnf(plan, runner, made):
    """rpm/repodata/ for the signed .rpms, as createrepo_c writes it, and a
    size-report.repo for /etc/yum.repos.d that checks both signatures."""
    folder = made.folder / "rpm"
    if not folder.is_dir():
        return
    runner.run([plan.tools["createrepo_c"], "--quiet", "--no-database", "--revision", str(plan.epoch),
                "--set-timestamp-to-revision", folder], "createrepo_c could not write the dnf repository's metadata")
    check_dnf_metadata(folder, sorted(folder.glob("*.rpm")))
    write_file(folder / "size-report.repo",
        f"[size-report]\nname=size-report\nbaseurl={plan.homepage}/rpm/\nenabled=1\ngpgcheck=1\n"
        f"repo_gpgcheck=1\ngpgkey={plan.homepage}/rpm/RPM-GPG-KEY-size-report\n")
