#!/usr/bin/env bash
# `cmake --install` from a tree where some deliverables were not built: it must stop before it
# writes anything and say what to build, for whichever components it installs, and still install
# a component whose deliverables were built. The tree is a copy of this build's install scripts,
# pointed at a scratch artefact folder whose LV2 bundles are unfinished (TollivaneSynth.lv2 has
# no manifest, TollivaneFX.lv2 is empty); the real artefacts, which other tests read at the same
# time, are only copied from.
#
#   install_unbuilt.sh <cmake> <build directory> <config> <output directory>
set -uo pipefail
[ $# -eq 4 ] || { echo "usage: $0 <cmake> <build directory> <config> <output directory>" >&2; exit 2; }
cmake=$1 build=$(cd "$2" && pwd) config=$3 out=$4
tree=$out/tree
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out" || fail "cannot create $out"
# Every directory's install script, with the build directory replaced by the scratch tree.
while read -r script; do
    mkdir -p "$tree/$(dirname "$script")" \
        && from=$build/ to=$tree/ perl -pe 's/\Q$ENV{from}\E/$ENV{to}/g' "$build/$script" >"$tree/$script" \
        || fail "cannot copy $script"
done < <(cd "$build" && find . -name cmake_install.cmake -printf '%P\n')
[ -f "$tree/targets/cmake_install.cmake" ] || fail "no install script for targets/ in $build"
! grep -rlF -e "$build/targets/" -e "$build/install_manifest" "$tree" \
    || fail "the copied install scripts still point into $build"

artefacts=targets/%s_artefacts/$config
copy() { mkdir -p "$(dirname "$tree/$1")" && cp -a "$build/$1" "$tree/$1" || fail "cannot copy $1"; }
copy "$(printf "$artefacts" Tollivane)/Standalone/Tollivane"
for plugin in TollivaneSynth TollivaneFX; do
    copy "$(printf "$artefacts" $plugin)/VST3/$plugin.vst3"
done
# A bundle that JUCE's helper never finished: the library is there, its Turtle files are not.
copy "$(printf "$artefacts" TollivaneSynth)/LV2/TollivaneSynth.lv2/libTollivaneSynth.so"
# A bundle never built: the empty folder that configuring leaves.
mkdir -p "$tree/$(printf "$artefacts" TollivaneFX)/LV2/TollivaneFX.lv2" || fail "cannot create TollivaneFX.lv2"

cd "$out" || fail "cannot enter $out"
arch=$(uname -m)
vst3=stage$out/prefix/lib/vst3
# name | DESTDIR | --install arguments | the files under prefix/ and stage/ afterwards, sorted
# ("refused": the install fails, names what is missing, and writes nothing at all)
cases=(
    "everything||--prefix $out/prefix|refused"
    "everything, staged and stripped|$out/stage|--prefix /usr --strip|refused"
    "lv2 component, relative prefix||--prefix prefix --component lv2 --strip|refused"
    "standalone component||--prefix $out/prefix --component standalone --strip|prefix/bin/Tollivane"
    "vst3 component, staged, relative prefix|$out/stage|--prefix prefix --component vst3|$vst3/TollivaneFX.vst3/Contents/$arch-linux/TollivaneFX.so $vst3/TollivaneSynth.vst3/Contents/$arch-linux/TollivaneSynth.so"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name destdir arguments expected <<<"$entry"
    rm -rf "$out/prefix" "$out/stage" "$tree"/install_manifest*.txt
    # shellcheck disable=SC2086
    DESTDIR=$destdir "$cmake" --install "$tree" --config "$config" $arguments >"$out/install.log" 2>&1
    status=$?
    log=$(cat "$out/install.log")
    if [ "$expected" = refused ]; then
        [ "$status" -ne 0 ] || fail "$name: the install succeeded without the LV2 bundles: $log"
        grep -q "TollivaneSynth.lv2 (no .*/TollivaneSynth.lv2/manifest.ttl)" <<<"$log" \
            || fail "$name: the message does not name TollivaneSynth.lv2's missing manifest: $log"
        grep -q "TollivaneFX.lv2 (no .*/libTollivaneFX.so)" <<<"$log" \
            || fail "$name: the message does not name TollivaneFX.lv2: $log"
        ! grep -Eq "Tollivane(Synth|FX)?\.vst3 \(no|Tollivane \(no" <<<"$log" \
            || fail "$name: the message names a deliverable that was built: $log"
        grep -Fq "cmake --build $build" <<<"$log" || fail "$name: the message gives no build command: $log"
        for written in "$out/prefix" "$out/stage" "$tree"/install_manifest*.txt; do
            [ ! -e "$written" ] || fail "$name: a refused install wrote $written: $(find "$written")"
        done
    else
        [ "$status" -eq 0 ] || fail "$name: the install failed: $log"
        installed=$(find prefix stage ! -type d 2>/dev/null | sort | paste -sd ' ')
        [ "$installed" = "$expected" ] || fail "$name: installed '$installed', not '$expected': $log"
    fi
done
echo ok
