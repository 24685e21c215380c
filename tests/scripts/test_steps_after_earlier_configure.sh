#!/usr/bin/env bash
# scripts/test.sh on a tree that an earlier configure left without its tests, as the README's build
# without the tests leaves build/: each of its test runs fails while the tree holds no test, and
# its configure brings back every test that a fresh tree has, with the install folders under the
# prefix. The trees are configured, not built, and no test of theirs runs; they are made in a
# temporary folder, away from the build tree whose install scripts another test copies.
#
#   test_steps_after_earlier_configure.sh <scripts/test_steps.sh> <output directory for the logs>
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 <test_steps.sh> <output directory>" >&2; exit 2; }
out=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$1"
rm -rf "$out"
mkdir -p "$out" || fail "cannot create $out"
trees=$(mktemp -d) || fail "cannot create a temporary folder"
trap 'rm -rf "$trees"' EXIT
earlier=$trees/earlier fresh=$trees/fresh

cmake -S "$tollivane_source_dir" -B "$earlier" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLLIVANE_BUILD_TESTS=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTOLLIVANE_INSTALL_LV2DIR="$trees/home/.lv2" -DTOLLIVANE_INSTALL_VST3DIR="$trees/home/.vst3" \
    >"$out/earlier.log" 2>&1 || fail "the configure without tests failed: $(tail -n 20 "$out/earlier.log")"

for step in run_gcc_tests run_clang_tests; do
    "$step" "$earlier" >"$out/$step.log" 2>&1 && fail "$step passed on a tree with no test: $(cat "$out/$step.log")"
    grep -q 'No tests were found' "$out/$step.log" || fail "$step failed, but not for want of tests: $(cat "$out/$step.log")"
done

configure_gcc_tree "$earlier" >"$out/reconfigure.log" 2>&1 \
    || fail "test.sh's configure of the earlier tree failed: $(tail -n 20 "$out/reconfigure.log")"
configure_gcc_tree "$fresh" >"$out/fresh.log" 2>&1 \
    || fail "test.sh's configure of a fresh tree failed: $(tail -n 20 "$out/fresh.log")"

# The names of the tests a run would run (a test program not built yet stands as <target>_NOT_BUILT).
test_names() { sed -n 's/^ *Test *#[0-9]*: //p' "$1"; }
run_gcc_tests "$earlier" -N >"$out/earlier_tests.log" 2>&1 || fail "run_gcc_tests -N failed: $(cat "$out/earlier_tests.log")"
ctest --test-dir "$fresh" -N >"$out/fresh_tests.log" 2>&1 || fail "ctest -N failed: $(cat "$out/fresh_tests.log")"
[ "$(test_names "$out/fresh_tests.log" | wc -l)" -gt 20 ] || fail "a fresh tree lists few tests: $(cat "$out/fresh_tests.log")"
listed=$(diff <(test_names "$out/fresh_tests.log") <(test_names "$out/earlier_tests.log")) \
    || fail "test.sh's run of the reconfigured tree differs from a fresh tree's tests (< fresh, > reconfigured): $listed"

# What an earlier configure chose and the tests rely on, given anew.
setting() { sed -n "s/^$1:[A-Z]*=//p" "$earlier/CMakeCache.txt"; }
for pair in CMAKE_BUILD_TYPE=Release CMAKE_CXX_COMPILER=/usr/bin/g++ \
            TOLLIVANE_INSTALL_LV2DIR=lib/lv2 TOLLIVANE_INSTALL_VST3DIR=lib/vst3; do
    [ "$(setting "${pair%%=*}")" = "${pair#*=}" ] \
        || fail "the reconfigured tree keeps ${pair%%=*} '$(setting "${pair%%=*}")', not '${pair#*=}'"
done
echo ok
