#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again:
# it installs only what is missing and updates the package lists at most once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-dev lld
  libssl-dev openssl libsqlite3-dev libqrencode-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-cryptography
  dosfstools
  mtools
  libfuse3-dev
  fuse3
  ntfs-3g
  gocryptfs
  bindfs
  libcurl4-openssl-dev
  file
  libgdk-pixbuf2.0-bin
  libwxgtk3.2-dev libgtk-3-dev
  xvfb xauth xsettingsd
  x11-utils xdg-utils
  xdotool openbox trayer
  fonts-noto-cjk fonts-liberation
  librsvg2-bin
  imagemagick
  zbar-tools
  dbus-daemon
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
