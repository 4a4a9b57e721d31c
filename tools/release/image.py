"""The release's OCI image archive: one image index with an image per Linux
target released that has an OCI platform and is not a variant of another,
each from scratch with nothing but the static program, as its entrypoint,
and its copyright file, so that `podman run --platform linux/s390x`
answers for s390x with no toolchain.

buildah builds each image in a storage of its own in the staging folder
(rootless where not run as root), each target's at once, and commits it to
an OCI layout of its own (not to that storage, whose layers it applies in a
way a chroot does not allow), then writes their index, with the images, as
one OCI layout; every date in
them is the source date. GNU tar packs that layout, not buildah's
oci-archive: transport, which dates the members by the clock (buildah 1.28,
skopeo 1.9; no version yet takes a date for them), so that two clones give
the same bytes."""
import json
import re
import shutil
import tempfile
import time
from functools import partial
from pathlib import Path

from checks import origin_url
from tools import Buildah, Job, ReleaseError, digests, run_at_once, say


def image_builds(builds):
    """The builds the image holds, saying why each other is left out."""
    held = []
    for build in builds:
        target = build.target
        if target.kind not in ("host", "linux"):
            continue
        if target.variant_of != "-":
            say(f"left out of the image: {target.preset}, a variant of {target.variant_of}")
        elif target.image_platform == "-":
            say(f"left out of the image: {target.preset}, which has no OCI platform")
        elif not build.static:
            say(f"left out of the image: {target.preset}, whose program is linked dynamically "
                "(an image from scratch holds no libraries)")
        else:
            held.append(build)
    return held


def remove_leftovers(runner, program, releases, killed_scratch=None):
    """The image folders a stopped run left in its scratch (under
    `releases`), and the temporary folder of a run killed outright (or
    None), removed as buildah's user namespace's root: what a rootless
    buildah wrote there no other way can remove."""
    folders = sorted(releases.glob("*.work/image")) if releases.is_dir() else []
    for folder in folders + ([killed_scratch] if killed_scratch else []):
        Buildah(runner, program, folder).remove()
    if killed_scratch:
        shutil.rmtree(killed_scratch, ignore_errors=True)
        say(f"the temporary folder of a release killed outright, {killed_scratch}, is removed")


def check_layout(layout, reference, platforms):
    """The OCI layout buildah pushed must name, as `reference`, one image
    index that holds an image of each platform, every blob there with its
    digest: a layout that names none would be a signed archive of nothing."""
    def blob(descriptor):
        algorithm, digest = descriptor["digest"].split(":", 1)
        path = layout / "blobs" / algorithm / digest
        if not path.is_file() or digests(path)[0] != digest:
            raise ReleaseError(f"the image layout buildah wrote lacks the blob {descriptor['digest']}")
        return json.loads(path.read_text())
    try:
        entries = json.loads((layout / "index.json").read_text()).get("manifests", [])
        named = [entry for entry in entries
                 if entry.get("annotations", {}).get("org.opencontainers.image.ref.name") == reference]
        held = [] if len(named) != 1 else blob(named[0]).get("manifests", [])
        found = sorted("/".join(filter(None, (image["platform"]["os"], image["platform"]["architecture"],
                                              image["platform"].get("variant")))) for image in held)
        for image in held:
            blob(image)
    except (OSError, ValueError, KeyError, AttributeError) as error:
        raise ReleaseError(f"the image layout buildah wrote cannot be read ({error})") from None
    if found != sorted(platforms):
        raise ReleaseError(f"the image layout buildah wrote holds {found or 'no image'} as {reference}, "
                           f"not {sorted(platforms)}")


def oci_options(facts, *kinds):
    """`kinds` (--label, --annotation) of buildah for each fact, by its OCI
    name."""
    return [option for name, value in facts.items() for kind in kinds
            for option in (kind, f"org.opencontainers.image.{name}={value}")]


def platform_options(platform):
    """buildah's options for the OCI platform `platform` (os/arch[/variant])."""
    system, architecture, *variant = platform.split("/")
    return ["--os", system, "--arch", architecture, *(["--variant", variant[0]] if variant else [])]


def make_image(plan, runner, made):
    """Writes <name>.oci.tar into the set, or says why there is none."""
    held = image_builds(made.builds)
    if not held:
        say("no image: no Linux target with an OCI platform is released")
        return
    buildah = Buildah(runner, plan.tools["buildah"], made.work / "image")
    source = origin_url(plan.origin, plan.source_dir)
    described = {"title": "size-report", "description": held[0].summary,
                 "version": plan.version, "revision": plan.commit, "url": f"{plan.homepage}/",
                 "created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(plan.epoch)),
                 **({"source": source} if source else {})}
    try:
        # Each target's image at once, each in a storage and layout of its
        # own under the index's folder.
        images = run_at_once(plan.jobs, runner, [
            Job(f"the image of {build.target.preset}", buildah.folder / f"{build.target.preset}.log",
                partial(target_image, plan, made, build, described, buildah))
            for build in held])
        buildah("manifest", "create", "size-report")
        for image, build in zip(images, held):
            # buildah names the image it added by its digest.
            added = buildah("manifest", "add", "size-report", image)
            digest = re.fullmatch(r"(?:\S+ )?(sha256:[0-9a-f]{64})", added)
            if not digest:
                raise ReleaseError(f"buildah manifest add named no digest for {image} (it said {added!r})")
            digest = digest.group(1)
            # Its platform given, not left to buildah: it calls linux/arm/v5's
            # image arm/v7 (buildah 1.28).
            buildah("manifest", "annotate", *oci_options(described, "--annotation"),
                    *platform_options(build.target.image_platform), "size-report", digest)
        reference = f"size-report:{plan.version}"
        buildah("manifest", "push", "--quiet", "--all", "--format", "oci", "size-report",
                f"oci:layout:{reference}")
        check_layout(buildah.folder / "layout", reference, [build.target.image_platform for build in held])
        # The layout's own files first, then the blobs by name; every member
        # root's, dated by the source date, with the same rights whatever
        # the umask.
        archive = made.set.folder / f"{plan.dist_name}.oci.tar"
        runner.run([plan.tools["tar"], "--create", "--file", archive, "--format=ustar", "--sort=name",
                    f"--mtime=@{plan.epoch}", "--owner=0", "--group=0", "--numeric-owner", "--mode=u=rwX,go=rX",
                    "--directory", buildah.folder / "layout", "oci-layout", "index.json", "blobs"],
                   "the image archive could not be written")
    finally:
        buildah.remove()
    made.set.add(archive, "image")


def target_image(plan, made, build, described, index, runner):
    """The image of `build`'s program, committed to an OCI layout in a
    folder of its own beside the index's storage; its transport name,
    relative to the index's folder."""
    preset = build.target.preset
    buildah = Buildah(runner, index.program, index.folder / preset)
    # In the release's scratch, a plain path: buildah reads what it
    # copies as a pattern, which a '[' in the checkout's path breaks.
    unpacked = Path(tempfile.mkdtemp(prefix=f"{preset}-"))
    [archive] = made.set.of("archive", target=preset)
    runner.run([plan.tools["tar"], "-xzf", archive.path, "-C", unpacked], f"{preset}: its archive could not be unpacked")
    tops = [top for top in unpacked.iterdir() if (top / "bin/size-report").is_file()]
    if len(tops) != 1:
        raise ReleaseError(f"{preset}: its archive {archive.name} holds no program")
    container = buildah("from", "--quiet", *platform_options(build.target.image_platform), "scratch")
    # Root's, with the rights a package gives them whatever the builder's
    # umask.
    for path, rights in (("bin/size-report", "0755"), ("share/doc/size-report/copyright", "0644")):
        buildah("copy", "--quiet", "--chown", "0:0", "--chmod", rights, container, tops[0] / path, f"/usr/{path}")
    facts = {**described, "licenses": build.licence}
    # Labels and annotations alike; none empty (buildah writes the base
    # image's as empty ones for an image from scratch).
    buildah("config", "--entrypoint", '["/usr/bin/size-report"]', "--user", "65532:65532",
            "--created-by", "python3 tools/release/release.py",
            "--annotation", "org.opencontainers.image.base.name-",
            "--annotation", "org.opencontainers.image.base.digest-",
            *oci_options(facts, "--label", "--annotation"), container)
    buildah("commit", "--quiet", "--rm", "--identity-label=false", "--timestamp", str(plan.epoch),
            container, f"oci:images:size-report-{preset}")
    say(f"the image holds {preset} as {build.target.image_platform}")
    return f"oci:{preset}/images:size-report-{preset}"
