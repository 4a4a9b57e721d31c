#!/bin/sh
# Runs a microcontroller program under qemu, its standard streams and exit
# status being qemu's own through Arm semihosting:
#   semihosting-run.sh --machine=BOARD PROGRAM.elf [ARGS...]
# qemu hands the program its arguments only through -semihosting-config
# (where a comma is written twice); no serial port or monitor shares qemu's
# standard streams with the program.
case $1 in
  --machine=?*) machine=${1#--machine=}; shift ;;
  *) echo "usage: semihosting-run.sh --machine=BOARD PROGRAM [ARGS...]" >&2; exit 2 ;;
esac
config=enable=on,target=native
for arg in "$@"; do
  config="$config,arg=$(printf '%s' "$arg" | sed 's/,/,,/g')"
done
program=$1
exec qemu-system-arm -M "$machine" -nographic -monitor none -serial none \
  -semihosting-config "$config" -kernel "$program"
