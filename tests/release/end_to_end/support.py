"""What the end-to-end release tests share: clones of the working tree,
throwaway keys, the release run as users run it, and the releases the
fixture made."""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[3]
sys.path[:0] = [str(SOURCE_DIR / "tools" / "release"), str(SOURCE_DIR / "tests" / "release")]
sys.dont_write_bytecode = True
# What CTest reads as a skipped check.
SKIP_MARKER = "size-report check skipped"
MAINTAINER = "Test Maintainer <maintainer@example.org>"
HOME_PAGE = "https://maintainer.example.org/size-report/"


def run(args, **options):
    """`args` run, its status and output (standard error in it) given back."""
    return subprocess.run([str(arg) for arg in args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, **options)


def git(*args, cwd):
    """git's output; as root too, over the fixture's clones, which may be a
    user's."""
    env = {**os.environ, "GIT_CONFIG_GLOBAL": str(SOURCE_DIR / "tests/support/any-owner.gitconfig")}
    done = subprocess.run(["git", *args], cwd=cwd, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"git {' '.join(map(str, args))} failed: {done.stderr.strip()}")
    return done.stdout


# What the CMake checks share with these tests, run as a script.
CHECKS = SOURCE_DIR / "tests/support/checks.cmake"


def clone_working_tree(clone, source=SOURCE_DIR):
    """A clone of `source` with its working tree's tracked files as they
    are now, as the CMake checks make it."""
    subprocess.run([shutil.which("cmake"), "-D", f"SOURCE_DIR={source}", "-D", f"CLONE={clone}", "-P", CHECKS],
                   stdout=subprocess.DEVNULL, check=True)
    if not (clone / ".git").is_dir():
        raise RuntimeError(f"{source} could not be cloned: not a git work tree")
    return clone


def make_key(user):
    """A signing key without a passphrase in GNUPGHOME; its fingerprint."""
    subprocess.run(["gpg", "--batch", "--passphrase", "", "--quick-gen-key", user, "ed25519", "sign", "never"],
                   capture_output=True, check=True)
    listing = subprocess.run(["gpg", "--batch", "--with-colons", "--list-secret-keys", user], capture_output=True,
                             text=True, check=True).stdout
    return next(line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr:"))


def release_command(targets, key=None, options=(MAINTAINER, HOME_PAGE), revision=None, reuse=False, jobs=None):
    """The release command as users run it, through CMake, in the clone;
    with `reuse`, taking the builds an earlier release left where they are
    still its own; at `jobs` targets at once, or the default."""
    settings = [f"-DSIZE_REPORT_RELEASE_TARGETS={';'.join(targets)}"]
    if jobs is not None:
        settings.append(f"-DSIZE_REPORT_RELEASE_JOBS={jobs}")
    if reuse:
        settings.append("-DSIZE_REPORT_REUSE_BUILDS=ON")
    if revision is not None:
        settings.append(f"-DSIZE_REPORT_PACKAGE_REVISION={revision}")
    if key is not None:
        settings.append(f"-DSIZE_REPORT_SIGNING_KEY={key}")
    if options:
        settings += [f"-DSIZE_REPORT_PACKAGE_CONTACT={options[0]}", f"-DSIZE_REPORT_PACKAGE_URL={options[1]}"]
    return [shutil.which("cmake"), *settings, "-P", "cmake/packaging/release.cmake"]


def release(clone, targets, key=None, options=(MAINTAINER, HOME_PAGE), env=None, revision=None, reuse=False,
            jobs=None, timeout=None):
    """The release command run in `clone`."""
    return run(release_command(targets, key, options, revision, reuse, jobs), cwd=clone, env=env, timeout=timeout)


def version():
    """The project's version, as the build reads it."""
    facts = subprocess.run([shutil.which("cmake"), "-D", f"SOURCE_DIR={SOURCE_DIR}", "-D", "REVISION=1", "-P",
                            SOURCE_DIR / "cmake/packaging/package-facts.cmake"], capture_output=True, text=True,
                           check=True).stdout
    return re.search(r"(?m)^version (.+)$", facts).group(1)


def dist_name():
    return f"size-report-{version()}"


# What the release signs, and so what differs between two builders' releases.
SIGNATURES = ("SHA256SUMS", f"{dist_name()}.tar.gz")
SIGNED = {*(f"{name}.asc" for name in SIGNATURES), f"{dist_name()}.intoto.jsonl"}
# The public key they are checked against, which the set holds beside them.
KEY_FILE = "size-report-signing-key.gpg"


def rpm(*args):
    """rpm's answer for `args` (a query of a package file), with a database
    of its own rather than the home's, which Debian's rpm would make."""
    with tempfile.TemporaryDirectory(prefix="size-report-rpmdb-") as database:
        return run(["rpm", "--dbpath", database, *args])


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def state(folder):
    """Every file under `folder`, with its digest, and every link, with what
    it names, links not followed but `folder` itself (the release lock
    aside, which names the last release to run)."""
    found = {}
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            path = Path(top) / name
            if path.is_symlink():
                found[str(path.relative_to(folder))] = f"-> {os.readlink(path)}"
            elif path.is_file() and name != ".release.lock":
                found[str(path.relative_to(folder))] = sha256(path)
    return found


def expected_report(sizes):
    """The report the sizes of a row make, as the CMake checks expect it."""
    return subprocess.run([shutil.which("cmake"), "-D", f"SIZES={sizes}", "-P", CHECKS], capture_output=True,
                          text=True, check=True).stdout


def table():
    """The table of targets, as the release reads it, by preset."""
    from checks import read_table
    from tools import Runner
    return {target.preset: target for target in read_table(Runner(), shutil.which("cmake"), SOURCE_DIR)}


class Releases:
    """What the fixture made: two clones, each released signed with a key
    of its own."""

    def __init__(self, work):
        self.work = Path(work)
        facts = json.loads((self.work / "releases.json").read_text())
        self.targets, self.keys = facts["targets"], facts["keys"]
        self.first, self.second = self.work / "first", self.work / "second"

    def dist(self, clone):
        return clone / "build" / "dist"

    def folder(self, clone):
        return self.dist(clone) / dist_name()


def served_whole(clone, keyring):
    """Whether build/dist serves one whole release: its set sums and
    verifies, and its repositories verify and serve its own packages."""
    dist = clone / "build/dist"
    folder = dist / dist_name()
    checks = [["sha256sum", "--check", "--strict", "--quiet", "SHA256SUMS"],
              ["gpgv", "--keyring", keyring, folder / "SHA256SUMS.asc", folder / "SHA256SUMS"],
              ["gpgv", "--keyring", keyring, dist / "apt/dists/stable/InRelease"],
              ["gpgv", "--keyring", keyring, dist / "rpm/repodata/repomd.xml.asc", dist / "rpm/repodata/repomd.xml"]]
    if not (folder / "SHA256SUMS").exists() or not all(run(check, cwd=folder).returncode == 0 for check in checks):
        return False
    pool = {deb.name: sha256(deb) for deb in (dist / "apt/pool/main/s/size-report").glob("*.deb")}
    return bool(pool) and all(sha256(folder / name) == digest for name, digest in pool.items())
