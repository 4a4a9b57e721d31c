#!/bin/sh
# Builds the release workflow presets given, from the source tree SOURCE, as
# another builder would: under umask 077, in another time zone and locale,
# with one build job; and as another user on a file system of another kind
# (a tmpfs): as root, the user nobody; otherwise the root of a user
# namespace of its own, where the system allows them.
# Each preset's packages and checksum files land in OUT/<preset>/.
#   rebuild-elsewhere.sh SOURCE OUT PRESET...
set -eu
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

case $1 in
  --build) # OUT PRESET...: build in the current folder, as whoever runs this
    out=$2
    shift 2
    for preset in "$@"; do
      (umask 077 && TZ=Asia/Tokyo LC_ALL=C.UTF-8 CMAKE_BUILD_PARALLEL_LEVEL=1 \
        cmake --workflow --preset "$preset") >"$out/$preset.log" 2>&1 ||
        { cat "$out/$preset.log" >&2; echo "rebuild-elsewhere.sh: $preset failed" >&2; exit 1; }
    done
    exit ;;
  --collect) # OUT PRESET...: copy the current folder's packages out
    out=$2
    shift 2
    for preset in "$@"; do
      mkdir -p "$out/$preset"
      for checksum in build/"$preset"/*.sha256; do
        cp "$checksum" "${checksum%.sha256}" "$out/$preset/"
      done
    done
    exit ;;
esac

source=$1 out=$2
shift 2
mkdir -p "$out"
# The source, this script and the output may sit in a folder the other
# builder cannot enter (a private home): it gets copies of them on a tmpfs of
# its own, mounted on a fresh folder under the temporary directory, and the
# packages are collected from there. The mount is in a mount namespace of its
# own, kept from the rest of the system where it can be (not in a chroot,
# whose root is no mount point), and unmounted at the end all the same.
#   elsewhere.sh SELF SOURCE PLACE OUT AS-NOBODY PRESET...
elsewhere='
  self=$1 source=$2 place=$3 out=$4 as_nobody=$5
  shift 5
  mount --make-rprivate / 2>/dev/null || true
  mount -t tmpfs -o mode=0755 tmpfs "$place"
  trap "cd / && umount \"$place\"" EXIT
  cp "$self" "$place/rebuild-elsewhere.sh"
  cp -R --preserve=mode,timestamps "$source" "$place/source"
  mkdir "$place/home" "$place/out"
  cd "$place/source"
  if [ "$as_nobody" = yes ]; then
    chown -R nobody "$place/source" "$place/home" "$place/out"
    runuser -u nobody -- env HOME="$place/home" sh "$place/rebuild-elsewhere.sh" --build "$place/out" "$@"
  else
    HOME="$place/home" sh "$place/rebuild-elsewhere.sh" --build "$place/out" "$@"
  fi
  sh "$self" --collect "$out" "$@"
'
if [ "$(id -u)" = 0 ] && command -v runuser >/dev/null &&
  unshare --mount --propagation unchanged true 2>/dev/null; then
  echo "rebuilding as another user (nobody) on another file system (tmpfs)"
  place=$(mktemp -d "${TMPDIR:-/tmp}/size-report-rebuild.XXXXXX")
  unshare --mount --propagation unchanged sh -eu -c "$elsewhere" sh "$self" "$source" "$place" "$out" yes "$@" ||
    { rmdir "$place"; exit 1; }
  rmdir "$place"
elif unshare --user --map-root-user --mount true 2>/dev/null; then
  # Without root, a user namespace of its own: the builder is its root
  # (another user id than this one's, as the packages would show) and may
  # mount a tmpfs there.
  echo "rebuilding as another user (root of a user namespace of its own) on another file system (tmpfs)"
  place=$(mktemp -d "${TMPDIR:-/tmp}/size-report-rebuild.XXXXXX")
  unshare --user --map-root-user --mount sh -eu -c "$elsewhere" sh "$self" "$source" "$place" "$out" no "$@" ||
    { rmdir "$place"; exit 1; }
  rmdir "$place"
else
  echo "skipped: the rebuild as another user on another file system, which needs root (runuser," \
    "unshare) or unprivileged user namespaces; rebuilding as the same user on the same file system"
  cd "$source"
  sh "$self" --build "$out" "$@"
  sh "$self" --collect "$out" "$@"
fi
