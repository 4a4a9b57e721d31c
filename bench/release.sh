#!/usr/bin/env bash
# Times an unsigned release of every target this machine can build, from a
# fresh clone of this checkout's commit: once at one job, once at the
# default (a job per core this process may use). Prints both times, their
# ratio, and the bound the default can at best reach: the larger of the
# critical path (the release's serial part, plus the longest job of each
# step that runs jobs at once: the roots, the targets' builds, the images)
# and the one-job release's CPU time shared among the cores. The one-job
# run's own lines give the jobs' times; the serial part is its wall time
# less their sum.
#
#   taskset -c 0,1 bench/release.sh    as on two cores
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/build/bench-release"
cores=$(nproc)
# Both releases of the commit checked out when the run started.
commit=$(git -C "$root" rev-parse HEAD)
TIMEFORMAT='%R %U %S'

# release JOBS: "wall cpu" of a release at JOBS jobs ("" for the default),
# its output in $work/release-JOBS.log, its release folder in
# $work/release-JOBS. Each from a fresh clone at the same path, so that the
# two give the same bytes.
release() {
  rm -rf "$work/clone" "$work/release-${1:-default}"
  git clone --quiet --no-checkout "$root" "$work/clone"
  git -C "$work/clone" checkout --quiet "$commit"
  local times
  times=$( { time (cd "$work/clone" && cmake ${1:+-D SIZE_REPORT_RELEASE_JOBS=$1} \
    -P cmake/packaging/release.cmake >"$work/release-${1:-default}.log" 2>&1); } 2>&1 ) || {
    echo "release.sh: the release at ${1:-the default} jobs failed; see $work/release-${1:-default}.log" >&2
    exit 1
  }
  mv "$(readlink -f "$work/clone/build/dist/current")" "$work/release-${1:-default}"
  awk '{ printf "%.1f %.1f\n", $1, $2 + $3 }' <<<"$times"
}

mkdir -p "$work"
read -r one_wall one_cpu < <(release 1)
read -r default_wall _ < <(release "")
if ! diff -r "$work/release-1" "$work/release-default" >/dev/null; then
  echo "release.sh: the releases at one job and at the default differ: diff -r $work/release-1 $work/release-default" >&2
  exit 1
fi
# Each job's line: "release: [3/31] <target>: done in 6.2 s", or "the root
# of <architecture>", or "the image of <target>" for the job's name.
read -r targets longest longest_jobs jobs_sum < <(awk '/^release: \[[0-9]+\/[0-9]+\] .*: done in / {
    t = $(NF - 1); sum += t
    step = /\] the root of / ? "roots" : /\] the image of / ? "images" : "targets"
    if (step == "targets") n++
    if (t > max[step]) max[step] = t }
  END { printf "%d %.1f %.1f %.1f\n", n, max["targets"], max["roots"] + max["targets"] + max["images"], sum }' \
  "$work/release-1.log")
awk -v one="$one_wall" -v cpu="$one_cpu" -v parallel="$default_wall" -v cores="$cores" \
  -v targets="$targets" -v target="$longest" -v longest="$longest_jobs" -v jobs="$jobs_sum" 'BEGIN {
  serial = one - jobs
  path = longest + serial
  share = cpu / cores
  bound = path > share ? path : share
  printf "targets: %d, cores: %d\n", targets, cores
  printf "one job:   %6.1f s (CPU %.1f s)\n", one, cpu
  printf "default:   %6.1f s\n", parallel
  printf "ratio:     %6.2f\n", one / parallel
  printf "bound:     %6.1f s (critical path %.1f s: the longest jobs %.1f s, the longest target %.1f s among them, " \
    "serial %.1f s; CPU per core %.1f s)\n", bound, path, longest, target, serial, share
  printf "default against the bound: %.2f\n", parallel / bound
  print "the two releases are the same, file for file"
}'
rm -rf "$work/clone" "$work/release-1" "$work/release-default"
