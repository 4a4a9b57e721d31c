#!/usr/bin/env python3
"""Makes a release of size-report that anyone can check, from a git checkout
of it, into build/dist/size-report-<version>/ (with a key, also the signed
apt and dnf repositories build/dist/apt/ and build/dist/rpm/).

The release folder holds every target's packages and the source package,
and beside them
- size-report-<version>-<target>.spdx.json and .cdx.json: each target's
  SBOMs (SPDX 2.3, CycloneDX 1.5), naming the Debian sources of the
  libraries linked in at the versions linked in;
- size-report-<version>.intoto.json: an in-toto statement of SLSA build
  provenance;
- size-report-<version>.oci.tar: an OCI image archive, an image per Linux
  target;
- SHA256SUMS, for every other file but the signatures, and with a key
  SHA256SUMS.asc and size-report-<version>.tar.gz.asc (gpg, GNUPGHOME
  honoured);

The same commit, with the same toolchain packages, gives
the same folder from any clone, the signatures aside.

All or nothing: every tool each step needs, the targets, the key and a tree
that is the commit are checked before anything is touched; the release is
made in a staging folder beside the release folder, every signature read
back by gpgv and the set by sha256sum -c, and only then put in place with
the repositories. A run that fails or is stopped leaves the earlier release
and repositories as they were.

The steps, a module each, in the order they run: checks, build, documents,
provenance, image, signing, repositories, staging.
"""
import sys

# Nothing written into the checkout but the build folders.
sys.dont_write_bytecode = True

if sys.version_info < (3, 11):
    sys.exit(f"release: needs Python 3.11 or later (Debian 12's python3); this is {sys.version.split()[0]}")

import argparse
import os
import platform
import shutil
import tempfile
import time
from pathlib import Path

import build
import checks
import documents
import image
import provenance
import repositories
import signing
from staging import Dist, ReleaseSet, remove
from tools import ReleaseError, Runner, Stopped, clean_environment, control_paragraphs, digests, say, stop_on_signals

SOURCE_DIR = Path(__file__).resolve().parents[2]


def parse(argv):
    parser = argparse.ArgumentParser(prog="release.py", description=__doc__.split("\n\n")[0], epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--targets", metavar="LIST",
                        help="the presets to release, separated by ';' or ',' (default: every target this "
                             "machine can build)")
    parser.add_argument("--key", default="", metavar="ID",
                        help="the key id or fingerprint to sign with (default: none, an unsigned release "
                             "with no repositories)")
    parser.add_argument("--contact", metavar="'NAME <E-MAIL>'",
                        help="the maintainer the packages and documents name (default: the project's)")
    parser.add_argument("--home-page", metavar="URL", help="the home page they name (default: the project's)")
    parser.add_argument("--revision", default="1", metavar="N",
                        help="the packages' revision of this version, 2 and up for a rebuild with other bytes "
                             "(.deb version <version>-N, .rpm release N; default: 1)")
    parser.add_argument("--builder-id", default="", metavar="URI",
                        help="who built it, for the provenance (default: urn:size-report:local-build)")
    parser.add_argument("--reuse-builds", action="store_true",
                        help="take a target's build from an earlier release rather than build it again, where "
                             "that build is of this commit, with these settings, this cmake and these toolchain "
                             "and library packages, and its packages are as it made them (to redo the later steps "
                             "after a failure; the same bytes as a build from scratch)")
    parser.add_argument("--cmake", default=shutil.which("cmake") or "cmake", metavar="PATH",
                        help="the cmake to build with (default: the one on PATH)")
    return parser.parse_args(argv)


def distribution():
    release = platform.freedesktop_os_release()
    return release.get("ID", "linux"), release.get("VERSION_ID", "")


def program(runner, name, path, version):
    """(name, Debian package or None, version, sha256, path) of a program
    that drove the build."""
    path = Path(path).resolve()
    return name, build.debian_package_of(runner, path), version, digests(path)[0], path


def toolchain_digest(runner, package, compiler):
    """The sha256 of the compiler's Debian package as apt's indexes list the
    installed version, or, where they no longer do, of its program."""
    name, version, architecture = package
    shown = runner.run(["apt-cache", "show", f"{name}:{architecture}={version}"], "apt-cache show", ok=range(256))
    for fields in control_paragraphs(shown):
        if fields.get("Version") == version and fields.get("SHA256"):
            return fields["SHA256"], "the .deb, as apt's package index lists it"
    return digests(Path(compiler).resolve())[0], f"the program {Path(compiler).resolve()}"


def origin_of(runner, plan):
    try:
        return runner.run([plan.tools["git"], "remote", "get-url", "origin"], "no origin",
                          cwd=plan.source_dir).strip()
    except ReleaseError:
        return ""


def release(plan, runner, dist):
    image.remove_leftovers(runner, plan.tools["buildah"], dist.releases)
    dist.recover()
    repositories.check_forward(plan, runner, dist.served())
    folder, work = dist.new_release()
    try:
        runner.logs = work / "logs"
        builds, source_package = build.build_all(plan, runner, work)
        release_set = ReleaseSet(folder / plan.dist_name)
        unreadable = sorted({str(copyright_file) for each in builds for _, _, licence, _, copyright_file in each.components
                             if licence.startswith("LicenseRef-") and not copyright_file.is_file()})
        if unreadable:
            raise ReleaseError(f"the Debian copyright files {unreadable}, the licences of libraries linked in, are missing")
        for source, copyright_file in sorted({(source, copyright_file) for each in builds
                                              for source, _, _, known, copyright_file in each.components
                                              if not known}):
            say(f"no licence of ours is known for {source} as {copyright_file} has it (another Debian "
                f"release's file, or a changed one): the SBOMs give Debian's text of it as {documents.licence_ref(source)}")
        created = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(plan.epoch))
        distro = distribution()
        archive_of = {}
        for each in builds:
            each.packages = [release_set.copy(package) for package in each.packages]
            archive_of.update({each.target.preset: artifact for artifact in each.packages
                               if artifact.name.endswith(".tar.gz")})
            facts = documents.Facts(
                dist_name=plan.dist_name, version=plan.version, target=each.target.preset, homepage=plan.homepage,
                contact=plan.contact, created=created, distro=distro, packages=each.packages,
                components=[(source, version, licence,
                             copyright_file.read_text(errors="replace") if licence.startswith("LicenseRef-") else None)
                            for source, version, licence, _, copyright_file in each.components],
                dlls=each.dlls, static=each.static, runtimes=each.runtimes)
            name = f"{plan.dist_name}-{each.target.preset}"
            release_set.write_json(f"{name}.spdx.json", documents.spdx(facts))
            release_set.write_json(f"{name}.cdx.json", documents.cyclonedx(facts))
        origin = origin_of(runner, plan)
        image.make_image(plan, runner, builds, release_set, archive_of, work,
                         provenance.origin_url(origin, plan.source_dir))
        release_set.copy(source_package)

        subjects = [release_set[name] for name in release_set.names()]
        parameters = {"targets": [target.preset for target in plan.targets], **plan.parameters}
        programs = [program(runner, "cmake", plan.cmake, ""), program(runner, "python3", sys.executable,
                                                                      platform.python_version())]
        statement = provenance.statement(
            subjects, parameters, plan.epoch, plan.external_epoch, origin, plan.commit,
            {each.compiler_package: toolchain_digest(runner, each.compiler_package, each.compiler) for each in builds},
            programs, plan.homepage,
            plan.builder_id or "urn:size-report:local-build", distro, plan.source_dir)
        release_set.write_json(f"{plan.dist_name}.intoto.json", statement)
        signing.write_checksums(release_set, runner, plan.tools)

        if plan.signed:
            signer = signing.Signer(runner, plan.tools, plan.key, plan.signing_subkey, work / "key.gpg")
            for name in ("SHA256SUMS", source_package.name):
                signer.sign(release_set.folder / name, release_set.folder / f"{name}.asc")
            signer.envelope(release_set.folder / f"{plan.dist_name}.intoto.json",
                            release_set.folder / f"{plan.dist_name}.intoto.jsonl", work)
            held = repositories.held_builds(builds)
            repositories.check_same_version_same_bytes(held, dist.served(), plan.dist_name)
            repositories.make_apt(plan, runner, signer, held, folder, work, dist.served())
            repositories.make_dnf(plan, runner, signer, held, folder, work)
        runner.logs = None
        dist.switch(folder)
    finally:
        runner.logs = None
        served = dist.served()
        if served is None or served.name != folder.name:
            remove(folder)
        remove(work)
    signed_by = f"signed with {plan.key}" if plan.signed else "unsigned, as no signing key was given"
    say(f"{dist.root / plan.dist_name}: {signed_by}")


def main(argv=None):
    options = parse(argv)
    stop_on_signals()
    dist = Dist(SOURCE_DIR / "build" / "dist")
    # The tools' temporary files (buildah's own too) in a folder of the
    # release's own, so that it leaves the temporary directory as it found it.
    scratch = tempfile.mkdtemp(prefix="size-report-release-")
    runner = Runner({**os.environ, "TMPDIR": scratch})
    try:
        checks.refuse_paths(SOURCE_DIR, scratch)
        dist.lock(f"pid {os.getpid()}, started {time.strftime('%Y-%m-%d %H:%M:%S %Z')}")
        plan = checks.make_plan(options, runner, SOURCE_DIR)
        dist.name = plan.dist_name
        runner.env = {**clean_environment(), "SOURCE_DATE_EPOCH": str(plan.epoch), "TMPDIR": scratch}
        release(plan, runner, dist)
    except (ReleaseError, Stopped) as error:
        print(f"release: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"release: {error.filename or 'a file'}: {error.strerror}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
