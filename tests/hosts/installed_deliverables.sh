#!/usr/bin/env bash
# The install step as a packager runs it: `cmake --install <build> --prefix <dir> --strip` into
# a fresh prefix, then the installed files used as a host and a user would use them. The LV2
# bundles in lib/lv2 are found and read by lilv's tools and run in jalv on the private JACK
# server; each VST3 bundle in lib/vst3 holds its library in Contents/<arch>-linux, which loads
# and hands out its factory; bin/Tollivane starts on the JACK server, shows its window, and
# quits cleanly when the window is closed, saving its settings. Nothing else may be installed,
# and nothing installed keeps its symbol table.
#
#   installed_deliverables.sh <cmake> <build directory> <config> <x11_close_window helper> <output directory>
#
# The installed tree (<output directory>/prefix) and the logs are left in the output directory.
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 5 ] || { echo "usage: $0 <cmake> <build directory> <config> <x11_close_window> <output directory>" >&2; exit 2; }
cmake=$1 build=$2 config=$3
prefix=$5/prefix
source "$here/../e2e/standalone_session.sh" "$prefix/bin/Tollivane" "$4" "$5"

# A fresh prefix, so that nothing left by an earlier run stands in for a missing install rule.
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" --config "$config" --strip >"$out/install.log" 2>&1 \
    || fail "cmake --install failed: $(tail -n 20 "$out/install.log")"

arch=$(uname -m)
lv2_dir=$prefix/lib/lv2
vst3_dir=$prefix/lib/vst3
plugins=(TollivaneSynth TollivaneFX)
uris=(https://tollivane.invalid/plugins/synth https://tollivane.invalid/plugins/fx)

# Every deliverable where the README says, and nothing else: no tests, no JUCE, no libraries.
[ -x "$prefix/bin/Tollivane" ] || fail "no executable bin/Tollivane under the prefix"
for plugin in "${plugins[@]}"; do
    [ -f "$lv2_dir/$plugin.lv2/lib$plugin.so" ] || fail "no lib/lv2/$plugin.lv2/lib$plugin.so"
    [ -f "$lv2_dir/$plugin.lv2/manifest.ttl" ] || fail "no lib/lv2/$plugin.lv2/manifest.ttl"
    [ -f "$vst3_dir/$plugin.vst3/Contents/$arch-linux/$plugin.so" ] \
        || fail "no lib/vst3/$plugin.vst3/Contents/$arch-linux/$plugin.so"
done
unexpected=$(cd "$prefix" && find . -type f -printf '%P\n' \
    | grep -Ev '^(bin/Tollivane|lib/lv2/Tollivane(Synth|FX)\.lv2/[^/]+|lib/vst3/Tollivane(Synth|FX)\.vst3/Contents/.+)$' || true)
[ -z "$unexpected" ] || fail "installed beyond the three deliverables: $unexpected"
# --strip reaches the libraries inside the bundles too; what follows runs the stripped files.
for binary in "$prefix/bin/Tollivane" "$lv2_dir"/*.lv2/*.so "$vst3_dir"/*.vst3/Contents/*/*.so; do
    sections=$(readelf -S --wide "$binary") || fail "readelf cannot read $binary"
    ! grep -q '\.symtab' <<<"$sections" || fail "cmake --install --strip left the symbols in $binary"
done

# lilv sees only the installed folder: LV2_PATH replaces its default search path.
export LV2_PATH=$lv2_dir
listed=$(lv2ls) || fail "lv2ls failed"
for i in 0 1; do
    grep -Fxq "${uris[i]}" <<<"$listed" || fail "lv2ls does not list ${uris[i]} in $lv2_dir: $listed"
    # The whole output first: a reader that stops early can kill lv2info with SIGPIPE.
    info=$(lv2info "${uris[i]}") || fail "lv2info cannot read ${uris[i]}"
    binary=$(awk '$1 == "Binary:" { print $2; exit }' <<<"$info")
    [ "$binary" = "file://$lv2_dir/${plugins[i]}.lv2/lib${plugins[i]}.so" ] \
        || fail "lv2info gives ${uris[i]} the binary '$binary', not the installed one"
done
python3 "$here/lv2_plugin_info.py" "$lv2_dir" "$lv2_dir" >"$out/lv2_plugin_info.log" 2>&1 \
    || fail "the installed LV2 bundles differ from the built ones: $(tail -n 20 "$out/lv2_plugin_info.log")"

# Each VST3 library loads with what it links against, and the factory that a host asks it for
# names the plug-in (both of its classes, the processor and the controller).
names=("Tollivane Synth" "Tollivane FX")
for i in 0 1; do
    library=$vst3_dir/${plugins[i]}.vst3/Contents/$arch-linux/${plugins[i]}.so
    classes=$(python3 "$here/vst3_factory_names.py" "$library" 2>&1) \
        || fail "the installed ${plugins[i]}.vst3 does not load: $classes"
    [ "$classes" = "${names[i]}"$'\n'"${names[i]}" ] \
        || fail "the installed ${plugins[i]}.vst3 gives the classes: $classes"
done

start_jack

# jalv_loads <client name> <plugin URI> <audio port>: jalv instantiates the plug-in from the
# installed library and shows its ports, then quits at the end of its input, unloading it.
jalv_loads() {
    start_jalv "$1" "$2"
    wait_for_port "$1:$3"
    stop_jalv
}
jalv_loads tollivane_installed_synth "${uris[0]}" audio_out_1
jalv_loads tollivane_installed_fx "${uris[1]}" audio_in_1

# The installed application, until its window is closed.
start_display
write_settings
start_app installed
quit_app
grep -q '<VALUE name="filterState"' "$settings" \
    || fail "the installed application saved no state in $settings: $(cat "$settings")"
echo ok
