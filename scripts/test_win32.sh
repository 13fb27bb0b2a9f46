#!/usr/bin/env bash
# Cross-builds the Windows host's native services and the Windows program with mingw-w64
# (build-win32) and runs their test programs under Wine in a private prefix; the program's
# tests start the real qd_totp_app.exe with a stand-in engine. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine_env.sh

BUILD_DIR=${WIN32_BUILD_DIR:-build-win32}
LAUNCHER=()
if command -v ccache >/dev/null; then LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S host/native/win32 -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-posix.cmake" "${LAUNCHER[@]}" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)"

qd_wine_prefix
status=0
# The program writes Windows line ends; the summary line reads as the plain form without them.
for program in qd_win32_services_tests qd_win32_program_tests; do
  timeout 300 "$QD_WINE" "$BUILD_DIR/$program.exe" "$@" | tr -d '\r' || status=$?
done
"$QD_WINESERVER" -k 2>/dev/null || true
exit "$status"
