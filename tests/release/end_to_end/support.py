"""What the end-to-end release tests share: clones of the working tree,
throwaway keys, the release run as users run it, and the releases the
fixture made."""
import hashlib
import json
import os
import shutil
import subprocess
import sys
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


def clone_working_tree(clone, source=SOURCE_DIR):
    """A clone of `source` with its working tree's tracked files as they
    are now, committed with the last commit's time (so that two clones are
    dated alike): a check sees the change under way, not only the commit."""
    date = git("log", "-1", "--format=%ct", cwd=source).strip()
    env = {**os.environ, "GIT_AUTHOR_DATE": f"@{date} +0000", "GIT_COMMITTER_DATE": f"@{date} +0000"}
    subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", source, clone], check=True)
    for name in filter(None, git("ls-files", "-z", cwd=source).split("\0")):
        if (source / name).is_file():
            (clone / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(source / name, clone / name)
    subprocess.run(["git", "-c", "user.name=test", "-c", "user.email=test@example.org", "commit", "--quiet",
                    "--allow-empty", "-am", "the working tree"], cwd=clone, env=env, check=True)
    return clone


def make_key(user):
    """A signing key without a passphrase in GNUPGHOME; its fingerprint."""
    subprocess.run(["gpg", "--batch", "--passphrase", "", "--quick-gen-key", user, "ed25519", "sign", "never"],
                   capture_output=True, check=True)
    listing = subprocess.run(["gpg", "--batch", "--with-colons", "--list-secret-keys", user], capture_output=True,
                             text=True, check=True).stdout
    return next(line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr:"))


def release_command(targets, key=None, options=(MAINTAINER, HOME_PAGE), revision=None, reuse=False):
    """The release command as users run it, through CMake, in the clone;
    with `reuse`, taking the builds an earlier release left where they are
    still its own."""
    settings = [f"-DSIZE_REPORT_RELEASE_TARGETS={';'.join(targets)}"]
    if reuse:
        settings.append("-DSIZE_REPORT_REUSE_BUILDS=ON")
    if revision is not None:
        settings.append(f"-DSIZE_REPORT_PACKAGE_REVISION={revision}")
    if key is not None:
        settings.append(f"-DSIZE_REPORT_SIGNING_KEY={key}")
    if options:
        settings += [f"-DSIZE_REPORT_PACKAGE_CONTACT={options[0]}", f"-DSIZE_REPORT_PACKAGE_URL={options[1]}"]
    return [shutil.which("cmake"), *settings, "-P", "cmake/packaging/release.cmake"]


def release(clone, targets, key=None, options=(MAINTAINER, HOME_PAGE), env=None, revision=None, reuse=False):
    """The release command run in `clone`."""
    return run(release_command(targets, key, options, revision, reuse), cwd=clone, env=env)


def version():
    text = (SOURCE_DIR / "CMakeLists.txt").read_text()
    return next(line.split()[1] for line in text.splitlines() if line.startswith("  VERSION "))


def dist_name():
    return f"size-report-{version()}"


# What the release signs, and so what differs between two builders' releases.
SIGNATURES = ("SHA256SUMS", f"{dist_name()}.tar.gz")
SIGNED = {*(f"{name}.asc" for name in SIGNATURES), f"{dist_name()}.intoto.jsonl"}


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
    labels = ["Character", "Bool", "Integer", "Float", "Double", "Short", "Long", "String", "String"]
    return "".join(f"{label} sizeof = {value}\n" for label, value in zip(labels, sizes.split()))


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
    pool = {deb.name: sha256(deb) for deb in (dist / "apt/pool").rglob("*.deb")}
    return bool(pool) and all(sha256(folder / name) == digest for name, digest in pool.items())
