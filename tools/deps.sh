#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: skips what is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config locales
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libboost-filesystem-dev libboost-system-dev libboost-thread-dev libboost-test-dev
  libagg-dev libfreetype-dev libpng-dev zlib1g-dev libx11-dev libxext-dev libxtst-dev
  xvfb xauth python3
  juce-modules-source-data ttf-bitstream-vera
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
