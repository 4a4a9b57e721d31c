"""The checksums and signatures: SHA256SUMS of every file of the set,
checked by sha256sum -c as users check it; with a key, detached signatures
made by gpg and each read back by gpgv against the key alone."""
from tools import ReleaseError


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
