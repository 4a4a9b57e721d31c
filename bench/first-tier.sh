#!/usr/bin/env bash
# Times the README's test command as a new contributor meets it: a fresh
# clone of this checkout's commit, then `cmake --workflow --preset dev` (the
# build and the first tier), pinned to two cores as a small machine has.
#
#   bench/first-tier.sh [CORES]   CORES for taskset, 0,1 unless given
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cores=${1-0,1}
work="$root/build/bench-first-tier"
if ! command -v hyperfine >/dev/null || ! command -v taskset >/dev/null; then
  echo "first-tier.sh: needs hyperfine and taskset (on Debian: apt-get install hyperfine util-linux)" >&2
  exit 1
fi
mkdir -p "$work"
hyperfine --runs 2 --style basic \
  --prepare "rm -rf '$work/clone' && git clone --quiet '$root' '$work/clone'" \
  "taskset -c $cores sh -c 'cd \"$work/clone\" && cmake --workflow --preset dev >/dev/null'"
rm -rf "$work"
