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
import sys
import tempfile
import threading
import time
from contextlib import contextmanager
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait
from dataclasses import dataclass
from email.parser import HeaderParser
from pathlib import Path

# prctl's option that asks for a signal when the thread that started the
# process ends (that thread's, not the whole parent's: each job's thread
# waits for every tool it starts, so outlives them).
PR_SET_PDEATHSIG = 1
# This process's C library, loaded once, here: a tool started from one of
# several threads then runs nothing between fork and exec that could wait on
# a lock (dlopen's). prctl is Linux's alone.
_libc = ctypes.CDLL(None, use_errno=True)
_prctl = getattr(_libc, "prctl", None)


class ReleaseError(Exception):
    """A reason there is no release, said to the user as it is."""


# A terminal's last line, while builds run: what is running, rewritten in
# place; the release's other lines are written above it. Lines from several
# threads are written whole, one at a time.
_output = threading.Lock()
_status = ""
CLEAR_LINE = "\r\x1b[K"


def say(text):
    with _output:
        sys.stdout.write(f"{CLEAR_LINE if _status else ''}release: {text}\n{_status}")
        sys.stdout.flush()


def show_status(text):
    """`text` as the terminal's last line, cut to its width, or no such
    line for "" (and never one where the output is no terminal: a log
    takes no escapes)."""
    global _status
    if not sys.stdout.isatty():
        return
    with _output:
        width = shutil.get_terminal_size().columns - 1
        line = f"release: {text}"[:width] if text else ""
        sys.stdout.write(f"{CLEAR_LINE if _status else ''}{line}")
        sys.stdout.flush()
        _status = line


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


class Ended(Exception):
    """A tool of a group was ended because another job of it failed or the
    release stopped: no failure of its own."""


class Group:
    """The tools that jobs running at once have started, so that one job's
    failure, or a stop, ends all the others' at once."""

    def __init__(self):
        self.lock = threading.Lock()
        self.running = set()
        self.ended = False

    def started(self, process):
        with self.lock:
            if not self.ended:
                self.running.add(process)
                return
        _end(process)
        raise Ended()

    def finished(self, process):
        with self.lock:
            self.running.discard(process)

    def end(self):
        """Every tool running ended, and any started later at once."""
        with self.lock:
            self.ended = True
            running = list(self.running)
        for process in running:
            _end(process)


class Runner:
    """Runs tools, each in a process group of its own (so that a stop or a
    timeout ends all it started), its status checked, an apt tool's `E:`
    line taken for the failure it is though it exits 0; given a log file,
    it adds each tool's command line and output to it. Each job that runs
    beside others has a runner of its own (`for_job`): its own log and
    status, its tools in the jobs' group."""

    def __init__(self, env=None, log=None, group=None):
        self.env = env
        self.log = log
        self.group = group

    def for_job(self, log, group):
        return Runner(self.env, log, group)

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
            if self.group:
                self.group.started(process)
            output, errors = process.communicate(input.encode() if input is not None else None, timeout=timeout)
        except subprocess.TimeoutExpired:
            _end(process)
            raise ReleaseError(f"{what}: {Path(args[0]).name} did not finish in {timeout} s") from None
        except BaseException:
            _end(process)
            raise
        finally:
            if self.group:
                self.group.finished(process)
        output = (output or b"").decode(errors="replace")
        errors = errors.decode(errors="replace")
        if self.log:
            append_file(self.log, " ".join(args) + "\n" + output + errors)
        if self.group and self.group.ended and process.returncode < 0:
            raise Ended()
        if process.returncode not in ok or re.search(r"(?m)^E: ", errors):
            raise ReleaseError(f"{what}:\n{output}{errors}".rstrip())
        self.status = process.returncode
        return output

    def succeeds(self, args, what):
        """Whether `args` exits 0 (rather than 1, its other answer)."""
        self.run(args, what, ok=(0, 1))
        return self.status == 0


@dataclass(frozen=True)
class Job:
    """Work that runs beside others: its name, the log its tools write to,
    and what it does, given a runner of its own."""
    name: str
    log: Path
    work: object


# How many lines of a failed job's log its error shows.
LOG_LINES = 20


def run_at_once(jobs, runner, work):
    """The results of each of `work` (Jobs), in its order, up to `jobs` of
    them running at once, each in a thread with a runner of its own.

    A line says as each ends how many have, its name and its time; on a
    terminal, the last line says meanwhile what runs. A job that fails ends
    the tools of those still running at once and starts no other; then one
    error names every job that failed, with the end of its log. A stop ends
    them all too."""
    group = Group()
    started, ended = {}, []
    lock = threading.Lock()

    def report(job, what):
        with lock:
            ended.append(job.name)
            say(f"[{len(ended)}/{len(work)}] {job.name}: {what} {time.monotonic() - started[job.name]:.1f} s")

    def run(job):
        # A thread a failed job freed takes no other once the group ended.
        if group.ended:
            raise Ended()
        with lock:
            started[job.name] = time.monotonic()
        try:
            result = job.work(runner.for_job(job.log, group))
        except Ended:
            raise
        except BaseException:
            group.end()
            report(job, f"failed (its log: {job.log}) after")
            raise
        report(job, "done in")
        return result

    failed = []
    pool = ThreadPoolExecutor(max_workers=jobs, thread_name_prefix="job")
    futures = {pool.submit(run, job): job for job in work}
    pending = set(futures)
    try:
        while pending:
            done, pending = wait(pending, timeout=1, return_when=FIRST_COMPLETED)
            for future in done:
                if not future.cancelled() and future.exception() and not isinstance(future.exception(), Ended):
                    failed.append((futures[future], future.exception()))
                    for waiting in pending:
                        waiting.cancel()
            # (Read under the lock: the jobs' threads add to both.)
            with lock:
                running = {name: at for name, at in started.items() if name not in ended}
            if running and not group.ended:
                oldest = time.monotonic() - min(running.values())
                show_status(f"{len(ended)}/{len(work)} done; running {len(running)} for up to {oldest:.0f} s: "
                            + ", ".join(running))
    except BaseException:
        group.end()
        raise
    finally:
        show_status("")
        pool.shutdown(wait=True, cancel_futures=True)
    if failed:
        raise ReleaseError("\n\n".join(failure(job, error) for job, error in failed))
    return [future.result() for future in futures]


@contextmanager
def beside(runner, args, what):
    """`args` run while the block runs, and waited for after it; ended
    at once where the block fails or is stopped. For work a later step
    would do anyway, done ahead: its failure is that step's to meet."""
    group = Group()
    tool = threading.Thread(target=lambda: _quietly(runner.for_job(None, group), args, what))
    tool.start()
    try:
        yield
    except BaseException:
        group.end()
        raise
    finally:
        tool.join()


def _quietly(runner, args, what):
    try:
        runner.run(args, what, ok=range(256))
    except (ReleaseError, Ended):
        pass


def apt_cache():
    """apt-cache, its cache of apt's indexes kept in the temporary folder
    (the release's own): where apt keeps none (Debian's container images),
    each call would build it anew from every architecture's index, seconds
    a call. (Hundreds of megabytes with many architectures: not beside the
    release, on the file system that serves it.)"""
    folder = tempfile.gettempdir()
    return ["apt-cache", "-o", f"Dir::Cache::pkgcache={folder}/apt-pkgcache.bin",
            "-o", f"Dir::Cache::srcpkgcache={folder}/apt-srcpkgcache.bin"]


def failure(job, error):
    """What a failed job said, and the end of its log."""
    if not isinstance(error, ReleaseError):
        if isinstance(error, OSError):
            error = f"{error.filename or 'a file'}: {error.strerror}"
        error = f"{job.name}: {error}"
    try:
        lines = job.log.read_text(errors="replace").splitlines()[-LOG_LINES:]
    except OSError:
        return str(error)
    said = str(error).split("\n", 1)[0].rstrip(":")
    return f"{said}; the end of its log, {job.log}:\n" + "\n".join(lines)


def _start_the_tool():
    """In a tool, before it starts: the stops let in again (a mask outlives
    exec, and a tool that kept it would ignore them); and a release killed
    outright (SIGKILL, which it cannot pass on) kills the tool too, rather
    than leave it building in a folder the next release takes (Linux's
    parent-death signal; elsewhere, nothing)."""
    signal.pthread_sigmask(signal.SIG_UNBLOCK, STOPS)
    if _prctl is None:
        return
    parent = os.getppid()
    _prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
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


def append_file(path, text):
    """`text` added to the file `path` (made, with its folder, where there
    is none); a failure names `path`, as write_file's does."""
    try:
        path.parent.mkdir(parents=True, exist_ok=True)
        with open(path, "a") as file:
            file.write(text)
    except OSError as error:
        raise ReleaseError(f"{path} could not be written: {error.strerror}") from None


def flush_to_disk(path):
    """Everything written to the file system that holds `path`, on disk
    (syncfs: that file system's, not the whole machine's, as os.sync's), so
    that a power cut after it loses none of it, renames included."""
    descriptor = os.open(path, os.O_RDONLY)
    try:
        if _libc.syncfs(descriptor) != 0:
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
