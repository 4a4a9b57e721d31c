#!/usr/bin/env bash
# Times size-report's start-up: the default build (static-pie where the C
# library allows, hardened), the same without static-pie, the unhardened
# static one (the project's build before hardening), and the dynamic one,
# against a bare static C program that writes the same nine lines.
#
#   bench/startup.sh          full run, stable medians
#   bench/startup.sh --quick  a few runs, only to show the benchmark still works
#
# A run lasts well under a millisecond, so a shared machine's drift is larger
# than the differences measured. The three programs are therefore timed in
# short alternating rounds, and each one's figure is the median of its round
# medians: drift within a round touches all three alike.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/build/bench"
rounds=15
runs=200
warmup=20
if [[ "${1-}" == --quick ]]; then
  rounds=1
  runs=10
  warmup=2
elif (($#)); then
  echo "usage: bench/startup.sh [--quick]" >&2
  exit 2
fi

if ! command -v hyperfine >/dev/null || [[ ! -x /usr/bin/time ]]; then
  echo "startup.sh: needs hyperfine and GNU time as /usr/bin/time" \
    "(on Debian: apt-get install hyperfine time)" >&2
  exit 1
fi

build() {
  cmake -S "$root" -B "$work/$1" -DCMAKE_BUILD_TYPE=Release "${@:2}" >/dev/null
  cmake --build "$work/$1" >/dev/null
}
build static
build no-pie -DSIZE_REPORT_STATIC_PIE=OFF
build unhardened -DSIZE_REPORT_STATIC_PIE=OFF -DSIZE_REPORT_HARDENING=OFF
build dynamic -DSIZE_REPORT_STATIC=OFF
cc -O2 -static -o "$work/floor" "$root/bench/floor.c"

names=(floor static no-pie unhardened dynamic)
commands=("$work/floor")
for name in "${names[@]:1}"; do
  commands+=("$work/$name/size-report")
done
rm -f "$work"/round-*.csv
for ((round = 1; round <= rounds; ++round)); do
  hyperfine -N --warmup "$warmup" --runs "$runs" --output=null --style=none \
    --export-csv "$work/round-$round.csv" "${commands[@]}" >/dev/null 2>"$work/hyperfine.log" ||
    { cat "$work/hyperfine.log" >&2; exit 1; }
done

# Row k+2 of each round's CSV is command k; its fourth column, the median.
medians=()
for k in "${!names[@]}"; do
  medians+=("$(for csv in "$work"/round-*.csv; do sed -n "$((k + 2))p" "$csv" | cut -d, -f4; done |
    sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')")
done
printf '%-10s %12s %15s %16s %13s\n' build "median (us)" "ratio to floor" "peak RSS (KiB)" "minor faults"
for k in "${!names[@]}"; do
  read -r rss faults < <( { /usr/bin/time -f '%M %R' "${commands[k]}" >/dev/null; } 2>&1)
  awk -v name="${names[k]}" -v median="${medians[k]}" -v floor="${medians[0]}" -v rss="$rss" -v faults="$faults" \
    'BEGIN { printf "%-10s %12.1f %15.2f %16d %13d\n", name, median * 1e6, median / floor, rss, faults }'
done
awk -v s="${medians[1]}" -v u="${medians[3]}" -v d="${medians[4]}" \
  'BEGIN { printf "static / unhardened: %.2f; dynamic / static: %.2f\n", s / u, d / s }'
