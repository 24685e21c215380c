#!/usr/bin/env bash
# scripts/setup.sh while another package manager holds apt's locks, as the unattended upgrades of a
# fresh cloud machine's first boot do: it waits, says so once a step, and goes on when the lock is
# free; a failure that is not a lock ends it at once. apt-get, dpkg-query, debconf-set-selections
# and sudo are stand-ins that print what apt 2.6 prints, so nothing is installed and no real lock
# is taken.
#
#   setup_waits_for_locks.sh <scripts/setup.sh> <output directory>
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 <setup.sh> <output directory>" >&2; exit 2; }
setup=$1 out=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out/bin" || fail "cannot create $out"

# Every package is missing.
cat >"$out/bin/dpkg-query" <<'SH'
#!/bin/sh
echo "unknown ok not-installed"
SH
cat >"$out/bin/sudo" <<'SH'
#!/bin/sh
exec "$@"
SH
cat >"$out/bin/debconf-set-selections" <<'SH'
#!/bin/sh
echo "debconf-set-selections $(cat "$1")" >>"$FAKE_APT_DIR/calls"
SH
# apt-get fails on a held lock as often as FAKE_<STEP>_LOCKED says, with apt's own words, then
# does as FAKE_<STEP>_THEN says: succeed, or fail as a missing package does.
cat >"$out/bin/apt-get" <<'SH'
#!/bin/bash
for step in update install; do
    for arg in "$@"; do [ "$arg" = "$step" ] && break 2; done
done
echo "apt-get $step $*" >>"$FAKE_APT_DIR/calls"
count=$FAKE_APT_DIR/$step.count
n=$(( $(cat "$count" 2>/dev/null || echo 0) + 1 ))
echo $n >"$count"
locked_var=FAKE_${step^^}_LOCKED then_var=FAKE_${step^^}_THEN
if [ "$n" -le "${!locked_var:-0}" ]; then
    if [ "$step" = update ]; then
        echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
        echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    elif [ "$n" -eq 1 ]; then
        echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4343 (unattended-upgr)" >&2
        echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
    else
        # What apt says once DPkg::Lock::Timeout has run out.
        echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
    fi
    exit 100
fi
if [ "${!then_var:-succeed}" = missing ]; then
    echo "E: Unable to locate package tollivane-missing" >&2
    exit 100
fi
echo "apt-get $step done"
SH
chmod +x "$out/bin"/*

# run_setup <name> <VAR=value...>: setup.sh with the stand-ins; its status, stderr and calls are
# left in $status, $errors and $calls.
run_setup() {
    local dir=$out/$1
    mkdir -p "$dir"
    env PATH="$out/bin:$PATH" FAKE_APT_DIR="$dir" "${@:2}" bash "$setup" >"$dir/stdout" 2>"$dir/stderr"
    status=$?
    errors=$(cat "$dir/stderr")
    calls=$(cat "$dir/calls" 2>/dev/null)
}

# The lists' lock held through the first try of apt-get update, dpkg's through the first two of
# the install (the second try already waited in apt itself, DPkg::Lock::Timeout).
run_setup held FAKE_UPDATE_LOCKED=1 FAKE_INSTALL_LOCKED=2
[ "$status" -eq 0 ] || fail "setup.sh failed on locks that were freed: $errors"
waits=$(grep -c '^setup.sh: waiting up to 10 minutes' <<<"$errors")
[ "$waits" -eq 2 ] || fail "setup.sh said $waits times that it waits, not once for each locked step: $errors"
grep -q 'waiting.*/var/lib/apt/lists/lock.*held by process 4242 (apt-get)' <<<"$errors" \
    || fail "the wait for the lists' lock does not name the lock and who holds it: $errors"
grep -q 'waiting.*/var/lib/dpkg/lock-frontend.*held by process 4343 (unattended-upgr)' <<<"$errors" \
    || fail "the wait for dpkg's lock does not name the lock and who holds it: $errors"
! grep -q '^E:' <<<"$errors" || fail "setup.sh passed on the errors of the tries that waited: $errors"
[ "$(grep -c '^apt-get update' <<<"$calls")" -eq 2 ] || fail "apt-get update was not tried twice: $calls"
[ "$(grep -c '^apt-get install' <<<"$calls")" -eq 3 ] || fail "apt-get install was not tried three times: $calls"
# Only the first try fails at once; later ones let apt wait for dpkg's locks itself.
first_install=$(grep -m1 '^apt-get install' <<<"$calls")
grep -q 'DPkg::Lock::Timeout=0 ' <<<"$first_install" || fail "the first install waited in apt, silently: $first_install"
! grep '^apt-get install' <<<"$calls" | tail -n +2 | grep -q 'DPkg::Lock::Timeout=0 ' \
    || fail "a later install try did not wait for dpkg's locks in apt: $calls"
grep -q '^debconf-set-selections jackd2 jackd/tweak_rt_limits boolean false$' <<<"$calls" \
    || fail "jackd2's question was not answered: $calls"
grep -q '^apt-get install.* jackd2 .*jalv' <<<"$calls" || fail "the missing packages were not installed: $calls"

# dpkg's lock held throughout, with the wait shortened to 4 s: it gives up once that has passed,
# not before, with apt's error and its own word, and installs nothing after.
started=$SECONDS
run_setup gives_up FAKE_INSTALL_LOCKED=1000 TOLLIVANE_SETUP_LOCK_WAIT_SECONDS=4
[ "$status" -ne 0 ] || fail "setup.sh succeeded though dpkg's lock was never freed"
[ $((SECONDS - started)) -ge 4 ] || fail "setup.sh gave up after $((SECONDS - started)) s, before its 4 s: $errors"
grep -q '^setup.sh: waiting up to 4 seconds' <<<"$errors" || fail "setup.sh did not say how long it waits: $errors"
grep -q "^setup.sh: the package manager's lock is still held after 4 seconds; run scripts/setup.sh again" <<<"$errors" \
    || fail "setup.sh gave up without saying so: $errors"
grep -q '^E: Unable to acquire the dpkg frontend lock' <<<"$errors" || fail "apt's last error was not shown: $errors"
tries=$(grep -c '^apt-get install' <<<"$calls")
[ "$tries" -ge 2 ] || fail "the install was tried $tries times, not again while it waited: $calls"
[ "$(tail -n 1 <<<"$errors" | grep -c 'still held')" -eq 1 ] || fail "setup.sh went on after giving up: $errors"

# No lock, but a package apt does not know: it fails at once, with apt's message, and no wait.
run_setup missing FAKE_INSTALL_THEN=missing
[ "$status" -ne 0 ] || fail "setup.sh succeeded though apt-get install failed"
grep -q 'Unable to locate package tollivane-missing' <<<"$errors" || fail "apt's error was not shown: $errors"
! grep -q 'waiting' <<<"$errors" || fail "setup.sh waited on an error that is not a lock: $errors"
[ "$(grep -c '^apt-get install' <<<"$calls")" -eq 1 ] || fail "a failed install was tried again: $calls"
echo ok
