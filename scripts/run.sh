#!/usr/bin/env bash
# Builds the app and starts it. Installs what is missing first. Without a display it says so and
# runs the app under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR

./scripts/setup.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Mavlin under xvfb-run (a virtual screen nobody sees)."
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD_DIR/bin/mavlin"
fi
exec "$BUILD_DIR/bin/mavlin"
