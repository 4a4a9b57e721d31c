"""The checksums and signatures: SHA256SUMS of every file of the set,
checked by sha256sum -c as users check it; with a key, detached signatures
made by gpg and each read back by gpgv against the key alone."""
import base64
import json

from tools import ReleaseError

IN_TOTO = "application/vnd.in-toto+json"


def pre_authentication(payload_type, body):
    """DSSE's pre-authentication encoding, what its signature signs."""
    return b"DSSEv1 %d %s %d %s" % (len(payload_type), payload_type.encode(), len(body), body)


def write_checksums(release_set, runner, tools):
    sums = "".join(f"{release_set[name].sha256}  {name}\n" for name in release_set.names())
    release_set.write_text("SHA256SUMS", sums)
    runner.run([tools["sha256sum"], "--check", "--strict", "--quiet", "SHA256SUMS"],
               "the staged set does not pass sha256sum -c", cwd=release_set.folder)


class Signer:
    """Signs with the release key, every signature checked with gpgv as apt
    checks it, against the exported key alone: its primary key and the
    subkey that signs, and no other key gpg would match by the same id."""

    def __init__(self, runner, tools, key, subkey, keyring):
        self.runner, self.tools, self.key, self.keyring = runner, tools, key, keyring
        self.exported = [f"{key}!"] + ([f"{subkey}!"] if subkey != key else [])
        self.export(keyring)

    def export(self, path, armour=False):
        self.runner.run([self.tools["gpg"], "--batch", *(["--armor"] if armour else []), "--export", "--output",
                         path, *self.exported], "gpg could not export the key")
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
        encoded.write_bytes(pre_authentication(IN_TOTO, body))
        self.runner.run([self.tools["gpg"], "--batch", "--yes", "--local-user", self.key, "--detach-sign", "--output",
                         f"{encoded}.sig", encoded], "gpg could not sign the provenance", timeout=120)
        self.runner.run([self.tools["gpgv"], "--keyring", self.keyring, f"{encoded}.sig", encoded],
                        "gpgv does not verify the provenance's signature")
        signature = base64.b64encode((work / "statement.pae.sig").read_bytes()).decode()
        envelope.write_text(json.dumps({"payloadType": IN_TOTO, "payload": base64.b64encode(body).decode(),
                                        "signatures": [{"keyid": self.key, "sig": signature}]}) + "\n")

    def sign(self, path, signature, clearsign=False):
        mode = "--clearsign" if clearsign else "--detach-sign"
        checked = [signature] if clearsign else [signature, path]
        try:
            self.runner.run([self.tools["gpg"], "--batch", "--yes", "--local-user", self.key, "--armor", mode,
                             "--output", signature, path], "gpg failed", timeout=120)
            self.runner.run([self.tools["gpgv"], "--keyring", self.keyring, *checked], "gpgv failed")
        except ReleaseError as error:
            raise ReleaseError(f'gpg could not sign {path.name} with the key "{self.key}", or gpgv not verify it: '
                               f"{error}") from None
