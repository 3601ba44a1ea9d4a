#!/usr/bin/env bash
# Installs the Debian packages Tonquill needs, for one of two purposes:
#   install-deps.sh run    building and running the program: compiler, CMake,
#                          Ninja, Qt, FFTW, the client libraries of PulseAudio
#                          and ALSA. Never a sound server or a test tool: the
#                          program uses the desktop's own sound server.
#   install-deps.sh test   that, plus the test rig: GoogleTest, Google
#                          Benchmark, PulseAudio and PipeWire servers for the
#                          tests' private servers, Xvfb and window managers,
#                          sox, ALSA's plugins and utilities.
# --list prints the packages of that purpose, one a line, and installs nothing.
# Idempotent: does nothing when every package is already present.
set -euo pipefail

RUN_PACKAGES=(
  cmake ninja-build g++ make pkg-config
  qt6-base-dev
  libfftw3-dev
  libpulse-dev        # client library only
  libasound2-dev
)

TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  sox                 # the peer chain in bench/
  libsox-fmt-pulse    # sox reading and writing a PulseAudio server, for bench_engine
  pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
  pipewire wireplumber pipewire-pulse dbus-daemon  # a private PipeWire (wireplumber needs a session bus)
  xvfb xauth libxcb1-dev
  openbox fluxbox icewm  # window managers that frame windows each their own way
)

usage() {
  echo "usage: $0 run|test [--list]" >&2
  exit 2
}

purpose=""
list=false
for arg in "$@"; do
  case "$arg" in
    run|test) purpose="$arg" ;;
    --list) list=true ;;
    *) usage ;;
  esac
done
[ -n "$purpose" ] || usage

packages=("${RUN_PACKAGES[@]}")
if [ "$purpose" = test ]; then
  packages+=("${TEST_PACKAGES[@]}")
fi

if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for pkg in "${packages[@]}"; do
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

# The tests start PipeWire privately. Installing it enables its user services
# for every login, where it would take the desktop's sound from a PulseAudio
# that runs there: what this script brought starts nothing on its own. A
# PipeWire that was installed before is left as it was.
units=()
for pkg in "${missing[@]}"; do
  case "$pkg" in
    pipewire) units+=(pipewire.socket pipewire.service) ;;
    wireplumber) units+=(wireplumber.service) ;;
    pipewire-pulse) units+=(pipewire-pulse.socket pipewire-pulse.service) ;;
  esac
done
if [ ${#units[@]} -gt 0 ] && command -v systemctl >/dev/null; then
  $SUDO systemctl --global disable "${units[@]}" || echo "could not disable ${units[*]} for logins" >&2
fi
