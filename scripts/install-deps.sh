#!/usr/bin/env bash
# Installs the Debian 12 packages Orbisonic needs to build, run and test,
# skipping what is already there.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  libsqlite3-dev libpulse-dev libcdio-dev libcdio-paranoia-dev libxcb1-dev
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  libgtest-dev libgmock-dev libbenchmark-dev libsoundtouch-dev libsndfile1-dev libmysofa-dev
  libsoxr-dev sox libsox-fmt-mp3
  clang libclang-rt-14-dev
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber
  dbus dbus-x11 playerctl
  xvfb xauth openbox imagemagick x11-utils
  fonts-dseg desktop-file-utils shared-mime-info
  librsvg2-bin appstream mandoc groff-base dpkg-dev lintian file
  python3
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n python3-pyatspi at-spi2-core
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # Wait for another apt or an unattended upgrade instead of failing.
  lock=(-o DPkg::Lock::Timeout=600)
  $sudo apt-get "${lock[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
