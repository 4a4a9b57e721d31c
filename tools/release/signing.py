"""Every signature of the release, made with the release key alone and
read back as its users read it: gpgv, against the exported key alone, for
the set's detached signatures, the provenance's DSSE envelope and the apt
repository's Release; rpmkeys --checksig for each .rpm of the dnf
repository. Those .rpms are signed before the repository's metadata lists
them (a signature is in the package, so in its checksum); every other
signature once the repositories are staged. The key itself is checked
first, before anything is touched."""
import base64
import json
import os
import shutil
import tempfile
import time
from pathlib import Path

from tools import ReleaseError, copy_file, say, write_file

IN_TOTO = "application/vnd.in-toto+json"
# The public key the set's signatures are checked against, beside them.
KEY_FILE = "size-report-signing-key.gpg"


def pre_authentication(payload_type, body):
    """DSSE's pre-authentication encoding, what its signature signs."""
    return b"DSSEv1 %d %s %d %s" % (len(payload_type), payload_type.encode(), len(body), body)


class Agent:
    """gpg's agent for the releaser's GNUPGHOME, which gpg starts where none
    runs: the release stops the one it started, which would otherwise
    outlive it with the release's removed scratch for its TMPDIR, and
    leaves alone one that ran before."""

    def __init__(self, runner):
        self.runner = runner
        self.connect, self.gpgconf = shutil.which("gpg-connect-agent"), shutil.which("gpgconf")
        self.ran_before = self.running()

    def running(self):
        if not self.connect:
            return False
        answer = self.runner.run([self.connect, "--no-autostart", "GETINFO pid", "/bye"],
                                 "gpg-connect-agent failed", ok=range(256))
        return any(line.startswith("D ") for line in answer.splitlines())

    def stop(self):
        if self.gpgconf and not self.ran_before and self.running():
            self.runner.run([self.gpgconf, "--kill", "gpg-agent"], "gpgconf could not stop the gpg-agent it started")


def check_key(runner, tools, key, source_dir):
    """The one secret key `key` names, as (primary fingerprint, the
    fingerprint of the (sub)key that signs): any value but an empty one,
    matching exactly one secret key, which must sign now. The signing key is
    the one gpg takes for `key`: the (sub)key given with a '!', else the
    primary's newest signing subkey; every signature is made with it."""
    listing = runner.run([tools["gpg"], "--batch", "--with-colons", "--list-secret-keys", "--", key],
                         f'gpg cannot sign with the key "{key}"', ok=(0, 2))
    keys = [record.split("\n") for record in ("\n" + listing).split("\nsec:")[1:]]
    if len(keys) > 1:
        matches = "; ".join(f"{next(line.split(':')[9] for line in lines if line.startswith('fpr:'))} "
                            f"{next((line.split(':')[9] for line in lines if line.startswith('uid:')), '')}"
                            for lines in keys)
        raise ReleaseError(f'the key "{key}" names {len(keys)} secret keys ({matches}): give the fingerprint of '
                           "the one to sign with")
    with tempfile.TemporaryDirectory(prefix="size-report-key-") as scratch:
        signature = Path(scratch) / "probe.sig"
        runner.run([tools["gpg"], "--batch", "--local-user", key, "--detach-sign", "--output", signature,
                    source_dir / "LICENSE"], f'gpg cannot sign with the key "{key}"', timeout=120)
        status = runner.run([tools["gpg"], "--batch", "--status-fd", "1", "--verify", signature, source_dir / "LICENSE"],
                            f'gpg cannot verify a signature of the key "{key}"', timeout=120)
    fields = next(line.split() for line in status.splitlines() if line.startswith("[GNUPG:] VALIDSIG "))
    primary, signing = fields[11], fields[2]
    say(f"signing with {signing}" + ("" if signing == primary else f", a subkey of {primary}"))
    warn_of_expiry(listing, primary, signing)
    return primary, signing


# How long before its key expires a release warns: users' apt refuses a
# repository signed by an expired key (EXPKEYSIG).
EXPIRY_WARNING_DAYS = 30


def warn_of_expiry(listing, primary, signing):
    """Says when the primary or the signing subkey, as gpg's `listing`
    (--with-colons) has them, expires within EXPIRY_WARNING_DAYS; gpg itself
    refuses to sign with one that has."""
    expiries, expiry = {}, ""
    for line in listing.splitlines():
        record = line.split(":")
        if record[0] in ("sec", "ssb"):
            expiry = record[6]
        elif record[0] == "fpr":
            expiries[record[9]] = expiry
    soonest = min((int(expiries[name]) for name in {primary, signing} if expiries.get(name, "").isdigit()),
                  default=None)
    if soonest is not None and soonest - time.time() < EXPIRY_WARNING_DAYS * 86400:
        date = time.strftime("%Y-%m-%d", time.gmtime(soonest))
        say(f"warning: the signing key expires on {date}, after which users' apt and dnf refuse what it signed: "
            f"extend it (gpg --quick-set-expire {primary} <when>, and for its subkey), then release again, so "
            "that the served keys carry the new date")


def key_records(runner, tools, primary, *options):
    """gpg's records (--with-colons) of the key `primary`, each a list of
    fields, as `options` (--list-keys, --list-sigs) lists them."""
    listing = runner.run([tools["gpg"], "--batch", "--with-colons", *options, "--", primary],
                         f"gpg cannot list the key {primary}")
    return [line.split(":") for line in listing.splitlines()]


def valid_signing_subkeys(runner, tools, primary):
    """The fingerprints of the primary's signing subkeys that have neither
    expired nor been revoked: users must hold each before it signs."""
    keys, current = [], None
    for record in key_records(runner, tools, primary, "--list-keys"):
        if record[0] in ("pub", "sub"):
            current = record[0] == "sub" and record[1] not in ("e", "r", "i") and "s" in record[11]
        elif record[0] == "fpr" and current:
            keys.append(record[9])
            current = None
    return keys


class Signer:
    """Signs with the (sub)key the key check found, named with a '!' so
    that gpg takes no other (a newer subkey, say), every signature checked
    with gpgv as apt checks it, against the exported key alone: its primary
    key and every valid signing subkey (so that users hold a new subkey
    before it signs), and no other key gpg would match by the same id."""

    def __init__(self, runner, tools, key, subkey, keyring):
        self.runner, self.tools, self.key, self.keyring = runner, tools, key, keyring
        self.signing = f"{subkey}!"
        subkeys = {*valid_signing_subkeys(runner, tools, key), subkey} - {key}
        self.exported = [f"{key}!"] + [f"{each}!" for each in sorted(subkeys)]
        self.export(keyring)

    @classmethod
    def of(cls, plan, runner, made):
        return cls(runner, plan.tools, plan.key, plan.signing_subkey, made.work / "key.gpg")

    def export(self, path, armour=False):
        self.runner.run([self.tools["gpg"], "--batch", "--yes", *(["--armor"] if armour else []), "--export",
                         "--output", path, *self.exported], "gpg could not export the key")
        shown = self.runner.run([self.tools["gpg"], "--batch", "--with-colons", "--show-keys", path],
                                "gpg cannot read the exported key")
        keys = [line.split(":")[9] for line in shown.splitlines() if line.startswith("fpr:")]
        if sorted(keys) != sorted(name.rstrip("!") for name in self.exported):
            raise ReleaseError(f"the exported {path.name} holds the keys {keys}, not the release key alone")

    def envelope(self, statement, envelope, work):
        """The statement as a DSSE envelope, one line, signed by the key
        over DSSE's encoding, as in-toto's tools read it."""
        body = statement.read_bytes()
        encoded = work / "statement.pae"
        write_file(encoded, pre_authentication(IN_TOTO, body))
        self.runner.run([self.tools["gpg"], "--batch", "--yes", "--local-user", self.signing, "--detach-sign", "--output",
                         f"{encoded}.sig", encoded], "gpg could not sign the provenance", timeout=120)
        self.runner.run([self.tools["gpgv"], "--keyring", self.keyring, f"{encoded}.sig", encoded],
                        "gpgv does not verify the provenance's signature")
        signature = base64.b64encode((work / "statement.pae.sig").read_bytes()).decode()
        write_file(envelope, json.dumps({"payloadType": IN_TOTO, "payload": base64.b64encode(body).decode(),
                                        "signatures": [{"keyid": self.key, "sig": signature}]}) + "\n")

    def sign(self, path, signature, clearsign=False):
        mode = "--clearsign" if clearsign else "--detach-sign"
        checked = [signature] if clearsign else [signature, path]
        try:
            self.runner.run([self.tools["gpg"], "--batch", "--yes", "--local-user", self.signing, "--armor", mode,
                             "--output", signature, path], "gpg failed", timeout=120)
            self.runner.run([self.tools["gpgv"], "--keyring", self.keyring, *checked], "gpgv failed")
        except ReleaseError as error:
            raise ReleaseError(f'gpg could not sign {path.name} with the key "{self.key}", or gpgv not verify it: '
                               f"{error}") from None

    def sign_rpms(self, rpms, work):
        """Each .rpm signed in place by rpmsign, then checked by rpmkeys
        against the key alone, in an rpm database of its own."""
        # rpm's own default for gpg is gpg2, which Debian does not have; its
        # database, the releaser's home on Debian, is the release's own.
        database = work / "rpmdb"
        self.runner.run([self.tools["rpmsign"], "--dbpath", database, "--addsign",
                         "--define", f"__gpg {self.tools['gpg']}", "--define", f"_gpg_name {self.signing}", *rpms],
                        f'rpmsign could not sign the .rpms with the key "{self.key}"')
        key = work / "RPM-GPG-KEY"
        self.export(key, armour=True)
        self.runner.run([self.tools["rpmkeys"], "--dbpath", database, "--import", key],
                        "rpmkeys could not take the release key")
        for package in rpms:
            # Its answer read in English, whatever the locale.
            checked = self.runner.run(["env", "LC_ALL=C.UTF-8", self.tools["rpmkeys"], "--dbpath", database,
                                       "--checksig", package],
                                      f"the signed {package.name} does not pass rpmkeys --checksig")
            if not checked.endswith(": digests signatures OK\n"):
                raise ReleaseError(f"the signed {package.name} does not pass rpmkeys --checksig: {checked}")


def check_served_key(plan, runner, made):
    """A release signs with the key that signed the served repositories:
    users' apt and dnf hold the keys they installed, and refuse one they do
    not. Another is refused before anything is built, naming both, unless
    the publisher says it is a rotation (--new-key)."""
    if not plan.signed or not made.served:
        return
    release, keyring = made.served / "apt/dists/stable/InRelease", made.served / "apt/size-report-archive-keyring.gpg"
    if not release.exists() or not keyring.exists():
        return
    status = runner.run([plan.tools["gpgv"], "--status-fd", "1", "--keyring", keyring, release],
                        "gpgv cannot read the served repository's signature", ok=range(256))
    served = next((line.split()[2] for line in status.splitlines() if line.startswith("[GNUPG:] VALIDSIG ")),
                  "a key the served keyring does not hold")
    if served == plan.signing_subkey:
        return
    if not plan.new_key:
        raise ReleaseError(f"the served repositories are signed with {served}; this release would sign with "
                           f"{plan.signing_subkey}, which users may not hold yet: publish it first (a release signed "
                           "with the served key carries every valid signing subkey), then release with --new-key")
    say(f"a new signing key, as --new-key says: {plan.signing_subkey}, where the served repositories are signed "
        f"with {served}")


# The keyring package, as Debian's own archive ships its keys: users' apt
# takes a new key with it before that key signs.
KEYRING_PACKAGE = "size-report-archive-keyring"


def make_keyring_package(plan, runner, made):
    """The keyring, as apt's signed-by takes it, as a .deb of its own,
    versioned and dated by the key's newest self-signature (a new subkey or
    a new expiry raises both), so that the same keys give the same bytes."""
    if not plan.signed:
        return
    signer = Signer.of(plan, runner, made)
    primary = plan.key[-16:]
    newest = max(int(record[5]) for record in key_records(runner, plan.tools, plan.key, "--list-sigs")
                 if record[0] == "sig" and record[4] == primary)
    version = time.strftime("%Y.%m.%d.%H%M%S", time.gmtime(newest))
    root = made.work / KEYRING_PACKAGE
    keyrings, docs = root / "usr/share/keyrings", root / f"usr/share/doc/{KEYRING_PACKAGE}"
    for folder in (root / "DEBIAN", keyrings, docs):
        folder.mkdir(parents=True)
    copy_file(signer.keyring, keyrings / f"{KEYRING_PACKAGE}.gpg")
    write_file(docs / "copyright", "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
               f"Upstream-Name: size-report\nSource: {plan.homepage}\n\nFiles: *\nCopyright: the size-report "
               "developers\nLicense: public-domain\n The public keys the size-report repositories are signed with.\n")
    write_file(root / "DEBIAN/control",
               f"Package: {KEYRING_PACKAGE}\nVersion: {version}\nArchitecture: all\nMulti-Arch: foreign\n"
               f"Maintainer: {plan.debian_contact}\nSection: misc\nPriority: optional\nHomepage: {plan.homepage}/\n"
               "Description: OpenPGP keys of the size-report apt repository\n"
               " The keys that sign the size-report apt repository, as its signed-by option\n"
               " takes them, kept up to date by apt itself.\n")
    for path in [root, *root.rglob("*")]:
        path.chmod(0o755 if path.is_dir() else 0o644)
        os.utime(path, (newest, newest))
    made.keyring_package = made.work / f"{KEYRING_PACKAGE}_{version}_all.deb"
    runner.run(["env", f"SOURCE_DATE_EPOCH={newest}", plan.tools["dpkg-deb"], "--root-owner-group", "-Zxz", "--build",
                root, made.keyring_package], "dpkg-deb could not make the keyring package")


def sign_rpms(plan, runner, made):
    """The dnf repository's .rpms (copies of the set's, which stay unsigned
    and so the same from any builder)."""
    rpms = sorted((made.folder / "rpm").glob("*.rpm"))
    if plan.signed and rpms:
        Signer.of(plan, runner, made).sign_rpms(rpms, made.work)


def sign(plan, runner, made):
    """The set's SHA256SUMS and source package, the provenance as a DSSE
    envelope, the apt repository's Release (InRelease, Release.gpg) and the
    dnf repository's metadata (repomd.xml.asc), each read back; and the key
    beside them: in the set (KEY_FILE), as apt's signed-by and as dnf's
    gpgkey take it."""
    if not plan.signed:
        return
    signer = Signer.of(plan, runner, made)
    folder = made.set.folder
    for name in ("SHA256SUMS", f"{plan.dist_name}.tar.gz"):
        signer.sign(folder / name, folder / f"{name}.asc")
    copy_file(signer.keyring, folder / KEY_FILE)
    signer.envelope(folder / f"{plan.dist_name}.intoto.json", folder / f"{plan.dist_name}.intoto.jsonl", made.work)
    release = made.folder / "apt/dists/stable/Release"
    if release.exists():
        signer.sign(release, release.with_name("InRelease"), clearsign=True)
        signer.sign(release, release.with_name("Release.gpg"))
        copy_file(signer.keyring, made.folder / "apt/size-report-archive-keyring.gpg")
    metadata = made.folder / "rpm/repodata/repomd.xml"
    if metadata.exists():
        signer.sign(metadata, metadata.with_name("repomd.xml.asc"))
        signer.export(made.folder / "rpm/RPM-GPG-KEY-size-report", armour=True)
