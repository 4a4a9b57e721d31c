"""What the release checks before anything is touched: the targets named,
every tool each step needs, and, run as users run it, a release refused
before anything is built; and the one rule that names the source."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import pytest

import checks
from provenance import source_uri
from release import SOURCE_DIR
from tools import Need, ReleaseError, Runner, find_all


def row(preset, compiler="/usr/bin/c++", sizes_hold=True, libraries="native"):
    return checks.Target(preset, "linux", "amd64", "x86_64", "linux/amd64", "-", "c++", compiler, sizes_hold,
                         "g++", "1 1 4 4 8 2 8 32 1", "", "static-pie", libraries, libraries,
                         "" if libraries == "native" else "libc6-dev libstdc++-12-dev libgcc-12-dev",
                         "" if libraries == "native" else "/roots/s390x")


TABLE = [row("release"), row("aarch64-linux-gnu", compiler=""), row("clang-libcxx", sizes_hold=False)]


@pytest.mark.parametrize("requested, refusal", [
    ("relase", 'no target "relase" in cmake/targets/table.cmake'),
    ("release;release", '"release" named twice'),
    ("release;", "a blank name"),
    (" release", 'no target " release"'),
    ("relase,relase", 'no target "relase" in cmake/targets/table.cmake$'),
])
def test_targets_named_wrongly_are_refused_each_quoted(requested, refusal):
    with pytest.raises(ReleaseError, match=refusal):
        checks.choose_targets(requested, TABLE)


def test_targets_named_are_released_in_their_order():
    chosen = checks.choose_targets("aarch64-linux-gnu,release", TABLE)
    assert [target.preset for target in chosen] == ["aarch64-linux-gnu", "release"]


def test_with_no_targets_named_every_target_this_machine_builds(capsys):
    for requested in (None, ""):
        assert [target.preset for target in checks.choose_targets(requested, TABLE)] == ["release"]
    said = capsys.readouterr().out
    assert "left out aarch64-linux-gnu: no c++ here (on Debian: apt-get install g++)" in said
    assert "left out clang-libcxx: its sizes hold on an x86-64 machine only" in said
    with pytest.raises(ReleaseError, match="no target to release"):
        checks.choose_targets(None, TABLE[1:])
    # Its root not made yet: the release makes it.
    assert [target.preset for target in checks.choose_targets(None, [*TABLE, row("s390x-linux-gnu",
                                                                                libraries="debian")])] == \
        ["release", "s390x-linux-gnu"]


def test_every_missing_tool_is_named_with_its_packages(monkeypatch, tmp_path):
    monkeypatch.setenv("PATH", str(tmp_path))
    needs = [Need("dpkg-query", "dpkg"), Need("gpg", "gnupg"), Need("gpg", "gnupg"), Need("rpmsign", "rpm"),
             Need("rpmkeys", "rpm")]
    with pytest.raises(ReleaseError) as refused:
        find_all(needs)
    assert str(refused.value) == ("no dpkg-query, gpg, rpmsign, rpmkeys here, which the release needs "
                                  "(on Debian: apt-get install dpkg gnupg rpm)")


@pytest.mark.parametrize("signed, targets, needed", [
    (False, [row("release")], {"dpkg-query", "buildah", "tar", "sha256sum", "git"}),
    (True, [row("release")], {"gpg", "gpgv", "apt-ftparchive", "createrepo_c", "rpmsign"}),
    (False, [row("s390x-linux-gnu", libraries="debian")], {"mmdebstrap"})])
def test_each_step_declares_its_tools(signed, targets, needed):
    assert needed <= {need.program for need in checks.needs(signed, targets)}
    if not any(target.libraries == "debian" for target in targets):
        assert "mmdebstrap" not in {need.program for need in checks.needs(signed, targets)}


@pytest.mark.parametrize("origin, uri", [
    ("https://user:token@git.example.org/team/size-report.git",
     "git+https://git.example.org/team/size-report.git@c0ffee"),
    ("ssh://alice@git.example.org/team/size-report.git", "git+ssh://git.example.org/team/size-report.git@c0ffee"),
    ("ssh://alice@git.example.org:2222/team/size-report.git",
     "git+ssh://git.example.org:2222/team/size-report.git@c0ffee"),
    ("alice@git.example.org:team/size-report.git", "git+ssh://git.example.org/team/size-report.git@c0ffee"),
    ("git.example.org:/srv/size-report.git", "git+ssh://git.example.org/srv/size-report.git@c0ffee"),
    ("git://git.example.org/size-report.git", "git+git://git.example.org/size-report.git@c0ffee"),
    ("/srv/git/size-report", "git+file:///srv/git/size-report@c0ffee"),
    ("../size-report", "git+file:///home/size-report@c0ffee"),
    ("file:///srv/git/size-report", "git+file:///srv/git/size-report@c0ffee"),
])
def test_the_source_is_the_origin_without_user_or_password(origin, uri):
    assert source_uri(origin, "c0ffee", "/home/clone") == uri


@pytest.mark.parametrize("path", ["/home/me/proj;2", "/home/me/#proj"])
def test_a_path_cmake_cannot_take_is_refused_naming_it(path):
    with pytest.raises(ReleaseError, match=f"holds a ';' or a '#'.*: {re.escape(path)}$"):
        checks.refuse_paths("/home/me/fine", path)


@pytest.mark.parametrize("path, said", [
    ("/home/me/new\nline", "holds a control character.*: '/home/me/new\\\\nline'"),
    ("/home/me/tab\there", "holds a control character.*: '/home/me/tab\\\\there'"),
    (os.fsdecode(b"/home/me/caf\xe9"), r"is not UTF-8.*: b'/home/me/caf\\xe9'")])
def test_a_path_the_tools_read_otherwise_is_refused_naming_it(path, said):
    with pytest.raises(ReleaseError, match=f"{said}$"):
        checks.refuse_paths("/home/me/fine", "/home/me/caf\u00e9", path)


@pytest.mark.parametrize("program", ["release.py", "rebuild.py"])
@pytest.mark.parametrize("options, env", [(["-I"], {}), ([], {"PYTHONSAFEPATH": "1"}), ([], {"PYTHONPATH": "shadow"})],
                         ids=["isolated", "safe-path", "shadowing-modules"])
def test_the_programs_take_their_own_modules_however_python_is_started(tmp_path, program, options, env):
    (tmp_path / "shadow").mkdir()
    for module in ("build", "tools", "checks"):
        (tmp_path / "shadow" / f"{module}.py").write_text('raise SystemExit("the wrong module")\n')
    done = subprocess.run([sys.executable, *options, SOURCE_DIR / "tools/release" / program, "--help"], cwd=tmp_path,
                          env={**os.environ, **env}, capture_output=True, text=True)
    assert (done.returncode, done.stderr) == (0, ""), done.stderr
    assert done.stdout.startswith(f"usage: {program}")


@pytest.mark.parametrize("given", ["99999999999", "0", "-1", "1e9", "１２３", "4294967296"])
def test_a_source_date_out_of_range_is_refused(monkeypatch, given):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", given)
    with pytest.raises(ReleaseError, match="not a count of seconds"):
        checks.source_date(None, "git", SOURCE_DIR)


@pytest.mark.parametrize("date, refused", [("@1767139200 +0000", False), ("@4354819200 +0000", True)],
                         ids=["2025", "2107"])
def test_a_commit_dated_beyond_what_the_packages_hold_is_refused(monkeypatch, tmp_path, commit, date, refused):
    monkeypatch.delenv("SOURCE_DATE_EPOCH", raising=False)
    commit(tmp_path, {}, "dated", env={**os.environ, "GIT_COMMITTER_DATE": date, "GIT_AUTHOR_DATE": date})
    if refused:
        with pytest.raises(ReleaseError, match="the commit's time, 4354819200, is not a count of seconds"):
            checks.source_date(Runner(), shutil.which("git"), tmp_path)
    else:
        assert checks.source_date(Runner(), shutil.which("git"), tmp_path) == (1767139200, False)


def test_a_signed_commits_time_is_read_whatever_log_showsignature_says(make_key, tmp_path, commit, monkeypatch):
    """git log prints gpg's answer before the time where the user's
    settings show signatures."""
    key = make_key("Committer <committer@example.org>")
    commit(tmp_path, {"a": "a\n"})
    for setting in ("log.showSignature true", "commit.gpgSign true", f"user.signingKey {key}"):
        subprocess.run(["git", "config", *setting.split()], cwd=tmp_path, check=True)
    date = "@1767139200 +0000"
    commit(tmp_path, {"b": "b\n"}, "signed", env={**os.environ, "GIT_COMMITTER_DATE": date})
    shown = subprocess.run(["git", "log", "-1", "--format=%ct"], cwd=tmp_path, capture_output=True, text=True)
    assert "gpg:" in shown.stdout, "git showed no signature, so this shows nothing"
    monkeypatch.delenv("SOURCE_DATE_EPOCH", raising=False)
    assert checks.source_date(Runner(), shutil.which("git"), tmp_path) == (1767139200, False)


def nothing_built(clone):
    """Nothing under build/ but the lock, which a release takes first."""
    return [str(path.relative_to(clone)) for path in sorted((clone / "build").rglob("*"))] in (
        [], ["build/dist", "build/dist/.release.lock"])


def run_release(clone, path, *options):
    env = {**os.environ, "PATH": path}
    return subprocess.run([sys.executable, clone / "tools/release/release.py", f"--cmake={shutil.which('cmake')}",
                           "--targets=release", *options], cwd=clone, env=env, capture_output=True, text=True)


@pytest.fixture
def clone(tmp_path):
    """A clone of this commit, with the working tree's tracked files."""
    if not shutil.which("git") or not shutil.which("cmake"):
        pytest.skip("no git or cmake here (on Debian: apt-get install git cmake)")
    if not (SOURCE_DIR / ".git").exists():
        pytest.skip(f"{SOURCE_DIR} is not a git checkout")
    clone = tmp_path / "clone"
    subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", SOURCE_DIR, clone], check=True)
    tracked = subprocess.run(["git", "ls-files", "-z"], cwd=SOURCE_DIR, capture_output=True, check=True).stdout
    for name in filter(None, tracked.decode().split("\0")):
        if (SOURCE_DIR / name).is_file():
            (clone / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(SOURCE_DIR / name, clone / name)
    subprocess.run(["git", "-c", "user.name=test", "-c", "user.email=test@example.org", "commit", "--quiet",
                    "--allow-empty", "-am", "the working tree"], cwd=clone, check=True)
    return clone


def test_a_missing_tool_is_refused_before_anything_is_built(clone, tmp_path):
    # Every program on PATH but dpkg-query.
    path = tmp_path / "bin"
    path.mkdir()
    for folder in os.environ["PATH"].split(os.pathsep):
        for program in (os.scandir(folder) if os.path.isdir(folder) else ()):
            if program.name != "dpkg-query" and not (path / program.name).exists():
                (path / program.name).symlink_to(program.path)
    done = run_release(clone, str(path))
    assert done.returncode == 1
    assert "no dpkg-query" in done.stderr and "apt-get install dpkg" in done.stderr
    assert nothing_built(clone)


def test_a_cmake_without_its_cpack_is_refused_before_anything_is_built(clone, tmp_path):
    (tmp_path / "cmake-alone").mkdir()
    (tmp_path / "cmake-alone/cmake").symlink_to(shutil.which("cmake"))
    (clone / "build/release").mkdir(parents=True)
    (clone / "build/release/an-earlier-build").write_text("kept\n")
    done = subprocess.run([sys.executable, clone / "tools/release/release.py", f"--cmake={tmp_path}/cmake-alone/cmake",
                           "--targets=release"], cwd=clone, capture_output=True, text=True)
    assert done.returncode == 1
    assert f"no cpack beside {tmp_path}/cmake-alone/cmake" in done.stderr
    assert (clone / "build/release/an-earlier-build").read_text() == "kept\n"


def test_a_changed_tracked_file_is_refused_naming_it(clone):
    try:
        find_all(checks.needs(False, [row("release")]))
    except ReleaseError as error:
        pytest.skip(str(error))
    with open(clone / "LICENSE", "a") as licence:
        licence.write("\n")
    done = run_release(clone, os.environ["PATH"])
    assert done.returncode == 1
    assert "tracked files differ from the commit" in done.stderr and "  LICENSE" in done.stderr
    assert nothing_built(clone)


@pytest.mark.parametrize("flag", ["--skip-worktree", "--assume-unchanged"])
def test_a_change_git_is_told_to_overlook_is_refused_too(clone, flag):
    subprocess.run(["git", "update-index", flag, "main.cpp"], cwd=clone, check=True)
    with open(clone / "main.cpp", "a") as program:
        program.write("// changed\n")
    with pytest.raises(ReleaseError, match="tracked files differ from the commit .*\n  main.cpp$"):
        checks.check_tree(Runner(), "git", clone)


def test_help_names_every_option():
    shown = subprocess.run([sys.executable, SOURCE_DIR / "tools/release/release.py", "--help"],
                           capture_output=True, text=True, check=True).stdout
    for option in ("--targets", "--key", "--contact", "--home-page", "--builder-id", "--cmake"):
        assert option in shown


def test_the_table_of_targets_is_read_by_its_columns_names(tmp_path):
    """Whatever order the columns come in; a table whose columns are not
    the known ones is refused, naming them."""
    table = checks.read_table(Runner(), shutil.which("cmake"), SOURCE_DIR)
    release = next(target for target in table if target.preset == "release")
    assert (release.kind, release.debian_arch, release.program, release.sizes_hold) == ("host", "amd64", "static-pie", True)
    fields = dict(release._asdict(), sizes_hold="ON", packages="g++")
    for names in (list(reversed(checks.Target._fields)), [*checks.Target._fields[:-1], "linked"]):
        fake = tmp_path / "cmake"
        header = "\t".join(names)
        row = "\t".join(str(fields.get(name, "static-pie")) for name in names)
        fake.write_text(f"#!/bin/sh\nprintf '%s\\n%s\\n' '{header}' '{row}'\n")
        fake.chmod(0o755)
        if "linked" in names:
            with pytest.raises(ReleaseError, match=r"the table of targets gives the columns \[.*'linked'\]"):
                checks.read_table(Runner(), fake, SOURCE_DIR)
        else:
            assert checks.read_table(Runner(), fake, SOURCE_DIR) == [release]


@pytest.mark.parametrize("euid, advised", [(1000, True), (0, False)], ids=["a user", "root"])
def test_a_buildah_that_cannot_run_is_said_with_its_reason_and_namespaces_only_to_a_user(tmp_path, monkeypatch,
                                                                                        euid, advised):
    """Root's buildah needs no user namespace: under a memory limit, say,
    its own reason is the whole story."""
    buildah = tmp_path / "buildah"
    buildah.write_text("#!/bin/sh\ncase \" $* \" in\n  *\" info \"*) echo 'fatal error: out of memory' >&2; "
                       "exit 2 ;;\nesac\n")
    buildah.chmod(0o755)
    monkeypatch.setattr(os, "geteuid", lambda: euid)
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    with pytest.raises(ReleaseError) as raised:
        checks.check_image_tools(Runner(), {"tar": shutil.which("tar"), "buildah": buildah})
    said = str(raised.value)
    assert said.startswith("buildah cannot run here, so no image can be made (fatal error: out of memory)")
    assert ("user namespaces" in said) == advised, said
