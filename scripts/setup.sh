#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the app need.
# Run as root on Debian 12; safe to run again.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates python3 python3-cryptography \
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-svg-dev qt6-multimedia-dev \
  qt6-translations-l10n qt6-qpa-plugins libgl-dev libvulkan-dev \
  qcoro-qt6-dev qtkeychain-qt6-dev \
  nlohmann-json3-dev libssl-dev openssl liblmdb-dev libicu-dev \
  libzxing-dev libqrencode-dev \
  libx11-dev libxtst-dev libxkbcommon-dev libpam0g-dev \
  libcpp-httplib-dev \
  xvfb xauth x11-utils xdotool xclip imagemagick oathtool \
  fonts-noto-cjk fonts-dejavu-core fonts-font-awesome \
  clang libclang-rt-14-dev lld

# The Windows host's services are cross-built with mingw-w64 and tested under Wine, in a
# private Wine prefix inside the work tree (made once, as the user who runs this).
$SUDO apt-get install -y -q --no-install-recommends g++-mingw-w64-x86-64-posix wine wine64
(source "$(dirname "$0")/wine_env.sh" && qd_wine_prefix)

# The app lock verifies the user's password through this PAM service; without it PAM falls
# back to the "other" service. An existing file (perhaps edited by the administrator) stays.
PAM_SERVICE=/etc/pam.d/quendrel-totp
if [ ! -e "$PAM_SERVICE" ]; then
  $SUDO install -m 0644 "$(dirname "$0")/pam.d/quendrel-totp" "$PAM_SERVICE"
fi
