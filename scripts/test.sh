#!/usr/bin/env bash
# Installs what the build needs, builds everything (app, host, tests, benchmarks, fuzz
# replays) and runs every test. Exits non-zero on any failure.
#   --sanitize   build in build-asan with AddressSanitizer and UBSan; any report fails its test
set -euo pipefail
cd "$(dirname "$0")/.."

SANITIZE=OFF
if [ "${1:-}" = "--sanitize" ]; then
  SANITIZE=ON
fi

bash scripts/setup.sh

if [ "$SANITIZE" = ON ]; then
  BUILD_DIR=${BUILD_DIR:-build-asan}
else
  BUILD_DIR=${BUILD_DIR:-build}
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQD_SANITIZE="$SANITIZE"
cmake --build "$BUILD_DIR" --parallel "$(nproc)"

# The Windows host's services: cross-built with mingw-w64, tested under Wine. A failure
# there fails the run after the other tests have run.
WIN32_STATUS=0
bash scripts/test_win32.sh || WIN32_STATUS=$?

# A private X server for the tests that need a real one (hotkey, auto-type, clipboard).
XVFB_PID=""
cleanup() { [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true; }
trap cleanup EXIT
for n in $(seq 90 120); do
  if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export QD_TEST_X11_DISPLAY=":$n"
    break
  fi
done
sleep 1

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)"
exit "$WIN32_STATUS"
