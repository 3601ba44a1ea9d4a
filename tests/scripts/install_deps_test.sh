#!/usr/bin/env bash
# What scripts/install-deps.sh installs for `make run` and for `make test`:
# building and running never bring a sound server, a virtual display, a window
# manager or another test tool, not even as a dependency on a machine that has
# nothing yet; the test rig brings all of them.
#
# The dependencies are resolved by apt on an empty package state (nothing
# installed), from the machine's package lists; without lists that know the
# packages the resolution is skipped (exit 77).
set -euo pipefail

script="$1/scripts/install-deps.sh"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mapfile -t run < <(bash "$script" run --list)
mapfile -t test < <(bash "$script" test --list)

# Packages that only the tests need, by name or by the start of their name.
rig_pattern='^(pulseaudio|pipewire|wireplumber|jackd|xvfb|xserver-|openbox|fluxbox|icewm|sox|libgtest|libgmock|googletest|libbenchmark|alsa-utils|libasound2-plugins)'

for pkg in "${run[@]}"; do
  if [[ "$pkg" =~ $rig_pattern ]]; then
    fail "run list names $pkg"
  fi
done
for pkg in "${run[@]}"; do
  printf '%s\n' "${test[@]}" | grep -qx -- "$pkg" || fail "test list lacks $pkg, which building needs"
done
for pkg in pulseaudio pulseaudio-utils pipewire wireplumber pipewire-pulse dbus-daemon xvfb xauth openbox fluxbox icewm \
           sox libasound2-plugins alsa-utils libgtest-dev libgmock-dev libbenchmark-dev; do
  printf '%s\n' "${test[@]}" | grep -qx -- "$pkg" || fail "test list lacks $pkg"
done

# Everything apt would install for each list on a machine with nothing installed.
status=$(mktemp)
trap 'rm -f "$status"' EXIT
resolve() {
  apt-get install -s -q --no-install-recommends -o Dir::State::status="$status" "$@" 2>&1
}
if ! command -v apt-get >/dev/null || ! run_plan=$(resolve "${run[@]}"); then
  echo "apt cannot resolve the packages here (no apt or no package lists): closure not checked" >&2
  [ $failures -eq 0 ] || exit 1
  exit 77
fi
run_installs=$(awk '/^Inst /{print $2}' <<<"$run_plan")
echo "make run installs on an empty machine: $(wc -l <<<"$run_installs") packages"
bad=$(grep -E -- "$rig_pattern" <<<"$run_installs" || true)
[ -z "$bad" ] || fail "make run would install: $(tr '\n' ' ' <<<"$bad")"

if ! test_plan=$(resolve "${test[@]}"); then
  fail "apt cannot resolve the test list: $test_plan"
else
  test_installs=$(awk '/^Inst /{print $2}' <<<"$test_plan")
  for pkg in pulseaudio pipewire wireplumber pipewire-pulse xvfb openbox fluxbox icewm sox; do
    grep -qx -- "$pkg" <<<"$test_installs" || fail "make test would not install $pkg"
  done
fi

[ $failures -eq 0 ]
