#!/usr/bin/env bash
# Installs the Debian packages Tonquill needs to build, run and test.
# Idempotent: does nothing when every package is already present.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ make pkg-config
  qt6-base-dev
  libfftw3-dev
  libpulse-dev
  libasound2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  sox                 # the peer chain in bench/
  libsox-fmt-pulse    # sox reading and writing a PulseAudio server, for bench_engine
  pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
  xvfb xauth libxcb1-dev
  openbox fluxbox icewm  # window managers that frame windows each their own way
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
