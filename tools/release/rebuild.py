#!/usr/bin/env python3
"""Rebuilds a released target's packages in this checkout, at the release's
commit, with the settings its provenance records (the maintainer, home page,
revision and, where the environment gave one, the source date), so that they
can be compared with the downloaded ones, byte for byte:

    python3 tools/release/rebuild.py [--mirror M ...] <size-report-<version>.intoto.json> <preset>

A target that links a root of Debian's packages is built on that root made
again, of the packages the provenance records at their versions and
digests, from this machine's apt sources or the mirrors named (a snapshot
of the archive, once it has moved on); refused where they are not served.
The packages land in build/<preset>/, as `cmake --workflow --preset <preset>`
leaves them."""
import os
import sys

sys.dont_write_bytecode = True
# Its own modules first, however Python is started (-I, PYTHONSAFEPATH
# leave the script's folder off the path).
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

if sys.version_info < (3, 11):
    sys.exit(f"rebuild: needs Python 3.11 or later (Debian 12's python3); this is {sys.version.split()[0]}")

import argparse
import json
import shutil
from pathlib import Path
from urllib.parse import parse_qs, unquote, urlsplit

from build import make_root, root_packages
from checks import SETTINGS, check_tree, cmake_settings, cpack_beside, read_table, refuse_paths
from provenance import ROOT_PACKAGE
from tools import ReleaseError, Runner, clean_environment, say

SOURCE_DIR = Path(__file__).resolve().parents[2]


def recorded(statement_file):
    """(commit, targets, parameters, source date or None, {architecture:
    [((name, version, architecture), sha256)]} of the roots of Debian's
    packages linked) that the provenance in `statement_file` records."""
    try:
        definition = json.loads(Path(statement_file).read_text())["predicate"]["buildDefinition"]
        parameters = definition["externalParameters"]
        dependencies = definition["resolvedDependencies"]
        commit = next(each["digest"]["gitCommit"] for each in dependencies if each.get("name") == "source")
        settings = {name: str(parameters[name]) for name in SETTINGS}
        roots = {}
        for each in dependencies:
            digest_of = each.get("annotations", {}).get("digestOf", "")
            if digest_of.startswith(f"{ROOT_PACKAGE} "):
                purl = urlsplit(each["uri"])
                package = (each["name"], unquote(purl.path.split("@", 1)[1]), parse_qs(purl.query)["arch"][0])
                for root in digest_of.removeprefix(f"{ROOT_PACKAGE} ").split():
                    roots.setdefault(root, []).append((package, each["digest"]["sha256"]))
        return commit, list(parameters["targets"]), settings, parameters.get("SOURCE_DATE_EPOCH"), roots
    except OSError as error:
        raise ReleaseError(f"{statement_file}: {error.strerror}") from None
    except (ValueError, KeyError, TypeError, StopIteration):
        raise ReleaseError(f"{statement_file} is not the provenance of a release of size-report "
                           "(size-report-<version>.intoto.json)") from None


def make_recorded_root(runner, cmake, target, packages, mirrors):
    """The root of Debian's packages `target` links, made of `packages` at
    their versions, each .deb of the digest recorded."""
    if not packages:
        raise ReleaseError(f"the provenance names no root of Debian's {target.debian_arch} packages, which "
                           f"{target.preset} links")
    pins = [f"{name}={version}" for (name, version, _), _ in packages]
    settings = ["-D", f"PACKAGES={';'.join(pins)}"]
    if mirrors:
        settings += ["-D", f"MIRRORS={';'.join(mirrors)}"]
    make_root(runner, cmake, SOURCE_DIR, target,
              f"the root of Debian's {target.debian_arch} packages the release linked cannot be made (where the "
              "archive no longer serves them, name a mirror that does, a snapshot of it: --mirror)", *settings)
    made = dict(root_packages(Path(target.debian_root)))
    differing = sorted(f"{name} {version}" for (name, version, architecture), sha256 in packages
                       if made.get((name, version, architecture)) != sha256)
    if differing or len(made) != len(packages):
        raise ReleaseError(f"the root made of Debian's {target.debian_arch} packages is not the one the release "
                           f"linked: {', '.join(differing) or 'other packages beside them'} differ")


def main(argv=None):
    parser = argparse.ArgumentParser(prog="rebuild.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("provenance", help="the release's size-report-<version>.intoto.json")
    parser.add_argument("preset", help="the target to rebuild, one the release holds")
    parser.add_argument("--mirror", action="append", metavar="M",
                        help="where to take a root's Debian packages from, in place of this machine's apt sources: "
                             "a sources file or a 'deb <URI> <suite> <component>' line, as mmdebstrap takes them "
                             "(repeatable)")
    options = parser.parse_args(argv)
    runner = Runner()
    try:
        refuse_paths(SOURCE_DIR)
        commit, targets, parameters, epoch, roots = recorded(options.provenance)
        if options.preset not in targets:
            raise ReleaseError(f'the release holds no target "{options.preset}"; it holds {", ".join(targets)}')
        git = shutil.which("git") or "git"
        here = check_tree(runner, git, SOURCE_DIR)
        if here != commit:
            raise ReleaseError(f"this checkout is at {here}, the release at {commit}: git checkout {commit} first")
        cmake = shutil.which("cmake") or "cmake"
        cpack = cpack_beside(cmake)
        target = next((each for each in read_table(runner, cmake, SOURCE_DIR) if each.preset == options.preset), None)
        if target and target.libraries == "debian":
            make_recorded_root(runner, cmake, target, roots.get(target.debian_arch, []), options.mirror)
        runner.env = {**clean_environment(), "SOURCE_DATE_EPOCH": epoch or ""}
        if epoch:
            say(f"dated SOURCE_DATE_EPOCH={epoch}, as the release was")
        # From scratch, as the release builds: an earlier configure's cache
        # could hold settings of its own.
        folder = SOURCE_DIR / "build" / options.preset
        if folder.exists():
            say(f"{folder} is made again from scratch")
            shutil.rmtree(folder)
        what = f"{options.preset} could not be rebuilt"
        for step in ([cmake, "--preset", options.preset, *cmake_settings(parameters)],
                     [cmake, "--build", "--preset", options.preset],
                     [cpack, "--preset", options.preset]):
            runner.run(step, what, cwd=SOURCE_DIR, timeout=3600)
    except ReleaseError as error:
        print(f"rebuild: {error}", file=sys.stderr)
        return 1
    say(f"rebuilt {options.preset} in {SOURCE_DIR / 'build' / options.preset}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
