#!/bin/sh
# Runs a Windows program of the cross build under Wine, headless and quiet: CTest's emulator
# for the Windows tree (cmake/mingw-w64-x86_64.cmake). The Wine prefix is made on first use
# (a few seconds); a `wineserver -p` started beforehand for the same prefix spares every
# program Wine's start-up (scripts/windows-tests.sh does that for a whole test run).
#
#   WINEPREFIX  the prefix to use (default: $XDG_CACHE_HOME/mavlin-wine, ~/.cache/mavlin-wine)
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/mavlin-wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono and no Gecko (nothing here needs them, and Wine would offer to install them), and no
# desktop entries of the build machine made for shortcuts a test installer creates.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
unset DISPLAY WAYLAND_DISPLAY
exec wine "$@"
