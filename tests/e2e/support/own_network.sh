#!/bin/sh
# Runs a command in a network namespace of its own, where only the loopback interface exists
# (and is up): a server it starts on a fixed port of 127.0.0.1 meets no other program on this
# machine, and two runs at once do not collide. As root: unshare -n; otherwise a user
# namespace too (unshare -rn), which needs no privilege. The X display is reached through its
# socket file in /tmp/.X11-unix, which every namespace shares.
#
#   own_network.sh COMMAND [ARGUMENTS...]
set -eu
if [ "${1:-}" = "--inside" ]; then
  shift
  ip link set lo up
  exec "$@"
fi
if [ "$(id -u)" = 0 ]; then
  exec unshare -n "$0" --inside "$@"
fi
exec unshare -rn "$0" --inside "$@"
