"""The release key as publishers hold it, and every signature made with
the (sub)key its check found, each read back against the keys the
release serves."""
import base64
import json
import os
import shutil
import subprocess
import tempfile
import time
from types import SimpleNamespace

import pytest

import signing
from artifacts import Made, ReleaseSet
from gnupg_home import end_agents
from release import SOURCE_DIR
from signing import Signer
from tools import ReleaseError, Runner


def gpg(*args, at=None):
    """gpg in the test's GNUPGHOME, its clock at `at` where given; its
    output."""
    clock = ["--faked-system-time", f"{at}!"] if at else []
    return subprocess.run(["gpg", "--batch", "--passphrase", "", *clock, *args], capture_output=True, text=True,
                          check=True).stdout


def fingerprints(user):
    """The primary's fingerprint, then each subkey's, oldest first."""
    listing = gpg("--with-colons", "--list-keys", user)
    return [line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr:")]


def key_of(shape):
    """A key of `shape`, as publishers hold them; (the --key to give, the
    (sub)key that must sign), by their place in fingerprints()."""
    now = int(time.time())
    user = f"{shape} <release@example.org>"
    if shape == "signing primary":
        gpg("--quick-gen-key", user, "ed25519", "sign", "never")
        return fingerprints(user), 0, 0
    gpg("--quick-gen-key", user, "ed25519", "cert", "never", at=now - 300)
    primary = fingerprints(user)[0]
    gpg("--quick-add-key", primary, "ed25519", "sign", "never", at=now - 200)
    if shape == "one signing subkey":
        return fingerprints(user), 0, 1
    gpg("--quick-add-key", primary, "ed25519", "sign", "never", at=now - 100)
    named = {"two, the primary named": (0, 2), "two, the older named with !": (1, 1),
             "two, the newer named with !": (2, 2)}[shape]
    return (fingerprints(user), *named)


@pytest.mark.parametrize("shape", ["signing primary", "one signing subkey", "two, the primary named",
                                   "two, the older named with !", "two, the newer named with !"])
def test_every_signature_is_made_with_the_subkey_the_check_found(gnupg, tmp_path, capsys, shape):
    keys, named, signs = key_of(shape)
    given = keys[named] + ("!" if named else "")
    tools = {name: shutil.which(name) for name in ("gpg", "gpgv")}
    primary, subkey = signing.check_key(Runner(), tools, given, SOURCE_DIR)
    assert (primary, subkey) == (keys[0], keys[signs])
    assert f"signing with {keys[signs]}" in capsys.readouterr().out
    signer = Signer(Runner(), tools, primary, subkey, tmp_path / "keyring.gpg")
    (tmp_path / "SHA256SUMS").write_text("sums\n")
    # Read back against the keyring the release serves, as Signer does.
    signer.sign(tmp_path / "SHA256SUMS", tmp_path / "SHA256SUMS.asc")
    status = subprocess.run(["gpgv", "--status-fd", "1", "--keyring", tmp_path / "keyring.gpg",
                             tmp_path / "SHA256SUMS.asc", tmp_path / "SHA256SUMS"], capture_output=True, text=True)
    assert f"[GNUPG:] VALIDSIG {keys[signs]} " in status.stdout, status.stdout


def test_the_key_must_name_one_secret_key(make_key):
    first, second = make_key("one <one@example.org>"), make_key("two <two@example.org>")
    tools = {"gpg": shutil.which("gpg")}
    with pytest.raises(ReleaseError, match=f"names 2 secret keys .*{first}.*{second}"):
        signing.check_key(Runner(), tools, "example.org", SOURCE_DIR)
    assert signing.check_key(Runner(), tools, "two@example.org", SOURCE_DIR) == (second, second)


def test_the_exported_keyring_holds_the_signing_key_alone(make_key, tmp_path):
    # Another key of the same user id, public only, as an imported one is.
    other = tempfile.mkdtemp(prefix="size-report-gnupg.", dir="/tmp")
    env = {**os.environ, "GNUPGHOME": other}
    subprocess.run(["gpg", "--batch", "--passphrase", "", "--quick-gen-key", "release <release@example.org>",
                    "ed25519", "sign", "never"], env=env, capture_output=True, check=True)
    public = subprocess.run(["gpg", "--export", "release@example.org"], env=env, capture_output=True).stdout
    end_agents(other)
    shutil.rmtree(other)
    key = make_key("release <release@example.org>")
    subprocess.run(["gpg", "--batch", "--import"], input=public, capture_output=True, check=True)
    tools = {"gpg": shutil.which("gpg"), "gpgv": shutil.which("gpgv")}
    primary, subkey = signing.check_key(Runner(), tools, "release@example.org", SOURCE_DIR)
    assert primary == key
    Signer(Runner(), tools, primary, subkey, tmp_path / "keyring.gpg")
    shown = subprocess.run(["gpg", "--with-colons", "--show-keys", tmp_path / "keyring.gpg"], capture_output=True,
                           text=True).stdout
    assert [line.split(":")[9] for line in shown.splitlines() if line.startswith("fpr:")] == [key]


def test_the_signing_step_signs_the_set_and_the_staged_repositories_each_read_back(make_key, tmp_path):
    """Over a staged release of a few files, with the key exported once
    already in its scratch (as the .rpms' signing leaves it)."""
    tools = {name: shutil.which(name) for name in ("gpg", "gpgv")}
    key, subkey = signing.check_key(Runner(), tools, make_key("release <release@example.org>"), SOURCE_DIR)
    folder, work = tmp_path / "release", tmp_path / "work"
    work.mkdir()
    made = Made(set=ReleaseSet(folder / "size-report-1.0.0"), folder=folder, work=work)
    for name in ("SHA256SUMS", "size-report-1.0.0.tar.gz", "size-report-1.0.0.intoto.json"):
        made.set.write_text(name, f"{name}\n", "source")
    for path in ("apt/dists/stable/Release", "rpm/repodata/repomd.xml"):
        (folder / path).parent.mkdir(parents=True)
        (folder / path).write_text(f"{path}\n")
    plan = SimpleNamespace(signed=True, tools=tools, key=key, signing_subkey=subkey, dist_name="size-report-1.0.0")
    Signer.of(plan, Runner(), made)
    signing.sign(plan, Runner(), made)
    # The set's signatures against the key the set holds, the repositories'
    # against apt's keyring.
    in_set, apt = "size-report-1.0.0/size-report-signing-key.gpg", "apt/size-report-archive-keyring.gpg"
    for keyring, signature, signed in (
            (in_set, "size-report-1.0.0/SHA256SUMS.asc", "size-report-1.0.0/SHA256SUMS"),
            (in_set, "size-report-1.0.0/size-report-1.0.0.tar.gz.asc", "size-report-1.0.0/size-report-1.0.0.tar.gz"),
            (apt, "apt/dists/stable/Release.gpg", "apt/dists/stable/Release"),
            (apt, "apt/dists/stable/InRelease", None),
            (apt, "rpm/repodata/repomd.xml.asc", "rpm/repodata/repomd.xml")):
        checked = subprocess.run(["gpgv", "--keyring", folder / keyring, folder / signature,
                                  *([folder / signed] if signed else [])], capture_output=True, text=True)
        assert checked.returncode == 0, (signature, checked.stderr)
    envelope = json.loads((folder / "size-report-1.0.0/size-report-1.0.0.intoto.jsonl").read_text())
    assert base64.b64decode(envelope["payload"]) == b"size-report-1.0.0.intoto.json\n"
    assert (folder / "rpm/RPM-GPG-KEY-size-report").read_text().startswith("-----BEGIN PGP PUBLIC KEY BLOCK-----")


@pytest.mark.parametrize("expires, warned", [("10d", True), ("1y", False), ("never", False)])
def test_a_key_that_expires_within_30_days_is_used_with_a_warning_naming_the_date(gnupg, capsys, expires, warned):
    gpg("--quick-gen-key", "expiring <expiring@example.org>", "ed25519", "cert", "never")
    [primary] = fingerprints("expiring")
    gpg("--quick-add-key", primary, "ed25519", "sign", expires)
    tools = {name: shutil.which(name) for name in ("gpg", "gpgv")}
    signing.check_key(Runner(), tools, primary, SOURCE_DIR)
    said = " ".join(capsys.readouterr().out.split())
    # The subkey's expiry as gpg lists it, not a date counted here.
    [expiry] = [line.split(":")[6] for line in gpg("--with-colons", "--list-keys", primary).splitlines()
                if line.startswith("sub:")]
    soon = time.strftime("%Y-%m-%d", time.gmtime(int(expiry or 0)))
    assert (f"warning: the signing key expires on {soon}" in said) == warned, said
    assert ("gpg --quick-set-expire" in said and "release again" in said) == warned, said


def test_the_served_keys_hold_every_valid_signing_subkey_and_no_other(gnupg, tmp_path):
    """So that users hold a new subkey before it signs."""
    now = int(time.time())
    user = "rotating <rotating@example.org>"
    gpg("--quick-gen-key", user, "ed25519", "cert", "never", at=now - 5 * 86400)
    [primary] = fingerprints(user)
    gpg("--quick-add-key", primary, "ed25519", "sign", "1d", at=now - 4 * 86400)     # expired since
    gpg("--quick-add-key", primary, "cv25519", "encr", "never", at=now - 3 * 86400)  # signs nothing
    gpg("--quick-add-key", primary, "ed25519", "sign", "never", at=now - 2 * 86400)
    gpg("--quick-add-key", primary, "ed25519", "sign", "never", at=now - 86400)
    _, expired, _, older, newer = fingerprints(user)
    tools = {name: shutil.which(name) for name in ("gpg", "gpgv")}
    Signer(Runner(), tools, primary, older, tmp_path / "keyring.gpg")
    assert sorted(fingerprints_in(tmp_path / "keyring.gpg")) == sorted([primary, older, newer])


def fingerprints_in(keyring):
    shown = gpg("--with-colons", "--show-keys", keyring)
    return [line.split(":")[9] for line in shown.splitlines() if line.startswith("fpr:")]


def rotating_key(tmp_path):
    """A cert-only primary with an older and a newer signing subkey, and a
    served apt repository whose Release the older signs; the fingerprints
    and the served folder."""
    now = int(time.time())
    user = "served <served@example.org>"
    gpg("--quick-gen-key", user, "ed25519", "cert", "never", at=now - 300)
    [primary] = fingerprints(user)
    gpg("--quick-add-key", primary, "ed25519", "sign", "never", at=now - 200)
    gpg("--quick-add-key", primary, "ed25519", "sign", "never", at=now - 100)
    _, older, newer = fingerprints(user)
    served = tmp_path / "served"
    (served / "apt/dists/stable").mkdir(parents=True)
    (served / "apt/dists/stable/Release").write_text("Suite: stable\n")
    gpg("--yes", "--local-user", f"{older}!", "--clearsign", "--output", served / "apt/dists/stable/InRelease",
        served / "apt/dists/stable/Release")
    gpg("--yes", "--output", served / "apt/size-report-archive-keyring.gpg", "--export", primary)
    return primary, older, newer, served


@pytest.mark.parametrize("signs_with, new_key, said", [
    ("older", False, None),
    ("newer", False, "the served repositories are signed with {older}; this release would sign with {newer}, "
                     "which users may not hold yet: publish it first"),
    ("newer", True, "a new signing key, as --new-key says: {newer}, where the served repositories are signed with "
                    "{older}"),
], ids=["same-key", "another-key", "a-rotation"])
def test_a_release_signing_with_another_key_than_the_served_one_is_refused_unless_a_rotation(
        gnupg, tmp_path, capsys, signs_with, new_key, said):
    primary, older, newer, served = rotating_key(tmp_path)
    plan = SimpleNamespace(signed=True, tools={"gpgv": shutil.which("gpgv")}, new_key=new_key,
                           signing_subkey={"older": older, "newer": newer}[signs_with])
    check = (lambda: signing.check_served_key(plan, Runner(), SimpleNamespace(served=served)))
    if said and not new_key:
        with pytest.raises(ReleaseError, match=said.format(older=older, newer=newer)):
            check()
        return
    check()
    output = " ".join(capsys.readouterr().out.split())
    assert (said.format(older=older, newer=newer) in output) if said else output == ""


def keyring_package(plan, work):
    work.mkdir()
    made = SimpleNamespace(work=work, keyring_package=None)
    signing.make_keyring_package(plan, Runner(), made)
    return made.keyring_package


def test_the_keyring_package_holds_the_served_keys_and_a_new_subkey_raises_its_version(gnupg, tmp_path):
    tools = {name: shutil.which(name) for name in ("gpg", "gpgv", "dpkg-deb", "dpkg")}
    if None in tools.values():
        pytest.skip("no dpkg-deb here (on Debian: apt-get install dpkg)")
    primary, older, newer, _ = rotating_key(tmp_path)
    plan = SimpleNamespace(signed=True, tools=tools, key=primary, signing_subkey=older, homepage="https://example.org",
                           debian_contact="A <a@example.org>")
    first, again = keyring_package(plan, tmp_path / "first"), keyring_package(plan, tmp_path / "again")
    # The same keys, the same bytes, whenever made.
    assert first.read_bytes() == again.read_bytes()
    assert first.name.startswith("size-report-archive-keyring_") and first.name.endswith("_all.deb")
    subprocess.run(["dpkg-deb", "--extract", first, tmp_path / "unpacked"], check=True)
    held = tmp_path / "unpacked/usr/share/keyrings/size-report-archive-keyring.gpg"
    assert sorted(fingerprints_in(held)) == sorted([primary, older, newer])
    # A subkey added later: a version apt takes as an upgrade.
    gpg("--quick-add-key", primary, "ed25519", "sign", "never")
    later = keyring_package(plan, tmp_path / "later")
    versions = [subprocess.run(["dpkg-deb", "--field", package, "Version"], capture_output=True, text=True,
                               check=True).stdout.strip() for package in (first, later)]
    assert subprocess.run(["dpkg", "--compare-versions", versions[1], "gt", versions[0]]).returncode == 0, versions
