#!/bin/sh
# Runs a Windows program under wine:  wine-run.sh PROGRAM.exe [ARGS...]
# Only the program's own output reaches its stdout and stderr: wine's debug
# channels are off; a prefix that does not exist yet is made first, its
# messages discarded; and where the environment gives no usable runtime or
# cache folder (as in containers and CI) wine gets one of its own beside its
# prefix rather than printing complaints on the program's stderr.
prefix=${WINEPREFIX:-$HOME/.wine}
if [ -z "${XDG_RUNTIME_DIR-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ] || [ ! -O "$XDG_RUNTIME_DIR" ]; then
  XDG_RUNTIME_DIR="$prefix.runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR" || exit 125
  export XDG_RUNTIME_DIR
fi
if [ -z "${XDG_CACHE_HOME-}" ] && ! { mkdir -p "${HOME:-/nonexistent}/.cache" && [ -w "$HOME/.cache" ]; } 2>/dev/null; then
  XDG_CACHE_HOME="$prefix.cache"
  mkdir -p "$XDG_CACHE_HOME" || exit 125
  export XDG_CACHE_HOME
fi
export WINEDEBUG=-all
# wine's menu builder writes desktop entries into the home (~/.config/menus,
# ~/.local/share): a program run from a build has no place in the menus.
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
if [ ! -d "$prefix" ]; then
  wine wineboot --init >/dev/null 2>&1
fi
exec wine "$@"
