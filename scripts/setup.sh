#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Tollivane needs.
# Safe to run again: it only installs what is missing.
set -euo pipefail

packages=(
  build-essential clang libclang-rt-14-dev cmake ninja-build pkg-config
  juce-modules-source lv2-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libgl-dev
  libpng-dev libjpeg-dev zlib1g-dev libexpat1-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev liblilv-dev libxtst-dev
  xvfb xauth x11-utils x11-apps imagemagick fonts-dejavu-core fonts-dejavu-extra fonts-lato
  jackd2 jalv lilv-utils python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"

  # Another package manager may hold the package locks for minutes: on a fresh cloud machine, the
  # unattended upgrades of its first boot do. Each step waits for them, up to 10 minutes, instead
  # of failing at once. apt's DPkg::Lock::Timeout covers only dpkg's own locks, and waits without
  # a word under -qq; the lock of the package lists (apt-get update), that of the downloads and
  # debconf's are waited for here, by trying again.
  # TOLLIVANE_SETUP_LOCK_WAIT_SECONDS shortens the wait for setup.sh's own test.
  lock_wait_seconds=${TOLLIVANE_SETUP_LOCK_WAIT_SECONDS:-600}
  wait_words="$((lock_wait_seconds / 60)) minutes"
  [ $((lock_wait_seconds % 60)) -eq 0 ] || wait_words="$lock_wait_seconds seconds"
  lock_timeout=0
  # What apt, dpkg and debconf say of a lock that another process holds (not of one they may not
  # open): at once, and once DPkg::Lock::Timeout has run out.
  held='Could not get lock|is another process using it|is locked by another process'

  # while_locked <command...>: the command, run again every few seconds while it fails on a lock
  # that another process holds; says so once, and gives up after lock_wait_seconds.
  while_locked() {
    local errors status deadline=""
    errors=$(mktemp)
    lock_timeout=0
    while :; do
      status=0
      "$@" 2>"$errors" || status=$?
      if [ "$status" -eq 0 ] || ! grep -Eq "$held" "$errors"; then
        cat "$errors" >&2
        rm -f "$errors"
        return "$status"
      fi
      if [ -z "$deadline" ]; then
        deadline=$((SECONDS + lock_wait_seconds))
        echo "setup.sh: waiting up to $wait_words for another package manager to finish:" \
          "$(grep -Em1 "$held" "$errors" | sed 's/^[A-Z]: //')" >&2
      elif [ "$SECONDS" -ge "$deadline" ]; then
        cat "$errors" >&2
        rm -f "$errors"
        echo "setup.sh: the package manager's lock is still held after $wait_words;" \
          "run scripts/setup.sh again once the other package manager has finished" >&2
        return "$status"
      fi
      # apt waits for dpkg's locks by itself, the time that is left; the others are tried again.
      lock_timeout=$((deadline - SECONDS))
      sleep 3
    done
  }
  # English messages, for while_locked to recognise; sudo does not pass the environment on.
  as_root() { $sudo_cmd env LC_ALL=C DEBIAN_FRONTEND=noninteractive "$@"; }
  apt_get() { as_root apt-get -o DPkg::Lock::Timeout="$lock_timeout" "$@"; }

  # jackd2 asks about real-time priority during install; answer no. (From a file: a second try
  # needs the answer again.)
  selections=$(mktemp)
  trap 'rm -f "$selections"' EXIT
  echo "jackd2 jackd/tweak_rt_limits boolean false" >"$selections"
  while_locked as_root debconf-set-selections "$selections"
  while_locked apt_get update -qq
  while_locked apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
