#!/usr/bin/env bash
# Runs the standalone application in a real X window (Xvfb) on a JACK server with the dummy
# backend, checks the editor on a screenshot, closes the window as a user would and checks
# that the application quit cleanly and saved its state. Then sets "inputMode" to Audio in
# that saved state block, and nothing else, and runs the application a second time: it must
# open in Audio mode and save Audio back.
#
#   standalone_window.sh <Tollivane binary> <x11_close_window helper> <output directory>
#
# The screenshots, logs and settings files of both runs are left in the output directory.
source "$(cd "$(dirname "$0")" && pwd)/standalone_session.sh"

start_jack
start_display
write_settings

# The screenshot of the current run: $out/screen-<run>.png, and the editor cut from it.
shot() {
    xwd -root -silent >"$session_dir/screen.xwd"
    convert "xwd:$session_dir/screen.xwd" "$out/screen-$run.png"
    convert "$out/screen-$run.png" -crop "${editor_width}x${editor_height}+${editor_x}+${editor_y}" +repage \
        "$out/editor-$run.png"
    convert "$out/editor-$run.png" -depth 8 "rgb:$session_dir/editor.rgb"
}

# pixel <x> <y>: "r g b" of an editor pixel.
pixel() { od -An -tu1 -j $(( ($2 * editor_width + $1) * 3 )) -N 3 "$session_dir/editor.rgb" | xargs; }

# within <r> <g> <b> <rrggbb> <tolerance>: every channel within the tolerance.
within() {
    local er=$(( 16#${4:0:2} )) eg=$(( 16#${4:2:2} )) eb=$(( 16#${4:4:2} ))
    (( ($1 - er) * ($1 - er) <= $5 * $5 && ($2 - eg) * ($2 - eg) <= $5 * $5 && ($3 - eb) * ($3 - eb) <= $5 * $5 ))
}

# near <x> <y> <rrggbb> <tolerance>
near() {
    local r g b
    read -r r g b < <(pixel "$1" "$2")
    within "$r" "$g" "$b" "$3" "$4"
}

# count_near <x> <y> <w> <h> <rrggbb> <tolerance>: pixels of the area near the colour.
count_near() {
    convert "$out/editor-$run.png" -crop "${3}x${4}+${1}+${2}" +repage -alpha off -depth 8 txt:- \
        | awk -v er=$(( 16#${5:0:2} )) -v eg=$(( 16#${5:2:2} )) -v eb=$(( 16#${5:4:2} )) -v t="$6" '
              /^[0-9]/ { v = $2; gsub(/[()]/, "", v); split(v, c, ",")
                         if ((c[1] - er) ^ 2 <= t ^ 2 && (c[2] - eg) ^ 2 <= t ^ 2 && (c[3] - eb) ^ 2 <= t ^ 2) n++ }
              END { print n + 0 }'
}

failures=()
check() {
    local what="$1"
    shift
    "$@" || failures+=("$what")
}
at_least() { [ "$(count_near "${@:2}")" -ge "$1" ]; }
at_most() { [ "$(count_near "${@:2}")" -le "$1" ]; }
dark() { local r g b; read -r r g b < <(pixel "$1" "$2"); (( r + g + b < 3 * 90 )); }

# check_editor <MIDI|Audio>: the editor's checks, in editor coordinates.
# A caption's letters give some 70 to 110 cream pixels in its strip; a pointer of the other
# mode's knobs reaching into it some 20 (the Mix pointer over the Dirt strip about 50, so the
# MIDI run also checks that the Auto Level lamp is gone).
check_editor() {
    check "logo lettering cream" at_least 150 58 52 230 60 f1ead2 40
    check "logo swash green" at_least 20 58 52 230 60 8cc84b 40
    check "Frog caption" at_least 40 168 112 128 18 f0ead6 50
    check "Frog knob" dark 232 158
    if [ "$1" = MIDI ]; then
        check "MIDI segment lit" near 158 425 8bc34a 40
        check "Audio segment dark" near 108 425 151a16 30
        check "Glide caption" at_least 40 168 212 128 18 f0ead6 50
        check "Dirt caption" at_least 40 168 312 128 18 f0ead6 50
        check "Glide knob" dark 232 258
        check "Dirt knob" dark 232 358
        check "no Auto Level lamp" at_most 0 92 451 14 12 8bc34a 40
    else
        check "Audio segment lit" near 108 425 8bc34a 40
        check "MIDI segment dark" near 158 425 151a16 30
        check "Warp caption" at_least 40 168 192 128 18 f0ead6 50
        check "Mix caption" at_least 40 168 272 128 18 f0ead6 50
        check "Input caption" at_least 40 168 352 128 18 f0ead6 50
        check "Warp knob" dark 232 238
        check "Mix knob" dark 232 318
        check "Input knob" dark 232 398
        # The "Auto Level" toggle, on by default: its green lamp and its cream caption.
        check "Auto Level lamp lit" at_least 60 92 451 14 12 8bc34a 40
        check "Auto Level caption" at_least 20 111 442 72 30 e9e3ce 50
    fi
}

# run_app <run name> <MIDI|Audio>: starts the application on the current settings file,
# checks that the editor shows that mode, closes the window, and checks that the application
# quit cleanly and saved a state block whose "inputMode" is that mode.
run_app() {
    local mode="$2" expected saved
    if [ "$mode" = MIDI ]; then expected=1; else expected=0; fi

    start_app "$1"

    win_w=0 win_h=0 win_x=0 win_y=0 border=0
    wait_until 20 read_window || read_window \
        || fail "$run run: no window holding the ${editor_width} x ${editor_height} editor (last seen ${win_w}x${win_h})"

    # The first paints can take a moment, and the window may still be moved to its place:
    # retry the whole set of checks for a few seconds, finding the editor again each time.
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        failures=()
        read_window || true
        editor_x=$(( win_x + border ))
        editor_y=$(( win_y + win_h - border - editor_height ))
        shot
        check_editor "$mode"
        [ ${#failures[@]} -eq 0 ] && break
        sleep 0.5
    done
    [ ${#failures[@]} -eq 0 ] \
        || fail "$run run, $mode mode: editor checks failed: ${failures[*]} (see $out/editor-$run.png)"
    is_running "$app_pid" || fail "$run run: the application exited while showing its window"

    quit_app
    grep -Eq '<VALUE name="filterState" val="[0-9]+\.[^"]+"' "$settings" \
        || fail "$run run: no saved state in the settings file: $(cat "$settings")"
    saved="$(state_tool get "$settings")" || fail "$run run: the saved state does not decode"
    [ "$saved" = "$expected" ] || fail "$run run: saved inputMode $saved, expected $expected ($mode)"

    echo "$run run: $mode editor at $editor_x,$editor_y in a ${win_w}x${win_h} window; quit cleanly, saved inputMode $saved"
}

# A fresh start opens in MIDI mode.
run_app first MIDI

# The second run starts from the first one's settings, with only the state's mode set to Audio.
state_tool set "$settings" 0 || fail "could not rewrite the saved state"
[ "$(state_tool get "$settings")" = 0 ] || fail "the rewritten state does not read back as Audio"
cp "$settings" "$out/Tollivane-restored.settings"
run_app second Audio

echo "PASS: editor shown, closed and its state saved; a saved Audio mode restored in a second run"
