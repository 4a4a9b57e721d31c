#!/usr/bin/env python3
"""Rebuilds a released target's packages in this checkout, at the release's
commit, with the settings its provenance records (the maintainer, home page,
revision and, where the environment gave one, the source date), so that they
can be compared with the downloaded ones, byte for byte:

    python3 tools/release/rebuild.py <size-report-<version>.intoto.json> <preset>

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

from checks import SETTINGS, check_tree, cmake_settings, cpack_beside, read_table, refuse_paths
from tools import ReleaseError, Runner, clean_environment, say

SOURCE_DIR = Path(__file__).resolve().parents[2]


def recorded(statement_file):
    """(commit, targets, parameters, source date or None) that the
    provenance in `statement_file` records."""
    try:
        definition = json.loads(Path(statement_file).read_text())["predicate"]["buildDefinition"]
        parameters = definition["externalParameters"]
        commit = next(each["digest"]["gitCommit"] for each in definition["resolvedDependencies"]
                      if each.get("name") == "source")
        settings = {name: str(parameters[name]) for name in SETTINGS}
        return commit, list(parameters["targets"]), settings, parameters.get("SOURCE_DATE_EPOCH")
    except OSError as error:
        raise ReleaseError(f"{statement_file}: {error.strerror}") from None
    except (ValueError, KeyError, TypeError, StopIteration):
        raise ReleaseError(f"{statement_file} is not the provenance of a release of size-report "
                           "(size-report-<version>.intoto.json)") from None


def main(argv=None):
    parser = argparse.ArgumentParser(prog="rebuild.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("provenance", help="the release's size-report-<version>.intoto.json")
    parser.add_argument("preset", help="the target to rebuild, one the release holds")
    options = parser.parse_args(argv)
    runner = Runner()
    try:
        refuse_paths(SOURCE_DIR)
        commit, targets, parameters, epoch = recorded(options.provenance)
        if options.preset not in targets:
            raise ReleaseError(f'the release holds no target "{options.preset}"; it holds {", ".join(targets)}')
        git = shutil.which("git") or "git"
        here = check_tree(runner, git, SOURCE_DIR)
        if here != commit:
            raise ReleaseError(f"this checkout is at {here}, the release at {commit}: git checkout {commit} first")
        cmake = shutil.which("cmake") or "cmake"
        cpack = cpack_beside(cmake)
        # Without the libraries its row links, the build would link others.
        target = next((each for each in read_table(runner, cmake, SOURCE_DIR) if each.preset == options.preset), None)
        if target and target.lacks_its_libraries():
            raise ReleaseError(f"{options.preset}: {target.lacks_its_libraries()}, so a rebuild would link "
                               "others and give other bytes")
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
