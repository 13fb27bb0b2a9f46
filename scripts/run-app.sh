#!/usr/bin/env bash
# Installs what the app needs, builds it and starts it. Without a display it starts under
# a virtual X server (Xvfb) so that the program still runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target qd_totp_app app

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting under Xvfb (virtual screen)."
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD_DIR/qd_totp_app" "$@"
fi
exec "$BUILD_DIR/qd_totp_app" "$@"
