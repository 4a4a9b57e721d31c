"""Builds and packages each target from scratch in its preset's folder (or,
asked to, takes the build an earlier release left there, where it is still
the one this release would make), and makes the source package; then reads
what each build holds and what made it."""
import json
import re
import tempfile
from dataclasses import dataclass, field
from functools import partial
from pathlib import Path

from artifacts import package_kind
from dist import remove
from tools import (Job, ReleaseError, apt_cache, beside, debian_package_of, digests, run_at_once, say,
                   write_file)


@dataclass
class Build:
    """One target's build: the packages in its folder (the set holds their
    copies) and what went into its program."""
    target: object
    folder: Path
    packages: list
    static: bool
    # (Debian source, version, SPDX expression, whether our table of licences
    # knows it, Debian's copyright file of it)
    components: list
    dlls: list
    compiler_package: tuple  # (name, version, architecture)
    compiler: str
    runtimes: list  # a dynamic program's, from its .deb's Depends
    licence: str  # the program's SPDX expression, as its packages give it
    summary: str  # the package's one-line description
    # ((name, version, architecture), library, the .deb's sha256 where a
    # root of Debian's packages lists it, else "") of each library linked from
    linked: list = field(default_factory=list)
    # ((name, version, architecture), the .deb's sha256) of each package of
    # the root of Debian's packages the build linked from, if any
    root: list = field(default_factory=list)


def make_roots(plan, runner, made):
    """The root of Debian's current packages of each target that links one,
    made where it is not, or made again where the archive has moved on
    since (make-debian-root.cmake compares them), all at once: before
    anything is built, so that no build links older libraries."""
    rooted = [target for target in plan.targets if target.libraries == "debian"]

    def make(target, runner):
        make_root(runner, plan.cmake, plan.source_dir, target,
                  f"{target.preset}: the root of Debian's {target.debian_arch} packages could not be made")

    run_at_once(plan.jobs, runner, [Job(f"the root of {target.debian_arch}", made.work / f"root-{target.debian_arch}.log",
                                        partial(make, target)) for target in rooted])


def make_root(runner, cmake, source_dir, target, what, *settings):
    """The root of Debian's packages `target` links made, or kept where it
    is still the one make-debian-root.cmake would make (its -D `settings`
    too), saying which."""
    said = runner.run([cmake, "-D", f"TARGET={target.preset}", *settings, "-P",
                       source_dir / "cmake/toolchains/common/make-debian-root.cmake"], what)
    say(said.strip())


def build_all(plan, runner, made):
    """Every target built and packaged (or, asked to, its earlier build
    taken where it is still this one's), up to `plan.jobs` at once, each in
    its preset's folder with its tools' output in that folder's log; then
    the source package made from the first one's configured folder; their
    packages and the source package copied into the set in the plan's
    order, whichever build finished first."""
    made_by = {"commit": plan.commit, "settings": plan.settings, "epoch": plan.epoch,
               "source": str(plan.source_dir), "cmake": digests(Path(plan.cmake).resolve())[0]}
    folders = {target.preset: plan.source_dir / "build" / target.preset for target in plan.targets}
    # apt's cache of its indexes made meanwhile, for the provenance.
    with beside(runner, [*apt_cache(), "stats"], "apt-cache stats"):
        builds = run_at_once(plan.jobs, runner, [
            Job(target.preset, folders[target.preset] / LOG,
                partial(build_target, plan, target, folders[target.preset], made_by))
            for target in plan.targets])
    # Made and checked in the release's temporary folder: git, writing its
    # reference repository on a full disk, would not say why it failed.
    source_package = make_source_package(plan, runner, Path(tempfile.mkdtemp(prefix="source-")), builds[0].folder,
                                         plan.cpack)
    for each in builds:
        for package in each.packages:
            made.set.copy(package, package_kind(package), each.target.preset)
    made.set.copy(source_package, "source")
    made.builds = builds


# Each target's tools' command lines and output, in its build folder, where
# they outlast the release that failed.
LOG = "release.log"


def build_target(plan, target, folder, made_by, runner):
    """`target` built and packaged in `folder` (or its earlier build, where
    asked to and it is this one's), and read."""
    runner.log.unlink(missing_ok=True)
    earlier = plan.reuse_builds and reusable(plan, runner, target, folder, made_by)
    if earlier:
        say(f"taking the earlier build of {target.preset}: the same commit, settings, cmake, toolchain "
            "and libraries, its packages as it made them")
        return earlier
    say(f"building and packaging {target.preset}"
        + (": its folder holds no earlier build that is this one's" if plan.reuse_builds else ""))
    remove(folder)
    what = f"{target.preset} failed to build or package, so there is no release"
    for step in ([plan.cmake, "--preset", target.preset, *plan.settings],
                 [plan.cmake, "--build", "--preset", target.preset], [plan.cpack, "--preset", target.preset]):
        runner.run(step, what, cwd=plan.source_dir, timeout=3600)
    built = read_build(plan, runner, target, folder)
    write_file(folder / STAMP, json.dumps({"made_by": made_by, "made": summary(built)}))
    return built


# What a finished build records of how it was made and what it made, for a
# later release to take it.
STAMP = "release-build.json"


def summary(each):
    return {"packages": {package.name: digests(package)[0] for package in each.packages},
            "components": [[*component[:4], str(component[4])] for component in each.components],
            "compiler_package": list(each.compiler_package), "static": each.static, "dlls": each.dlls,
            "runtimes": [list(runtime) for runtime in each.runtimes], "licence": each.licence}


def reusable(plan, runner, target, folder, made_by):
    """The build in `folder`, where it was made as this release would make
    it, and what it links and holds is still what it was; otherwise None."""
    try:
        stamp = json.loads((folder / STAMP).read_text())
    except (OSError, ValueError):
        return None
    if stamp.get("made_by") != made_by:
        return None
    try:
        found = read_build(plan, runner, target, folder)
    except ReleaseError:
        return None
    return found if summary(found) == stamp.get("made") else None


def make_source_package(plan, runner, staging, folder, cpack):
    """The source package, as cpack makes it from git archive (every member
    root's, in name order, dated by the commit, whatever the builder's
    umask); checked to hold the commit's files as git archive gives them
    with the commit's own attributes alone, byte for byte, whatever this
    clone's settings (core.autocrlf, .git/info/attributes, a global
    attributes file) made it give here."""
    runner.run([cpack, "--config", "CPackSourceConfig.cmake", "-B", staging / "source"],
               "the source package could not be made", cwd=folder)
    package = staging / "source" / f"{plan.dist_name}.tar.gz"
    check_source_package(plan, runner, package, staging)
    return package


def check_source_package(plan, runner, package, staging):
    """`package` must hold the commit's files as git archive gives them
    with the commit's own attributes alone."""
    packed = unpacked_files(runner, plan.tools["tar"], ["-xzf", package], staging / "source-check")
    committed = unpacked_files(runner, plan.tools["tar"], ["-xf", reference_archive(plan, runner, staging)],
                               staging / "source-reference")
    if sorted(packed) != sorted(committed):
        missing = sorted(set(committed) - set(packed))
        extra = sorted(set(packed) - set(committed))
        raise ReleaseError("the source package does not hold the commit's files (this clone's git settings, "
                           f".git/info/attributes say, change what git archive gives): missing {missing}, "
                           f"not committed {extra}")
    differing = sorted(path for path in packed if packed[path].read_bytes() != committed[path].read_bytes())
    if differing:
        raise ReleaseError("the source package's files differ from the commit's (this clone's git settings, "
                           f"core.autocrlf or .git/info/attributes say, change what git archive gives): {differing}")


def reference_archive(plan, runner, staging):
    """git archive's tar of the commit in a repository of its own, which
    borrows the checkout's objects, with no settings or attributes but the
    commit's."""
    reference = staging / "reference.git"
    git = ["env", "GIT_CONFIG_GLOBAL=/dev/null", "GIT_CONFIG_NOSYSTEM=1", "GIT_ATTR_NOSYSTEM=1", plan.tools["git"],
           "-c", "core.attributesFile=/dev/null"]
    runner.run([*git, "init", "--quiet", "--bare", reference], "git init failed")
    # The checkout's objects, read in place (a shallow clone's too).
    objects = runner.run([plan.tools["git"], "rev-parse", "--git-path", "objects"], "git rev-parse failed",
                         cwd=plan.source_dir).strip()
    write_file(reference / "objects/info/alternates", f"{(plan.source_dir / objects).resolve()}\n")
    archive = staging / "reference.tar"
    runner.run([*git, "--git-dir", reference, "archive", "--format=tar", f"--prefix={plan.dist_name}/",
                "--output", archive, plan.commit], "git archive failed")
    return archive


def unpacked_files(runner, tar, how, folder):
    """{path: file} of what `tar` unpacks into `folder`, paths under the
    package's top folder."""
    folder.mkdir()
    runner.run([tar, *how, "-C", folder], "the source package could not be unpacked")
    return {str(path.relative_to(top)): path for top in folder.iterdir() for path in top.rglob("*")
            if not path.is_dir()}


def read_build(plan, runner, target, folder):
    """What the build in `folder` made and took in: the packages beside
    their checksum files, the Debian sources the linker's map names, the
    DLLs a Windows program imports, and the compiler's package."""
    facts = {}
    components = []
    unknown = []
    linked = []
    output = runner.run([plan.cmake, f"-DBUILD_DIR={folder}", "-P", Path(__file__).with_name("built-program.cmake")],
                        f"{target.preset}: its build could not be read")
    for line in output.splitlines():
        name, _, value = line.partition("\t")
        if name == "component":
            source, version, licence, known, copyright_file = value.split("\t")
            components.append((source, version, licence, known == "ON", Path(copyright_file)))
        elif name == "unknown":
            unknown.append(value)
        elif name == "linked":
            *package, library, sha256 = value.split("\t")
            linked.append((tuple(package), library, sha256))
        elif name:
            facts[name] = value
    if not Path(facts.get("link_map", "")).is_file():
        raise ReleaseError(f"{target.preset}: its linker wrote no map of what it took in ({facts.get('link_map')})")
    if unknown:
        raise ReleaseError(f"{target.preset}: no Debian package is known for what the linker took in from {unknown}")
    static = facts["static"] == "ON"
    check_libraries_as_its_row(target, facts["library_origin"])
    check_linked_as_its_row(target, static)
    dlls, runtimes = [], []
    # (CPack's External generator's description of the package is no package.)
    packages = sorted(checksum.with_suffix("") for checksum in folder.glob("*.sha256")
                      if not checksum.name.endswith(".json.sha256"))
    if not static:
        for deb in (package for package in packages if package_kind(package) == "deb"):
            depends = runner.run(["dpkg-deb", "--field", deb, "Depends"], f"{deb.name} cannot be read").strip()
            runtimes = [(re.match(r"[^ (]+", entry).group(), target.debian_arch, entry.partition(" ")[2].strip("()"))
                        for entry in depends.split(", ") if entry]
    if not components and not runtimes:
        raise ReleaseError(f"{target.preset}: the linker's map {facts['link_map']} names no library"
                           + ("" if static else ", nor its .deb any Depends"))
    if facts["system"] == "Windows":
        imports = runner.run([facts["objdump"], "-p", facts["program"]], f"{target.preset}: objdump failed")
        dlls = sorted(set(re.findall(r"DLL Name: (\S+)", imports)))
    compiler_package = debian_package_of(runner, facts["compiler"])
    if compiler_package is None:
        raise ReleaseError(f"{target.preset}: no Debian package is known for its compiler, {facts['compiler']}")
    if not packages:
        raise ReleaseError(f"{target.preset} made no package")
    root = root_packages(Path(facts["debian_root"])) if facts["library_origin"] == "debian" else []
    return Build(target=target, folder=folder, packages=packages, static=static, components=components, dlls=dlls,
                 compiler_package=compiler_package, compiler=facts["compiler"], runtimes=runtimes, linked=linked,
                 licence=facts["licence"], summary=facts["summary"], root=root)


def root_packages(root):
    """((name, version, architecture), the .deb's sha256) of each package
    the root of Debian's packages `root` lists."""
    try:
        lines = (root / "debian-packages.txt").read_text().splitlines()
    except OSError as error:
        raise ReleaseError(f"{root}: the root of Debian's packages lists none ({error.strerror})") from None
    return [((name, version, architecture), sha256) for _, name, version, architecture, *_, sha256
            in (line.split("\t") for line in lines if line.startswith("package\t"))]


def check_libraries_as_its_row(target, libraries):
    """A build of a debian row that linked the cross toolchain's copies
    (its root gone since it was made) holds the older libraries, and gives
    other bytes than the row's: a user's build may, a release not."""
    if target.libraries == "debian" and libraries != "debian":
        raise ReleaseError(f"{target.preset}: its build linked the cross toolchain's copies of the C and C++ "
                           f"libraries, as no root of Debian's {target.debian_arch} packages was there "
                           f"({target.debian_root})")


def check_linked_as_its_row(target, static):
    """A build linked otherwise than its row of the table says (a static
    link that failed its probe, say, under a file size limit, which
    configuring only warns of) is no release of that target."""
    expected_static = {"static": True, "static-pie": True, "dynamic": False}.get(target.program)
    if expected_static is not None and static != expected_static:
        raise ReleaseError(f"{target.preset}: its program was linked {'statically' if static else 'dynamically'}, "
                           f"not {target.program} as its row of the table of targets says; configuring it "
                           f"(cmake --preset {target.preset}) says why")
