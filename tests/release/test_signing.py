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
    subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=env)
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
