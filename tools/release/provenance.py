"""The release's in-toto statement of SLSA build provenance: the packages as
subjects, the commit at the URL of the clone's origin, the targets, the
toolchains' Debian packages, the CMake and Python that ran, who built it;
no times, no isolation claimed and no SLSA level."""
import platform
import sys
from pathlib import Path

from checks import origin_url
from documents import debian_purl
from tools import apt_cache, control_paragraphs, debian_package_of, digests

NO_ORIGIN = "the clone has no origin remote: where it came from is unknown"
# What a package of a root of Debian's packages is named as, before the
# architectures of the roots that hold it; rebuild.py finds them by it.
ROOT_PACKAGE = "the .deb, as the archive's index lists it, in the root of Debian's packages linked for"

def source_uri(origin, commit, base="/"):
    return f"git+{origin_url(origin, base)}@{commit}"


def statement(subjects, parameters, epoch, external_epoch, origin, commit, toolchains, programs, homepage,
              builder_id, distro, base):
    """`subjects` are Artifacts; `parameters` the settings that change the
    release's bytes, which a rebuild must be given; `toolchains` maps each Debian package the
    builds used (the compilers', the libraries linked in), (name, version, architecture), to
    (sha256, what it is of); `programs` (name, Debian package or
    None, version, sha256, path) of each program that drove the build."""
    source = {"name": "source", "digest": {"gitCommit": commit}}
    if origin:
        source["uri"] = source_uri(origin, commit, base)
    else:
        source["annotations"] = {"origin": NO_ORIGIN}
    dependencies = [source]
    dependencies += [{"name": name, "uri": debian_purl(name, version, architecture, distro),
                      "digest": {"sha256": sha256}, "annotations": {"digestOf": digest_of}}
                     for (name, version, architecture), (sha256, digest_of) in sorted(toolchains.items())]
    for name, package, version, sha256, path in programs:
        uri = debian_purl(*package, distro) if package else f"pkg:generic/{name}@{version}"
        dependencies.append({"name": name, "uri": uri, "digest": {"sha256": sha256},
                             "annotations": {"digestOf": f"the program {path}"}})
    # A source date the environment gave is a parameter of the build, which
    # a rebuild must be given too; the commit's own is derived from the
    # source.
    dated_by = "externalParameters" if external_epoch else "internalParameters"
    definition = {"buildType": f"{homepage}/release/v1",
                  "externalParameters": dict(parameters),
                  "resolvedDependencies": dependencies}
    definition.setdefault(dated_by, {})["SOURCE_DATE_EPOCH"] = str(epoch)
    return {"_type": "https://in-toto.io/Statement/v1",
            "subject": [{"name": subject.name, "digest": {"sha256": subject.sha256}} for subject in subjects],
            "predicateType": "https://slsa.dev/provenance/v1",
            "predicate": {"buildDefinition": definition, "runDetails": {"builder": {"id": builder_id}}}}


def program(runner, name, path, version):
    """(name, Debian package or None, version, sha256, path) of a program
    that drove the build."""
    path = Path(path).resolve()
    return name, debian_package_of(runner, path), version, digests(path)[0], path


def package_digests(runner, packages):
    """{package: (sha256, what it is of)} for each Debian package the builds
    used, (name, version, architecture) mapped to the file it gave them (a
    compiler, a library): the .deb's sha256 as apt's indexes list the
    installed version, or, where they no longer do, the file's. One
    apt-cache for all, with the cache made while the targets built."""
    shown = runner.run([*apt_cache(), "show", *(f"{name}:{architecture}={version}"
                                               for name, version, architecture in packages)],
                       "apt-cache show", ok=range(256))
    listed = {(fields.get("Package"), fields.get("Version"), fields.get("Architecture")): fields["SHA256"]
              for fields in control_paragraphs(shown) if fields.get("SHA256")}
    found = {}
    for package, path in packages.items():
        if package in listed:
            found[package] = listed[package], "the .deb, as apt's package index lists it"
        else:
            path = Path(path).resolve()
            found[package] = digests(path)[0], f"the file {path}"
    return found


def write_statement(plan, runner, made):
    """<name>.intoto.json, of every file the set holds so far."""
    subjects = [made.set[name] for name in made.set.names()]
    parameters = {"targets": [target.preset for target in plan.targets], **plan.parameters}
    programs = [program(runner, "cmake", plan.cmake, ""),
                program(runner, "python3", sys.executable, platform.python_version())]
    # The compilers' packages, and those of the libraries linked in: this
    # machine's, and every package of a root of Debian's packages a build
    # linked from, which a rebuild makes again.
    used = {each.compiler_package: each.compiler for each in made.builds}
    used.update({package: library for each in made.builds for package, library, sha256 in each.linked if not sha256})
    toolchains = package_digests(runner, used)
    # (A package of every architecture, "all", is in each root: named once,
    # for them all.)
    rooted = {}
    for each in made.builds:
        for package, sha256 in each.root:
            rooted.setdefault((package, sha256), set()).add(each.target.debian_arch)
    toolchains.update({package: (sha256, f"{ROOT_PACKAGE} {' '.join(sorted(architectures))}")
                       for (package, sha256), architectures in rooted.items()})
    document = statement(subjects, parameters, plan.epoch, plan.external_epoch, plan.origin, plan.commit, toolchains,
                         programs, plan.homepage, plan.builder_id or "urn:size-report:local-build", plan.distro,
                         plan.source_dir)
    made.set.write_json(f"{plan.dist_name}.intoto.json", document, "provenance")
