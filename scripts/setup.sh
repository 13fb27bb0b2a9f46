#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the app need.
# Run as root on Debian 12; safe to run again.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates python3 \
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-svg-dev qt6-multimedia-dev \
  qt6-translations-l10n qt6-qpa-plugins libgl-dev libvulkan-dev \
  qcoro-qt6-dev qtkeychain-qt6-dev \
  nlohmann-json3-dev libssl-dev openssl liblmdb-dev libicu-dev \
  libzxing-dev libqrencode-dev \
  libx11-dev libxtst-dev libxkbcommon-dev libpam0g-dev \
  libcpp-httplib-dev \
  xvfb xauth x11-utils xdotool xclip imagemagick \
  fonts-noto-cjk fonts-dejavu-core fonts-font-awesome \
  clang libclang-rt-14-dev lld

# The app lock verifies the user's password through this PAM service; without it PAM falls
# back to the "other" service. An existing file (perhaps edited by the administrator) stays.
PAM_SERVICE=/etc/pam.d/quendrel-totp
if [ ! -e "$PAM_SERVICE" ]; then
  $SUDO install -m 0644 "$(dirname "$0")/pam.d/quendrel-totp" "$PAM_SERVICE"
fi
