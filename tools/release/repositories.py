"""The release's signed apt and dnf repositories, each staged in a folder of
its own (apt/, rpm/) beside the release's, to be published as they are:
one package per architecture, that of the first row of its Debian
architecture in the table of targets (a variant, such as clang-libcxx,
would be a second size-report of the same architecture, which neither apt
nor dnf can offer beside the first). Each is made by the tool made for it,
its indexes dated by the source date, and checked as apt and dnf check it
before it is put in place."""
import shutil
import time

from tools import ReleaseError, say


def held_builds(builds):
    held = []
    for build in builds:
        if build.target.variant_of != "-":
            say(f"left out of the repositories: {build.target.preset}, a variant of {build.target.variant_of}")
        else:
            held.append(build)
    return held


def _packages(builds, suffix):
    """(build, package path) of each build's package ending in `suffix`."""
    return [(build, package) for build in builds for package in build.packages if package.name.endswith(suffix)]


def make_apt(plan, runner, signer, builds, staging):
    """apt/: suite stable, component main, the .debs in pool/, an index per
    architecture, Release and its signatures; and the key as a keyring for
    signed-by."""
    debs = _packages(builds, ".deb")
    if not debs:
        say("no apt repository: no .deb is released")
        return
    apt = staging / "apt"
    pool = apt / "pool/main/s/size-report"
    pool.mkdir(parents=True)
    for _, deb in debs:
        shutil.copyfile(deb, pool / deb.name)
    architectures = sorted(build.target.debian_arch for build, _ in debs)
    for architecture in architectures:
        index = apt / f"dists/stable/main/binary-{architecture}"
        index.mkdir(parents=True)
        runner.run([plan.tools["apt-ftparchive"], "--arch", architecture, "packages", "pool"],
                   f"the apt index of {architecture} could not be written", cwd=apt, stdout=index / "Packages")
        runner.run([plan.tools["gzip"], "-9", "--no-name", "--keep", index / "Packages"],
                   f"the apt index of {architecture} could not be compressed")
    # apt-ftparchive dates Release by the clock unless told (apt 2.6).
    date = time.strftime("%a, %d %b %Y %H:%M:%S UTC", time.gmtime(plan.epoch))
    fields = {"Origin": "size-report", "Label": "size-report", "Suite": "stable", "Codename": "stable",
              "Components": "main", "Architectures": " ".join(architectures), "Date": date,
              "Description": f"size-report {plan.version}"}
    options = [option for name, value in fields.items()
               for option in ("-o", f"APT::FTPArchive::Release::{name}={value}")]
    # Written outside the suite's folder, which apt-ftparchive lists.
    runner.run([plan.tools["apt-ftparchive"], *options, "release", "dists/stable"],
               "the apt repository's Release could not be written", cwd=apt, stdout=staging / "Release")
    release = apt / "dists/stable/Release"
    shutil.move(staging / "Release", release)
    signer.sign(release, release.with_name("InRelease"), clearsign=True)
    signer.sign(release, release.with_name("Release.gpg"))
    shutil.copyfile(signer.keyring, apt / "size-report-archive-keyring.gpg")
    say(f"the apt repository holds {' '.join(architectures)}")


def make_dnf(plan, runner, signer, builds, staging):
    """rpm/: the .rpms, each signed, repodata/ with repomd.xml.asc, the key,
    and a size-report.repo for /etc/yum.repos.d that checks both."""
    rpms = _packages(builds, ".rpm")
    if not rpms:
        say("no dnf repository: no .rpm is released")
        return
    folder = staging / "rpm"
    folder.mkdir()
    signed = [shutil.copyfile(rpm, folder / rpm.name) for _, rpm in rpms]
    key = folder / "RPM-GPG-KEY-size-report"
    signer.export_armoured(key)
    # rpm's own default for gpg is gpg2, which Debian does not have.
    runner.run([plan.tools["rpmsign"], "--addsign", "--define", f"__gpg {plan.tools['gpg']}",
                "--define", f"_gpg_name {plan.key}", *signed],
               f'rpmsign could not sign the .rpms with the key "{plan.key}"')
    # Checked against the key alone, in an rpm database of its own.
    database = staging / "rpmdb"
    runner.run([plan.tools["rpmkeys"], "--dbpath", database, "--import", key], "rpmkeys could not take the release key")
    for package in signed:
        checked = runner.run([plan.tools["rpmkeys"], "--dbpath", database, "--checksig", package],
                             f"the signed {package.name} does not pass rpmkeys --checksig")
        if not checked.endswith(": digests signatures OK\n"):
            raise ReleaseError(f"the signed {package.name} does not pass rpmkeys --checksig: {checked}")
    runner.run([plan.tools["createrepo_c"], "--quiet", "--no-database", "--revision", str(plan.epoch),
                "--set-timestamp-to-revision", folder], "createrepo_c could not write the dnf repository's metadata")
    signer.sign(folder / "repodata/repomd.xml", folder / "repodata/repomd.xml.asc")
    (folder / "size-report.repo").write_text(
        f"[size-report]\nname=size-report\nbaseurl={plan.homepage}/rpm/\nenabled=1\ngpgcheck=1\n"
        f"repo_gpgcheck=1\ngpgkey={plan.homepage}/rpm/RPM-GPG-KEY-size-report\n")
    say(f"the dnf repository holds {' '.join(build.target.preset for build, _ in rpms)}")
