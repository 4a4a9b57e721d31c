#!/usr/bin/env bash
# Measures the flash and RAM each microcontroller board's two images (the
# semihosting one and the serial one) need:
# flash is its code and initialised data (text + data), RAM its data and
# zeroed data (data + bss) before the stack and heap.
#
#   bench/firmware-size.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/build/bench/firmware"
boards=$(cmake -D KIND=board -P "$root/cmake/targets/table.cmake")

printf '%-12s %-12s %12s %10s\n' board image "flash (B)" "RAM (B)"
for board in $boards; do
  cmake -S "$root" -B "$work/$board" --toolchain "$root/cmake/toolchains/$board.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work/$board" >/dev/null
  for image in size-report:semihosting size-report-serial.elf:serial; do
    arm-none-eabi-size "$work/$board/${image%%:*}" | awk -v board="$board" -v image="${image#*:}" \
      'NR == 2 { printf "%-12s %-12s %12d %10d\n", board, image, $1 + $2, $2 + $3 }'
  done
done
