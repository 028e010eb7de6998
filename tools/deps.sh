#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: skips what is there.
#
# Usage: tools/deps.sh          what the build, the tests and the benchmarks need
#        tools/deps.sh --fuzz   also clang and its libFuzzer runtime, for tools/fuzz.sh
#        tools/deps.sh --ardour also Ardour 7 (with its headless ardour7-lua), for tools/ardour_lanes.sh
#        tools/deps.sh [--fuzz] [--ardour] --missing   installs nothing: names the packages still missing on one line
#
# Installing needs root: run as root, or as a user who may use sudo. Without either, a missing package ends the
# script with a message naming the packages and exit status 1.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config locales
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libboost-filesystem-dev libboost-system-dev libboost-thread-dev libboost-test-dev
  libagg-dev libfreetype-dev libpng-dev zlib1g-dev libx11-dev libxext-dev libxtst-dev
  xvfb xauth python3
  juce-modules-source-data ttf-bitstream-vera
)

fuzz=0
list_only=0
self=$0
for arg in "$@"; do
  case "$arg" in
    --fuzz) fuzz=1; self="$self --fuzz"; packages+=(clang) ;;
    --ardour) self="$self --ardour"; packages+=(ardour) ;;
    --missing) list_only=1 ;;
    *)
      sed -n '4,7p' "$0" | sed 's/^# \{0,1\}//' >&2
      exit 2 ;;
  esac
done

# Installs those of the named packages that are not installed yet; with --missing only notes them.
still_missing=()
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  if [ "$list_only" = 1 ]; then
    still_missing+=("${missing[@]}")
    return 0
  fi
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "tools/deps.sh: these Debian packages are missing: ${missing[*]}" >&2
      echo "Installing them needs root, and this user is not root and has no sudo: run '$self' as root" >&2
      echo "(su -c '$self'), or install them as root with: apt-get install ${missing[*]}" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

install_missing "${packages[@]}"

# (With --missing before clang is installed, clang's version and so the runtime's package are not known yet.)
if [ "$fuzz" = 1 ] && { [ "$list_only" = 0 ] || command -v clang++ >/dev/null; }; then
  # libFuzzer's runtime comes with clang's version: Debian's libclang-rt-<version>-dev.
  version=$(clang++ -dumpversion | cut -d. -f1)
  if [ ! -f "$(clang++ -print-runtime-dir)/libclang_rt.fuzzer-x86_64.a" ]; then
    install_missing "libclang-rt-$version-dev"
  fi
fi

if [ "$list_only" = 1 ]; then
  echo "${still_missing[*]}"
fi
