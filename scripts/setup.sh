#!/usr/bin/env bash
# Installs what building, running and testing PyranaDemo needs on Debian 12.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config   # toolchain
  qt6-base-dev qt6-base-dev-tools libgl-dev       # Qt 6 Widgets and Test
  libgtest-dev libgmock-dev libbenchmark-dev      # tests and benchmarks
  nlohmann-json3-dev                              # JSON for pyrana-check (header only)
  clang libclang-rt-14-dev                        # libFuzzer and sanitizer runtimes
  fonts-arphic-uming                              # a Song/Ming CJK font for the dialog
  xvfb xauth dbus-daemon at-spi2-core             # the dialog on the accessibility bus in a test
  python3-gi gir1.2-atspi-2.0                     # ...driven as a screen reader drives it
  libfprint-2-dev libglib2.0-dev                  # the libfprint capture library (real USB readers)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
