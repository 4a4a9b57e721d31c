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
    checks it, against the exported key alone."""

    def __init__(self, runner, tools, key, keyring):
        self.runner, self.tools, self.key, self.keyring = runner, tools, key, keyring
        runner.run([tools["gpg"], "--batch", "--export", "--output", keyring, key], "gpg could not export the key")

    def sign(self, path, signature, clearsign=False):
        mode = "--clearsign" if clearsign else "--detach-sign"
        checked = [signature] if clearsign else [signature, path]
        try:
            self.runner.run([self.tools["gpg"], "--batch", "--yes", "--local-user", self.key, "--armor", mode,
                             "--output", signature, path], "gpg failed")
            self.runner.run([self.tools["gpgv"], "--keyring", self.keyring, *checked], "gpgv failed")
        except ReleaseError as error:
            raise ReleaseError(f'gpg could not sign {path.name} with the key "{self.key}", or gpgv not verify it: '
                               f"{error}") from None

    def export_armoured(self, path):
        self.runner.run([self.tools["gpg"], "--batch", "--armor", "--export", "--output", path, self.key],
                        "gpg could not export the key")
