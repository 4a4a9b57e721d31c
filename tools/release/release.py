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
  honoured), and size-report-signing-key.gpg, the public key they are
  checked against.

The same commit, with the same toolchain packages, gives
the same folder from any clone, the signatures aside.

All or nothing: every tool each step needs, the targets, the key and a tree
that is the commit are checked before anything is touched; the release is
made in a staging folder beside the release folder, every signature read
back by gpgv and the set by sha256sum -c, and only then put in place with
the repositories. A run that fails or is stopped leaves the earlier release
and repositories as they were.

checks.py makes the plan; then the steps run in the order release.py's
STEPS lists them; then dist.py switches to the new release.
"""
import os
import sys

# Nothing written into the checkout but the build folders.
sys.dont_write_bytecode = True
# Its own modules first, however Python is started (-I, PYTHONSAFEPATH
# leave the script's folder off the path).
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

if sys.version_info < (3, 11):
    sys.exit(f"release: needs Python 3.11 or later (Debian 12's python3); this is {sys.version.split()[0]}")

import argparse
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
from artifacts import Made, ReleaseSet
from checksums import write_checksums
from dist import SCRATCH_PREFIX, Dist, remove
from tools import ReleaseError, Runner, Stopped, clean_environment, say, stop_on_signals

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
                             "(.deb version <version>-N, .rpm release N; default: 1), each with its entry in "
                             "cmake/packaging/changes.txt")
    parser.add_argument("--builder-id", default="", metavar="URI",
                        help="who built it, for the provenance (default: urn:size-report:local-build)")
    parser.add_argument("--new-key", action="store_true",
                        help="sign with another key than the one that signed the served repositories, once "
                             "users hold it (a rotation: docs/releasing.md says its order)")
    parser.add_argument("--valid-for", type=int, metavar="DAYS",
                        help="dates apt's Release by the clock and makes it valid for DAYS days (Valid-Until), "
                             "so that users' apt refuses a mirror that stopped updating: release again before "
                             "then (default: dated by the source date, valid for ever)")
    parser.add_argument("--reuse-builds", action="store_true",
                        help="take a target's build from an earlier release rather than build it again, where "
                             "that build is of this commit, with these settings, this cmake and these toolchain "
                             "and library packages, and its packages are as it made them (to redo the later steps "
                             "after a failure; the same bytes as a build from scratch)")
    parser.add_argument("--jobs", type=jobs, default=len(os.sched_getaffinity(0)), metavar="N",
                        help="how many targets build at once (default: the cores this process may use, "
                             f"here {len(os.sched_getaffinity(0))})")
    parser.add_argument("--cmake", default=shutil.which("cmake") or "cmake", metavar="PATH",
                        help="the cmake to build with (default: the one on PATH)")
    return parser.parse_args(argv)


def jobs(text):
    """--jobs' count, 1 or more."""
    if not text.isdigit() or int(text) < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is not a count of 1 or more")
    return int(text)


# What the release does once the checks pass, in order: each step takes the
# plan and what the release has made so far, and adds to it.
STEPS = [
    repositories.check_forward,   # the served repositories move forward only
    signing.check_served_key,     # signed with the key that signed them, or a rotation
    build.make_roots,             # the roots of Debian's packages the targets link
    build.build_all,              # every target's packages and the source package
    checks.check_unchanged,       # the tree still the commit they were built from
    documents.write_sboms,        # each target's SPDX and CycloneDX documents
    image.make_image,             # the OCI image of the Linux targets
    provenance.write_statement,   # the in-toto provenance of every file so far
    write_checksums,              # SHA256SUMS of the set
    signing.make_keyring_package,  # with a key: the keys as a .deb for the apt repository
    repositories.stage,           # with a key: apt/ whole, rpm/'s .rpms
    signing.sign_rpms,            # those .rpms, before their metadata lists them
    repositories.index_dnf,       # rpm/'s metadata
    signing.sign,                 # every other signature, each read back
]


def release(plan, runner, dist, killed_scratch):
    image.remove_leftovers(runner, plan.tools["buildah"], dist.releases, killed_scratch)
    dist.recover()
    folder, work = dist.new_release()
    made = Made(set=ReleaseSet(folder / plan.dist_name), folder=folder, work=work, served=dist.served())
    took = []
    try:
        runner.log = work / "logs" / "release.log"
        for step in STEPS:
            started = time.monotonic()
            step(plan, runner, made)
            took.append(f"{step.__name__} {time.monotonic() - started:.1f}")
        runner.log = None
        dist.switch(folder)
    finally:
        runner.log = None
        served = dist.served()
        if served is None or served.name != folder.name:
            remove(folder)
        remove(work)
    signed_by = f"signed with {plan.key}" if plan.signed else "unsigned, as no signing key was given"
    say(f"the steps took (s): {', '.join(took)}")
    say(f"{dist.root / plan.dist_name}: {signed_by}")


def main(argv=None):
    options = parse(argv)
    stop_on_signals()
    dist = Dist(SOURCE_DIR / "build" / "dist")
    # The tools' temporary files (buildah's own too) in a folder of the
    # release's own, so that it leaves the temporary directory as it found it.
    scratch = Path(tempfile.mkdtemp(prefix=SCRATCH_PREFIX))
    # Our own temporary files in it too (the key's and buildah's probes).
    tempfile.tempdir = str(scratch)
    runner = Runner({**os.environ, "TMPDIR": str(scratch)})
    agent = None
    try:
        checks.refuse_paths(SOURCE_DIR, scratch)
        dist.lock(f"pid {os.getpid()}, started {time.strftime('%Y-%m-%d %H:%M:%S %Z')}")
        killed_scratch = dist.record_scratch(scratch)
        if options.key:
            agent = signing.Agent(runner)
        plan = checks.make_plan(options, runner, SOURCE_DIR)
        dist.name = plan.dist_name
        runner.env = {**clean_environment(), "SOURCE_DATE_EPOCH": str(plan.epoch), "TMPDIR": str(scratch)}
        release(plan, runner, dist, killed_scratch)
    except (ReleaseError, Stopped) as error:
        print(f"release: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"release: {error.filename or 'a file'}: {error.strerror}", file=sys.stderr)
        return 1
    finally:
        try:
            if agent:
                agent.stop()
        except (ReleaseError, Stopped) as error:
            print(f"release: {error}", file=sys.stderr)
        shutil.rmtree(scratch, ignore_errors=True)
        dist.forget_scratch(scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
