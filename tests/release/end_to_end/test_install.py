"""Installing size-report from the releases the fixture made, as users do:
the image as an OCI layout and through podman, apt-get in a pristine
Debian 12 root with only this repository, dnf into an empty root; changed
indexes and the other clone's key refused. Needs root (roots of their own
for apt and dnf)."""
import datetime
import email.utils
import gzip
import json
import os
import re
import shutil
import stat
import subprocess
import tarfile
from pathlib import Path

import pytest

from support import SOURCE_DIR, dist_name, expected_report, git, run, sha256, table, version
from tools import control_paragraphs

TARGETS = {"release", "aarch64-linux-gnu", "powerpc64le-linux-gnu", "arm-linux-gnueabihf", "clang-libcxx"}
IMAGE_FILES = ["usr/", "usr/bin/", "usr/bin/size-report", "usr/share/", "usr/share/doc/",
               "usr/share/doc/size-report/", "usr/share/doc/size-report/copyright"]


@pytest.fixture(scope="module")
def installable(releases):
    if os.geteuid() != 0:
        pytest.skip("installing into a Debian root of its own and an empty rpm root needs root")
    missing = TARGETS - set(releases.targets)
    if missing:
        pytest.skip(f"the releases leave out {sorted(missing)}, whose compilers are not here")
    rows = table()
    held = [rows[target] for target in sorted(TARGETS) if rows[target].variant_of == "-"]
    return releases, held


def test_both_clones_give_the_same_image_and_indexes(installable):
    """The same image, and the same indexes of size-report; the keyring
    package, as the signatures, is each clone's key's own."""
    releases, _ = installable
    first, second = releases.dist(releases.first), releases.dist(releases.second)
    assert sha256(first / dist_name() / f"{dist_name()}.oci.tar") == sha256(second / dist_name() / f"{dist_name()}.oci.tar")
    indexes = sorted(str(path.relative_to(first)) for path in first.glob("apt/dists/*/main/*/Packages"))
    assert indexes
    for name in indexes:
        packages = [[paragraph for paragraph in control_paragraphs((dist / name).read_text())
                     if paragraph["Package"] == "size-report"] for dist in (first, second)]
        assert packages[0] and packages[0] == packages[1], name
    fields = [{field: value for field, value in control_paragraphs((dist / "apt/dists/stable/Release").read_text())[0].items()
               if field not in ("MD5Sum", "SHA1", "SHA256", "SHA512")} for dist in (first, second)]
    assert fields[0] == fields[1]


def blob(layout, descriptor):
    return layout / "blobs" / descriptor["digest"].replace(":", "/")


def test_the_image_holds_each_platform_and_nothing_but_the_program(installable, tmp_path):
    releases, held = installable
    layout = tmp_path / "layout"
    with tarfile.open(releases.folder(releases.first) / f"{dist_name()}.oci.tar") as archive:
        archive.extractall(layout)
    top = json.loads((layout / "index.json").read_text())
    assert [manifest["mediaType"] for manifest in top["manifests"]] == ["application/vnd.oci.image.index.v1+json"]
    index = json.loads(blob(layout, top["manifests"][0]).read_text())
    by_platform = {target.image_platform: target for target in held}
    commit = git("rev-parse", "HEAD", cwd=releases.first).strip()
    platforms = []
    for descriptor in index["manifests"]:
        platform = "/".join(filter(None, (descriptor["platform"]["os"], descriptor["platform"]["architecture"],
                                          descriptor["platform"].get("variant"))))
        platforms.append(platform)
        target = by_platform[platform]
        manifest = json.loads(blob(layout, descriptor).read_text())
        config = json.loads(blob(layout, manifest["config"]).read_text())["config"]
        labels = config["Labels"]
        assert config["Entrypoint"] == ["/usr/bin/size-report"]
        # Not root: the program needs nothing.
        assert config["User"] == "65532:65532"
        for annotations in (manifest["annotations"], descriptor["annotations"]):
            assert all(annotations.values()), annotations
            assert annotations["org.opencontainers.image.revision"] == commit
            assert annotations["org.opencontainers.image.source"] == f"file://{SOURCE_DIR}"
        assert labels["org.opencontainers.image.version"] == version()
        assert labels["org.opencontainers.image.revision"] == commit
        # The program's licence as its packages and documents give it.
        spdx = json.loads((releases.folder(releases.first) / f"{dist_name()}-{target.preset}.spdx.json").read_text())
        assert {package["licenseConcluded"] for package in spdx["packages"] if "packageFileName" in package} == {
            labels["org.opencontainers.image.licenses"]}, platform
        assert "LGPL-2.1-or-later" in labels["org.opencontainers.image.licenses"].split(" AND "), platform
        assert labels["org.opencontainers.image.source"] == f"file://{SOURCE_DIR}"
        unpacked = tmp_path / target.preset
        files = []
        for layer in manifest["layers"]:
            with tarfile.open(blob(layout, layer)) as members:
                files += [member.name + ("/" if member.isdir() else "") for member in members]
                rights = {member.name: (stat.S_IMODE(member.mode), member.uid) for member in members}
                assert rights["usr/bin/size-report"] == (0o755, 0), platform
                assert rights["usr/share/doc/size-report/copyright"] == (0o644, 0), platform
                members.extractall(unpacked)
        assert sorted(files) == IMAGE_FILES, platform
        size = manifest["config"]["size"] + sum(layer["size"] for layer in manifest["layers"])
        assert size < 3_000_000, f"{platform}'s image takes {size} bytes"
        # Its program, as the target's tests run it.
        emulator = [part for part in target.emulator.split(";") if part]
        done = run([*emulator, unpacked / "usr/bin/size-report"])
        assert (done.returncode, done.stdout) == (0, expected_report(target.sizes)), platform
    assert sorted(platforms) == sorted(by_platform)


def test_podman_runs_this_machines_image(installable, tmp_path):
    releases, held = installable
    if not shutil.which("podman"):
        pytest.skip("no podman here (on Debian, apt-get install podman runc)")
    # Limits left to the runtime (crun cannot set them in every sandbox),
    # storage of its own in a short folder (podman takes a run folder of 50
    # characters at most).
    (tmp_path / "containers.conf").write_text('[containers]\ndefault_ulimits = []\n[engine]\nruntime = "runc"\n')
    home = Path(subprocess.run(["mktemp", "-d", "/tmp/size-report-podman.XXXXXX"], capture_output=True,
                               text=True, check=True).stdout.strip())
    env = {**os.environ, "CONTAINERS_CONF": str(tmp_path / "containers.conf")}
    podman = ["podman", "--root", home / "storage", "--runroot", home / "run", "--storage-driver", "vfs"]
    try:
        # Whether podman can store an image and start a container here at
        # all (in a chroot it can do neither): one of the released program alone.
        program = next(releases.folder(releases.first).glob(f"{dist_name()}-linux-*.tar.gz"))
        with tarfile.open(program) as archive:
            member = next(member for member in archive if member.name.endswith("/bin/size-report"))
            member.name = "size-report"
            with tarfile.open(tmp_path / "probe.tar", "w") as probe:
                probe.addfile(member, archive.extractfile(member))
        probe = run([*podman, "import", "--quiet", '--change=ENTRYPOINT ["/size-report"]', tmp_path / "probe.tar",
                     "localhost/probe"], env=env)
        if probe.returncode == 0:
            probe = run([*podman, "run", "--rm", "--network", "none", "localhost/probe"], env=env)
        if probe.returncode != 0:
            pytest.skip(f"podman cannot store an image or start a container here: {probe.stdout.strip()}")
        loaded = run([*podman, "load", "--quiet", "--input", releases.folder(releases.first) / f"{dist_name()}.oci.tar"],
                     env=env)
        assert loaded.returncode == 0, loaded.stdout
        done = subprocess.run([*map(str, podman), "run", "--rm", "--network", "none", "--platform", "linux/amd64",
                               f"localhost/size-report:{version()}"], env=env, capture_output=True, text=True)
        assert (done.returncode, done.stdout) == (0, expected_report(held[0].sizes)), done.stderr
    finally:
        run([*podman, "system", "reset", "--force"], env=env)
        shutil.rmtree(home, ignore_errors=True)


@pytest.fixture(scope="module")
def debian_root(installable, tmp_path_factory):
    """A pristine Debian 12, made once from the mirror and kept as a tar
    beside the releases; each run starts from it afresh."""
    releases, _ = installable
    for tool, package in (("debootstrap", "debootstrap"), ("chroot", "coreutils"), ("gzip", "gzip")):
        if not shutil.which(tool):
            pytest.skip(f"no {tool} here (on Debian, apt-get install {package})")
    pristine = releases.work.parent / "debian12-minbase.tar"
    root = tmp_path_factory.mktemp("debian12")
    if not pristine.exists():
        made = run(["debootstrap", "--variant=minbase", "bookworm", root])
        if made.returncode != 0:
            pytest.skip(f"no Debian 12 root could be made from the mirror:\n{made.stdout[-2000:]}")
        run(["tar", "--create", "--file", f"{pristine}.part", "--directory", root, "."])
        os.rename(f"{pristine}.part", pristine)
        shutil.rmtree(root)
        root.mkdir()
    assert run(["tar", "--extract", "--file", pristine, "--directory", root]).returncode == 0
    yield root
    shutil.rmtree(root, ignore_errors=True)


def in_root(root, script):
    return run(["chroot", root, "/bin/sh", "-c", script])


def update_from(root, name):
    """apt pointed at the repository in /srv/`name` alone, with the release
    key, as the README's lines add it, and updated."""
    (root / "etc/apt/sources.list.d/size-report.sources").write_text(
        f"Types: deb\nURIs: file:/srv/{name}\nSuites: stable\nComponents: main\n"
        "Signed-By: /usr/share/keyrings/size-report-archive-keyring.gpg\n")
    return in_root(root, "rm -rf /var/lib/apt/lists/* && apt-get update")


def test_apt_installs_from_the_repository_and_refuses_changes(installable, debian_root):
    releases, held = installable
    root = debian_root
    (root / "etc/apt/sources.list").unlink(missing_ok=True)
    for source in (root / "etc/apt/sources.list.d").iterdir():
        source.unlink()
    first, second = releases.dist(releases.first), releases.dist(releases.second)
    for name, repository in (("apt", first), ("apt-changed-index", first), ("apt-changed-release", first),
                             ("apt-other-key", second)):
        shutil.copytree(repository / "apt", root / "srv" / name)
    # Changed after signing: an index, by name and by hash (with the Release
    # that lists it as it was), and the signed Release itself.
    folder = root / "srv/apt-changed-index/dists/stable/main/binary-amd64"
    original = (folder / "Packages").read_bytes()
    changed = original.replace(f"Version: {version()}".encode(), f"Version: {version()}.1".encode())
    for path in [path for path in folder.rglob("*") if path.is_file()]:
        if path.read_bytes() == original:
            path.write_bytes(changed)
        elif gzip.decompress(path.read_bytes()) == original:
            path.write_bytes(gzip.compress(changed, mtime=0))
    signed = root / "srv/apt-changed-release/dists/stable/InRelease"
    signed.write_text(signed.read_text().replace("Suite: stable", "Suite: unstable"))
    # Signed as a release valid for a time is, but past it (--valid-for):
    # what a mirror that stopped updating serves.
    shutil.copytree(first / "apt", root / "srv/apt-expired")
    release = root / "srv/apt-expired/dists/stable/Release"
    [fields] = control_paragraphs(release.read_text())
    expired = email.utils.format_datetime(email.utils.parsedate_to_datetime(fields["Date"]) + datetime.timedelta(seconds=1))
    release.write_text(release.read_text().replace(f"Date: {fields['Date']}\n",
                                                   f"Date: {fields['Date']}\nValid-Until: {expired}\n"))
    for signature, mode in (("InRelease", "--clearsign"), ("Release.gpg", "--detach-sign")):
        run(["gpg", "--batch", "--yes", "--armor", "--local-user", releases.keys["first"], mode,
             "--output", release.with_name(signature), release])
    (root / "usr/share/keyrings").mkdir(parents=True, exist_ok=True)
    shutil.copyfile(first / "apt/size-report-archive-keyring.gpg", root / "usr/share/keyrings/size-report-archive-keyring.gpg")
    for name, reason in (("apt-changed-index", "Hash Sum mismatch|File has unexpected size"),
                         ("apt-changed-release", "BADSIG|not signed|invalid"), ("apt-other-key", "NO_PUBKEY|not signed"),
                         ("apt-expired", "is expired")):
        done = update_from(root, name)
        assert done.returncode != 0 and re.search(reason, done.stdout), f"{name}:\n{done.stdout}"
    # Every released architecture, for multiarch users.
    foreign = [target.debian_arch for target in held if target.debian_arch != "amd64"]
    in_root(root, " && ".join([f"dpkg --add-architecture {arch}" for arch in foreign] + ["true"]))
    done = update_from(root, "apt")
    assert done.returncode == 0, done.stdout
    done = in_root(root, "DEBIAN_FRONTEND=noninteractive apt-get install --yes size-report && size-report")
    assert done.returncode == 0 and done.stdout.endswith("\n" + expected_report(held[0].sizes)), done.stdout
    # The keys as a package, which apt keeps current, in the file signed-by names.
    done = in_root(root, "DEBIAN_FRONTEND=noninteractive apt-get install --yes size-report-archive-keyring")
    assert done.returncode == 0, done.stdout
    assert sha256(root / "usr/share/keyrings/size-report-archive-keyring.gpg") == sha256(
        first / "apt/size-report-archive-keyring.gpg")
    for architecture in ["amd64", *foreign]:
        assert f"Candidate: {version()}\n" in in_root(root, f"apt-cache policy size-report:{architecture}").stdout
    in_root(root, "cd /tmp && apt-get download size-report:ppc64el")
    deb = f"size-report_{version()}_ppc64el.deb"
    assert sha256(root / "tmp" / deb) == sha256(releases.folder(releases.first) / deb)


def dnf_install(releases, repository, tmp_path):
    """dnf into an empty root, with the released .repo but for where the
    repository and its key are here."""
    repo = (releases.dist(releases.first) / "rpm/size-report.repo").read_text()
    repo = re.sub(r"\nbaseurl=[^\n]*", f"\nbaseurl=file://{repository}/", repo)
    repo = re.sub(r"\ngpgkey=[^\n]*", f"\ngpgkey=file://{releases.dist(releases.first)}/rpm/RPM-GPG-KEY-size-report", repo)
    folder = tmp_path / "dnf"
    shutil.rmtree(folder, ignore_errors=True)
    (folder / "repos").mkdir(parents=True)
    (folder / "repos/size-report.repo").write_text(repo)
    try:
        return run(["dnf", "--assumeyes", "--installroot", folder / "root", f"--setopt=reposdir={folder}/repos",
                    f"--setopt=cachedir={folder}/cache", "--releasever=12", "install", "size-report"]), folder / "root"
    finally:
        # The agents dnf's gpgme starts for each repository's keyring.
        for keyring in (folder / "cache").rglob("pubring"):
            run(["gpgconf", "--homedir", keyring, "--kill", "all"])


def test_dnf_installs_checking_both_signatures(installable, tmp_path):
    releases, held = installable
    if not shutil.which("dnf"):
        pytest.skip("no dnf here (on Debian, apt-get install dnf)")
    repo = (releases.dist(releases.first) / "rpm/size-report.repo").read_text()
    assert "\ngpgcheck=1\n" in repo and "\nrepo_gpgcheck=1\n" in repo
    done, _ = dnf_install(releases, releases.dist(releases.second) / "rpm", tmp_path)
    assert done.returncode != 0 and re.search("GPG|signature", done.stdout), done.stdout
    done, root = dnf_install(releases, releases.dist(releases.first) / "rpm", tmp_path)
    assert done.returncode == 0, done.stdout
    assert run([root / "usr/bin/size-report"]).stdout == expected_report(held[0].sizes)
