"""Checked before anything is touched: the targets, every tool each step
needs, a tree that is the commit, the key and what buildah can do here.
What passes is the release's plan."""
import os
import platform
import re
import shutil
import tempfile
import time
from collections import namedtuple
from dataclasses import dataclass, field
from pathlib import Path

from signing import check_key
from tools import Buildah, Need, ReleaseError, find_all, say

# What cuts a value read a line at a time, or adds a line to where it goes.
CONTROL_CHARACTER = re.compile("[\x00-\x1f\x7f]")


class Target(namedtuple("Target", "preset kind debian_arch rpm_arch image_platform variant_of compiler_name "
                                  "compiler sizes_hold packages sizes emulator program libraries libraries_here "
                                  "root_packages debian_root")):
    """A row of the table of targets, as this machine sees it (the fields
    that cmake/targets/table.cmake prints for it, by their names)."""

    @classmethod
    def from_fields(cls, fields):
        return cls(**{**fields, "compiler_name": fields["compiler_name"] or "c++",
                      "sizes_hold": fields["sizes_hold"] == "ON", "packages": fields["packages"].replace(",", " "),
                      "root_packages": fields["root_packages"].replace(",", " ")})


# The settings that change the packages' bytes, as the provenance's external
# parameters name them, and the cache variables that give them to a build.
SETTINGS = {"contact": "SIZE_REPORT_PACKAGE_CONTACT", "homePage": "SIZE_REPORT_PACKAGE_URL",
            "revision": "SIZE_REPORT_PACKAGE_REVISION"}


def cmake_settings(parameters):
    """The -D settings of a build with these parameters."""
    return [f"-D{variable}={parameters[name]}" for name, variable in SETTINGS.items()]


def origin_url(origin, base="/"):
    """The origin as a URL with no user name, password or token, in every
    form git takes one: user@host:path as ssh://host/path, a URL's scheme
    kept, a local path (from `base`, the clone) or file: URL as file:// and
    the path; None where the clone has none."""
    if not origin:
        return None
    scp = re.fullmatch(r"(?:[^@/]+@)?([^:/]+):(?!//)(.*)", origin)
    if scp and not os.path.exists(origin):
        url = f"ssh://{scp.group(1)}/{scp.group(2).lstrip('/')}"
    elif re.match(r"^[a-z][a-z0-9+.-]*://", origin):
        url = re.sub(r"^([a-z][a-z0-9+.-]*://)[^/@]*@", r"\1", origin)
    else:
        url = f"file://{os.path.normpath(os.path.join(base, origin[5:] if origin.startswith('file:') else origin))}"
    return url


@dataclass
class Plan:
    """Everything the release knows before it builds."""
    source_dir: Path
    cmake: str
    cpack: str
    version: str
    # The packages' versions of this revision: the .deb's (the bare version
    # for the first) and the .rpm's version-release.
    deb_version: str
    rpm_version: str
    homepage: str
    contact: str
    debian_contact: str  # the contact as Debian's Maintainer field takes it
    key: str
    signing_subkey: str
    builder_id: str
    targets: list
    commit: str
    epoch: int
    external_epoch: bool
    # The settings that change the packages' bytes, as given (or their
    # defaults): the maintainer, home page and revision.
    parameters: dict = field(default_factory=dict)
    # The URL of the clone's origin remote ("" for none), and the Debian
    # release the libraries come from, (ID, VERSION_ID).
    origin: str = ""
    distro: tuple = ("linux", "")
    tools: dict = field(default_factory=dict)
    reuse_builds: bool = False
    jobs: int = 1  # how many targets build at once
    # With --valid-for: the clock's time when the release started, which
    # dates apt's Release, and the days it is valid for.
    published: int = 0
    valid_for: int = 0
    # Whether the publisher says this release's signing key is a new one.
    new_key: bool = False

    @property
    def apt_date(self):
        """The time apt's Release is dated by: its publication's, where it
        is valid for a time, else the source date."""
        return self.published or self.epoch

    @property
    def dist_name(self):
        return f"size-report-{self.version}"

    @property
    def settings(self):
        """Every build's -D settings."""
        return cmake_settings(self.parameters)

    @property
    def signed(self):
        return self.key != ""


def read_table(runner, cmake, source_dir):
    output = runner.run([cmake, "-D", "ROWS=ON", "-P", source_dir / "cmake/targets/table.cmake"],
                        "the table of targets could not be read")
    header, *rows = output.splitlines()
    names = header.split("\t")
    if sorted(names) != sorted(Target._fields):
        raise ReleaseError(f"the table of targets gives the columns {names}, not {list(Target._fields)}")
    return [Target.from_fields(dict(zip(names, row.split("\t"), strict=True))) for row in rows if row]


def choose_targets(requested, table):
    """The targets named in `requested` (separated by ';' or ','), each
    checked; with none named, every target this machine can build."""
    known = {target.preset: target for target in table}
    if requested is None or requested == "":
        chosen = []
        for target in table:
            if not target.sizes_hold:
                say(f"left out {target.preset}: its sizes hold on an x86-64 machine only")
            elif not target.compiler:
                say(f"left out {target.preset}: no {target.compiler_name} here (on Debian: apt-get install {target.packages})")
            else:
                chosen.append(target)
        if not chosen:
            raise ReleaseError("no target to release")
        return chosen
    chosen, problems = [], []
    for name in re.split("[;,]", requested):
        if name == "":
            problems.append("a blank name")
        elif name not in known:
            problems.append(f'no target "{name}" in cmake/targets/table.cmake')
        elif known[name] in chosen:
            problems.append(f'"{name}" named twice')
        else:
            chosen.append(known[name])
    if problems:
        raise ReleaseError(f'the targets "{requested}" are refused: {"; ".join(dict.fromkeys(problems))}')
    return chosen


def needs(signed, targets):
    """What every step needs; for a target that links a root of Debian's
    packages, what makes it; with a key, the signatures' and repositories'
    tools too."""
    always = [Need("git", "git"), Need("dpkg-query", "dpkg"), Need("dpkg", "dpkg"), Need("dpkg-deb", "dpkg"),
              Need("apt-cache", "apt"), Need("sha256sum", "coreutils"), Need("buildah", "buildah"), Need("tar", "tar"),
              Need("gzip", "gzip")]
    if any(target.libraries == "debian" for target in targets):
        always.append(Need("mmdebstrap", "mmdebstrap"))
    if not signed:
        return always
    return always + [Need("gpg", "gnupg"), Need("gpgv", "gpgv"), Need("apt-ftparchive", "apt-utils"),
                     Need("createrepo_c", "createrepo-c"), Need("rpmsign", "rpm"), Need("rpmkeys", "rpm"),
                     Need("rpm", "rpm")]


def refuse_paths(*paths):
    """CMake splits a path at ';' and cuts it at '#', and may then remove
    another folder than the one it means; a control character (a newline)
    cuts the tools' answers, read a line at a time; and they read paths as
    UTF-8."""
    for path in paths:
        if re.search("[;#]", str(path)):
            raise ReleaseError(f"CMake cannot build in a folder whose path holds a ';' or a '#'; move or clone "
                               f"it elsewhere: {path}")
        if CONTROL_CHARACTER.search(str(path)):
            raise ReleaseError(f"the release cannot be made in a folder whose path holds a control character "
                               f"(a newline, say); move or clone it elsewhere: {path!r}")
        # (Python reads such a byte as a lone surrogate; git's answers, read
        # as UTF-8, would then name another folder.)
        if re.search("[\udc80-\udcff]", str(path)):
            raise ReleaseError(f"the release cannot be made in a folder whose path is not UTF-8 (a Latin-1 name, "
                               f"say); move or clone it elsewhere: {os.fsencode(str(path))!r}")


def committed_blobs(runner, git, source_dir, *paths):
    """{path: blob} of the commit's files (those of `paths`, where given),
    every name as committed, unquoted."""
    listing = runner.run([git, "-c", "core.quotePath=false", "ls-tree", "-r", "-z", "--format=%(objectname) %(path)",
                          "HEAD", "--", *paths], "git ls-tree failed", cwd=source_dir)
    return dict(entry.split(" ", 1)[::-1] for entry in listing.split("\0") if entry)


def check_tree(runner, git, source_dir):
    """The commit the tree is at; refused unless the tree is a git checkout
    whose tracked files are the commit's, as the packages are built from
    the tree and named after the commit: those git is told to overlook
    (skip-worktree, assume-unchanged) are compared too."""
    none = f"a release is made from a git checkout of size-report; {source_dir} is none"
    if Path(runner.run([git, "rev-parse", "--show-toplevel"], none, cwd=source_dir).strip()) != source_dir:
        raise ReleaseError(none)
    commit = runner.run([git, "rev-parse", "HEAD"], "git knows no commit here", cwd=source_dir).strip()
    status = runner.run([git, "status", "--porcelain", "-z", "--untracked-files=no"], "git status failed",
                        cwd=source_dir)
    changed = []
    entries = iter(status.split("\0"))
    for entry in entries:
        if entry[:2].strip():
            changed.append(entry[3:])
        # A rename or copy names its source in the entry after.
        if entry[:1] in ("R", "C"):
            changed.append(next(entries))
    flagged = [entry[2:] for entry in runner.run([git, "ls-files", "-v", "-z"], "git ls-files failed",
                                                   cwd=source_dir).split("\0") if entry[:1] == "S" or entry[:1].islower()]
    if flagged:
        present = [path for path in flagged if (source_dir / path).exists()]
        here = runner.run([git, "hash-object", "--stdin-paths"], "git hash-object failed", cwd=source_dir,
                          input="".join(f"{path}\n" for path in present)).split()
        committed = committed_blobs(runner, git, source_dir, *flagged)
        changed += [path for path in flagged if path not in present]
        changed += [path for path, blob in zip(present, here) if committed.get(path) != blob]
    if changed:
        listed = "\n".join(f"  {path}" for path in sorted(set(changed)))
        raise ReleaseError(f"these tracked files differ from the commit {commit}, which the release would be "
                           f"named after (commit or restore them first):\n{listed}")
    return commit


def check_unchanged(plan, runner, made):
    """The tree is still the commit the release is named after, once
    everything is built from it: an edit or a commit made meanwhile (an
    editor's save, a git pull) would be released under the commit's name."""
    now = check_tree(runner, plan.tools["git"], plan.source_dir)
    if now != plan.commit:
        raise ReleaseError(f"the checkout moved from the commit {plan.commit} to {now} while the release built "
                           "from it: release again once it is at the commit to release")


def source_date(runner, git, source_dir):
    """The source date, and whether the environment gave it: seconds since
    1970 that the packages' formats can all hold."""
    given = os.environ.get("SOURCE_DATE_EPOCH", "")
    if given:
        if not (given.isascii() and given.isdigit() and 0 < int(given) < 2**32):
            raise ReleaseError(f"SOURCE_DATE_EPOCH is '{given}', not a count of seconds since 1970-01-01 UTC "
                               "between 1 and 4294967295")
        say(f"SOURCE_DATE_EPOCH={given} from the environment dates the release, not the commit's time")
        return int(given), True
    # (A signature git is told to show would come before the time.)
    committed = runner.run([git, "log", "-1", "--no-show-signature", "--format=%ct"], "git gives no commit time",
                           cwd=source_dir).strip()
    if not (committed.isdigit() and 0 < int(committed) < 2**32):
        raise ReleaseError(f"the commit's time, {committed}, is not a count of seconds since 1970-01-01 UTC between "
                           "1 and 4294967295, which the packages' formats can all hold: set SOURCE_DATE_EPOCH")
    return int(committed), False


def check_image_tools(runner, tools):
    """GNU tar, and a buildah that can run here: a rootless one needs user
    namespaces, which a chroot or a hardened kernel may deny, asked of
    buildah itself with a storage thrown away."""
    if "GNU tar" not in runner.run([tools["tar"], "--version"], "tar --version failed"):
        raise ReleaseError(f"{tools['tar']} is not GNU tar, which the image is packed with (on Debian: apt-get install tar)")
    buildah = Buildah(runner, tools["buildah"], Path(tempfile.mkdtemp(prefix="size-report-buildah-")))
    try:
        buildah("info")
    except ReleaseError as error:
        reason = " ".join(line for line in str(error).splitlines()[1:] if not line.startswith("time="))
        # (Root's needs no user namespace: its reason is all there is to say.)
        advice = "" if os.geteuid() == 0 else (": as an ordinary user it needs user namespaces, which a chroot or "
                                               "the system's settings may deny. Run the release where they are "
                                               "allowed, or as root")
        raise ReleaseError(f"buildah cannot run here, so no image can be made ({reason.strip()}){advice}") from None
    finally:
        buildah.remove()
        shutil.rmtree(buildah.folder, ignore_errors=True)


def package_facts(runner, cmake, source_dir, revision, contact="", home_page=""):
    """{name: value} of the packages' version, versions at `revision`, the
    maintainer and home page (the project's where not given), as the build
    reads and checks them; refused where the change log has no entry for
    the revision, or a setting would be syntax where it goes."""
    output = runner.run([cmake, "-D", f"SOURCE_DIR={source_dir}", "-D", f"REVISION={revision}",
                         "-D", f"CONTACT={contact}", "-D", f"URL={home_page}", "-P",
                         source_dir / "cmake/packaging/package-facts.cmake"],
                        f"the packages cannot be made at revision {revision} with these settings")
    return dict(line.split(" ", 1) for line in output.splitlines() if line)


def origin_of(runner, git, source_dir):
    try:
        return runner.run([git, "remote", "get-url", "origin"], "no origin", cwd=source_dir).strip()
    except ReleaseError:
        return ""


def distribution():
    release = platform.freedesktop_os_release()
    return release.get("ID", "linux"), release.get("VERSION_ID", "")


def cpack_beside(cmake):
    """The cpack of the cmake given, which packs each build: checked first,
    as a build folder is removed before it is built again."""
    cpack = Path(cmake).with_name("cpack")
    if not (cpack.is_file() and os.access(cpack, os.X_OK)):
        raise ReleaseError(f"no cpack beside {cmake}, which the release packs each build with: give a --cmake "
                           "whose folder holds both")
    return str(cpack)


def make_plan(options, runner, source_dir):
    cpack = cpack_beside(options.cmake)
    table = read_table(runner, options.cmake, source_dir)
    targets = choose_targets(options.targets, table)
    tools = find_all(needs(options.key != "", targets))
    epoch, external = source_date(runner, tools["git"], source_dir)
    facts = package_facts(runner, options.cmake, source_dir, options.revision, options.contact or "",
                          options.home_page or "")
    homepage = facts["home_page"]
    if options.valid_for is not None and not 0 < options.valid_for <= 3650:
        raise ReleaseError(f"--valid-for is {options.valid_for}, not a count of days from 1 to 3650")
    if CONTROL_CHARACTER.search(options.builder_id):
        raise ReleaseError(f"the builder id {options.builder_id!r} holds a control character: give it on one line")
    commit = check_tree(runner, tools["git"], source_dir)
    key = ("", "")
    if options.key:
        key = check_key(runner, tools, options.key, source_dir)
        if not homepage.startswith("https://"):
            raise ReleaseError(f"the home page {homepage} is not an https:// one, which the repositories' key "
                               "URLs must be (apt and dnf fetch the key from there)")
    else:
        say("no repositories, as no signing key was given (apt and dnf refuse an unsigned one)")
    check_image_tools(runner, tools)
    contact = facts["contact"]
    parameters = {"contact": contact, "homePage": homepage, "revision": options.revision}
    return Plan(source_dir=source_dir, cmake=options.cmake, cpack=cpack, version=facts["version"],
                deb_version=facts["deb_version"], rpm_version=facts["rpm_version"], homepage=homepage.rstrip("/"),
                contact=contact, debian_contact=facts["debian_contact"], parameters=parameters, key=key[0], signing_subkey=key[1],
                builder_id=options.builder_id,
                targets=targets, commit=commit, epoch=epoch, external_epoch=external,
                origin=origin_of(runner, tools["git"], source_dir), distro=distribution(),
                tools=tools, reuse_builds=options.reuse_builds, jobs=options.jobs,
                published=int(time.time()) if options.valid_for else 0, valid_for=options.valid_for or 0,
                new_key=options.new_key)
