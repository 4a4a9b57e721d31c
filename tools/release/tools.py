"""What every step of the release shares: its one error, the one way it runs
a tool, and how it finds the tools it needs before anything is built."""
import ctypes
import errno
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
from dataclasses import dataclass
from email.parser import HeaderParser
from pathlib import Path

# prctl's option that asks for a signal when the parent process dies.
PR_SET_PDEATHSIG = 1


class ReleaseError(Exception):
    """A reason there is no release, said to the user as it is."""


def say(text):
    print(f"release: {text}", flush=True)


@dataclass(frozen=True)
class Need:
    """A program a step runs, and the Debian packages that bring it."""
    program: str
    packages: str


def find_all(needs):
    """The path of every program `needs` names, or one error naming all
    that are missing, each with its packages."""
    found, missing = {}, []
    for need in needs:
        path = shutil.which(need.program)
        if path:
            found[need.program] = path
        elif need not in missing:
            missing.append(need)
    if missing:
        names = ", ".join(need.program for need in missing)
        packages = " ".join(dict.fromkeys(" ".join(need.packages for need in missing).split()))
        raise ReleaseError(f"no {names} here, which the release needs (on Debian: apt-get install {packages})")
    return found


class Stopped(BaseException):
    """The release was told to stop (SIGINT, SIGTERM, SIGHUP)."""


STOPS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def stop_on_signals():
    """A stop ends the tool running too, and leaves through the cleanup; one
    the user ignores (nohup's SIGHUP) stays ignored, for the tools too."""
    def stop(number, _):
        raise Stopped(f"stopped by {signal.Signals(number).name}")
    for number in STOPS:
        if signal.getsignal(number) is not signal.SIG_IGN:
            signal.signal(number, stop)


class Runner:
    """Runs tools, each in a process group of its own (so that a stop or a
    timeout ends all it started), its status checked, an apt tool's `E:`
    line taken for the failure it is though it exits 0; once the release
    has a folder for logs, every tool's output is kept there too."""

    def __init__(self, env=None):
        self.env = env
        self.logs = None
        self.count = 0

    def run(self, args, what, cwd=None, stdout=None, input=None, ok=(0,), timeout=600):
        """Runs `args`; returns its standard output as text (or writes it
        to the file `stdout`), raising ReleaseError with `what` and the
        tool's messages where it fails or takes more than `timeout`
        seconds."""
        args = [str(arg) for arg in args]
        out = open(stdout, "wb") if stdout else subprocess.PIPE
        # A stop is held off while the tool starts, until its process group
        # is known and can be ended; the tool itself starts with them let in.
        mask = signal.pthread_sigmask(signal.SIG_BLOCK, STOPS)
        try:
            process = subprocess.Popen(args, cwd=cwd, env=self.env, stdout=out, stderr=subprocess.PIPE,
                                       stdin=subprocess.PIPE if input is not None else subprocess.DEVNULL,
                                       start_new_session=True, preexec_fn=_start_the_tool)
        except BaseException as error:
            signal.pthread_sigmask(signal.SIG_SETMASK, mask)
            if isinstance(error, OSError):
                raise ReleaseError(f"{what}: {args[0]} could not be run ({error.strerror})") from error
            raise
        finally:
            if stdout:
                out.close()
        try:
            signal.pthread_sigmask(signal.SIG_SETMASK, mask)
            output, errors = process.communicate(input.encode() if input is not None else None, timeout=timeout)
        except subprocess.TimeoutExpired:
            _end(process)
            raise ReleaseError(f"{what}: {Path(args[0]).name} did not finish in {timeout} s") from None
        except BaseException:
            _end(process)
            raise
        output = (output or b"").decode(errors="replace")
        errors = errors.decode(errors="replace")
        if self.logs:
            self.count += 1
            log = self.logs / f"{self.count:03}-{Path(args[0]).name}.log"
            write_file(log, " ".join(args) + "\n" + output + errors)
        if process.returncode not in ok or re.search(r"(?m)^E: ", errors):
            raise ReleaseError(f"{what}:\n{output}{errors}".rstrip())
        self.status = process.returncode
        return output

    def succeeds(self, args, what):
        """Whether `args` exits 0 (rather than 1, its other answer)."""
        self.run(args, what, ok=(0, 1))
        return self.status == 0


def _start_the_tool():
    """In a tool, before it starts: the stops let in again (a mask outlives
    exec, and a tool that kept it would ignore them); and a release killed
    outright (SIGKILL, which it cannot pass on) kills the tool too, rather
    than leave it building in a folder the next release takes (Linux's
    parent-death signal; elsewhere, nothing)."""
    signal.pthread_sigmask(signal.SIG_UNBLOCK, STOPS)
    parent = os.getppid()
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except (AttributeError, OSError):
        return
    if os.getppid() != parent:
        os._exit(1)


def _end(process):
    """Ends `process` and all it started."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def write_file(path, data):
    """`data`, text (UTF-8) or bytes, written to `path` and flushed to disk;
    a failure names `path`, which Python's own error does not where a full
    disk fails the closing write."""
    try:
        with open(path, "wb") as file:
            file.write(data if isinstance(data, bytes) else data.encode())
            file.flush()
            os.fsync(file.fileno())
    except OSError as error:
        raise ReleaseError(f"{path} could not be written: {error.strerror}") from None
    return Path(path)


def flush_to_disk(path):
    """Everything written to the file system that holds `path`, on disk
    (syncfs: that file system's, not the whole machine's, as os.sync's), so
    that a power cut after it loses none of it, renames included."""
    descriptor = os.open(path, os.O_RDONLY)
    try:
        if ctypes.CDLL(None, use_errno=True).syncfs(descriptor) != 0:
            raise ReleaseError(f"{path} could not be flushed to disk: {os.strerror(ctypes.get_errno())}")
    finally:
        os.close(descriptor)


def copy_file(source, destination):
    """`source` copied to `destination`; a failure names the file it failed
    on (Python's names the source for a full destination)."""
    try:
        return Path(shutil.copyfile(source, destination))
    except OSError as error:
        if error.errno in (errno.ENOSPC, errno.EDQUOT, errno.EROFS):
            raise ReleaseError(f"{destination} could not be written: {error.strerror}") from None
        raise ReleaseError(f"{source} could not be copied to {destination}: {error.strerror}") from None


def digests(path):
    """The SHA-256 and SHA-1 of the file `path`, in one read."""
    sha256, sha1 = hashlib.sha256(), hashlib.sha1()
    with open(path, "rb") as file:
        while chunk := file.read(1 << 20):
            sha256.update(chunk)
            sha1.update(chunk)
    return sha256.hexdigest(), sha1.hexdigest()


def control_paragraphs(text):
    """The paragraphs of a Debian control file (an apt index, a Release),
    each as its fields, read by the standard library's RFC 822 parser,
    whose syntax Debian's is."""
    return [dict(HeaderParser().parsestr(paragraph)) for paragraph in text.split("\n\n") if paragraph.strip()]


def json_text(document):
    """A document as the release writes every JSON file: its keys sorted, so
    that the same facts give the same bytes."""
    return json.dumps(document, indent=2, sort_keys=True, ensure_ascii=False) + "\n"


def clean_environment():
    """The environment for the builds, less what would change them; says
    what it leaves out."""
    env = dict(os.environ)
    for variable in ("CMAKE_TOOLCHAIN_FILE", "CMAKE_GENERATOR", "CC", "CXX", "CFLAGS", "CXXFLAGS",
                     "CPPFLAGS", "LDFLAGS"):
        if env.pop(variable, None) is not None:
            say(f"the environment's {variable} is left out of the builds")
    return env


def debian_package_of(runner, path):
    """(name, version, architecture) of the Debian package that holds
    `path`, or None."""
    owner = runner.run(["dpkg-query", "--search", Path(path).resolve()], "dpkg-query --search", ok=(0, 1))
    found = re.match(r"^([^:,]+)(:[a-z0-9]+)?: ", owner)
    if not found:
        return None
    shown = runner.run(["dpkg-query", "--show", "--showformat=${Package} ${Version} ${Architecture}",
                        found.group(1) + (found.group(2) or "")], "dpkg-query --show")
    name, version, architecture = shown.split()
    return name.split(":")[0], version, architecture


class Buildah:
    """buildah in the release's own storage, run in the image's folder (so
    that a transport's path is a relative one, which no ':' in the
    release's path can break), with its caches, locks and network settings
    there too, which a rootless buildah keeps in the user's home."""

    def __init__(self, runner, program, folder):
        self.runner, self.program, self.folder = runner, program, folder
        folder.mkdir(exist_ok=True)

    def command(self, *args):
        homes = [f"XDG_{kind}_HOME={self.folder / 'home' / kind.lower()}" for kind in ("CONFIG", "CACHE", "DATA")]
        return ["env", *homes, self.program, *args]

    def __call__(self, *args):
        return self.runner.run(self.command("--root", self.folder / "storage", "--runroot", self.folder / "run",
                                            "--storage-driver", "vfs", *args),
                               f"buildah {args[0]} failed, so there is no image", cwd=self.folder).strip()

    def remove(self):
        """As buildah's user namespace's root, since a rootless buildah
        leaves folders that only it may remove."""
        self.runner.run(self.command("unshare", "rm", "-rf", self.folder), "buildah unshare rm", ok=range(256))
