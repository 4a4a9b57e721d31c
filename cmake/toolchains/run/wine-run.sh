#!/bin/sh
# Runs a Windows program under wine:  wine-run.sh PROGRAM.exe [ARGS...]
# Only the program's own output reaches its stdout and stderr: wine's debug
# channels are off, and where the environment gives no usable runtime folder
# (as in containers and CI) wine gets one of its own beside its prefix rather
# than printing a complaint on the program's stderr.
if [ -z "${XDG_RUNTIME_DIR-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ] || [ ! -O "$XDG_RUNTIME_DIR" ]; then
  XDG_RUNTIME_DIR="${WINEPREFIX:-$HOME/.wine}.runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR" || exit 125
  export XDG_RUNTIME_DIR
fi
WINEDEBUG=-all exec wine "$@"
