#!/usr/bin/env bash
# Runs the standalone application in a real X window (Xvfb) on a JACK server with the dummy
# backend, checks the editor on a screenshot, closes the window as a user would and checks
# that the application quit cleanly and saved its state.
#
#   standalone_window.sh <Tollivane binary> <x11_close_window helper> [output directory]
#
# The screenshots and logs are left in the output directory.
set -euo pipefail

app="$1"
close_window="$2"
out="${3:-$(mktemp -d)}"
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.log

work="$(mktemp -d)"
jack_pid=""
xvfb_pid=""
app_pid=""

cleanup() {
    for pid in "$app_pid" "$xvfb_pid" "$jack_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for log in "$out"/*.log; do
        [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

# wait_for <seconds> <command...>: retries the command every 0.2 s.
wait_for() {
    local i tries=$(( $1 * 5 ))
    shift
    for (( i = 0; i < tries; ++i )); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    return 1
}

# A private home for the settings file, a private JACK server, a private display.
export HOME="$work/home"
mkdir -p "$HOME/.config"
export JACK_DEFAULT_SERVER="tollivane-e2e-$$"
export JACK_NO_START_SERVER=1

jackd --no-realtime -d dummy -r 48000 -p 512 >"$out/jackd.log" 2>&1 &
jack_pid=$!
wait_for 20 jack_lsp || fail "the JACK server did not start"

# -noreset keeps the window-manager atoms alive between clients.
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp -noreset 9>"$work/display" >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
"$close_window" --prepare || fail "cannot reach the X display $DISPLAY"

cat >"$HOME/.config/Tollivane.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000" audioDeviceBufferSize="512"/>
  </VALUE>
</PROPERTIES>
EOF

"$app" >"$out/app.log" 2>&1 &
app_pid=$!

# The audio device is open once the client's ports exist and are connected.
ports_connected() {
    local connections
    connections="$(jack_lsp -c)"
    for n in 1 2; do
        grep -qx "Tollivane:out_$n" <<<"$connections" || return 1
        grep -qx "Tollivane:in_$n" <<<"$connections" || return 1
    done
    jack_lsp -c Tollivane:out_1 | grep -q "system:playback_1"
}
wait_for 30 ports_connected || fail "the application's JACK ports did not appear"
kill -0 "$app_pid" 2>/dev/null || fail "the application exited early"

# Window geometry: "0x... "Tollivane": (...)  WxH+X+Y  +X+Y". The window may show before
# it takes the editor's size, so wait until it holds the 356 x 530 editor: equal side
# borders, the title bar and the input banner above it.
read_window() {
    local line
    line="$(xwininfo -root -tree | grep -m 1 '"Tollivane": (')" || return 1
    read -r win_w win_h win_x win_y < <(sed -E 's/.*\) +([0-9]+)x([0-9]+)\+(-?[0-9]+)\+(-?[0-9]+).*/\1 \2 \3 \4/' <<<"$line")
    border=$(( (win_w - 356) / 2 ))
    (( border >= 0 && border <= 8 && win_w - 356 == 2 * border && win_h >= 530 + 2 * border ))
}
win_w=0 win_h=0 win_x=0 win_y=0 border=0
wait_for 20 read_window || read_window || fail "no window holding the 356 x 530 editor (last seen ${win_w}x${win_h})"
editor_x=$(( win_x + border ))
editor_y=$(( win_y + win_h - border - 530 ))

shot() {
    xwd -root -silent >"$work/screen.xwd"
    convert "xwd:$work/screen.xwd" "$out/screen.png"
    convert "$out/screen.png" -crop "356x530+${editor_x}+${editor_y}" +repage "$out/editor.png"
    convert "$out/editor.png" -depth 8 "rgb:$work/editor.rgb"
}

# pixel <x> <y>: "r g b" of an editor pixel.
pixel() { od -An -tu1 -j $(( ($2 * 356 + $1) * 3 )) -N 3 "$work/editor.rgb" | xargs; }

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
    convert "$out/editor.png" -crop "${3}x${4}+${1}+${2}" +repage -alpha off -depth 8 txt:- \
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
dark() { local r g b; read -r r g b < <(pixel "$1" "$2"); (( r + g + b < 3 * 90 )); }

# The first paints can take a moment: retry the whole set of checks for a few seconds.
for _ in 1 2 3 4 5 6 7 8 9 10; do
    failures=()
    shot
    # Editor coordinates; the standalone opens in MIDI mode.
    check "MIDI segment lit" near 158 425 8bc34a 40
    check "Audio segment dark" near 108 425 151a16 30
    check "logo lettering cream" at_least 150 58 52 230 60 f1ead2 40
    check "logo swash green" at_least 20 58 52 230 60 8cc84b 40
    check "Frog caption" at_least 12 168 112 128 18 f0ead6 50
    check "Glide caption" at_least 12 168 212 128 18 f0ead6 50
    check "Dirt caption" at_least 12 168 312 128 18 f0ead6 50
    check "Frog knob" dark 232 158
    check "Glide knob" dark 232 258
    check "Dirt knob" dark 232 358
    [ ${#failures[@]} -eq 0 ] && break
    sleep 0.5
done
[ ${#failures[@]} -eq 0 ] || fail "editor checks failed: ${failures[*]} (see $out/editor.png)"
kill -0 "$app_pid" 2>/dev/null || fail "the application exited while showing its window"

# Close the window the way a window manager's close button does.
"$close_window" Tollivane || fail "could not ask the window to close"
wait_for 20 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "the application did not quit after its window was closed"
set +e
wait "$app_pid"
status=$?
set -e
app_pid=""
[ "$status" -eq 0 ] || fail "the application exited with status $status"

# The state block is stored as JUCE's base64 text: "<size>.<characters>".
grep -Eq '<VALUE name="filterState" val="[0-9]+\.[^"]+"' "$HOME/.config/Tollivane.settings" \
    || fail "no saved state in the settings file: $(cat "$HOME/.config/Tollivane.settings")"
cp "$HOME/.config/Tollivane.settings" "$out/Tollivane.settings"

echo "PASS: editor shown at $editor_x,$editor_y in a ${win_w}x${win_h} window; quit cleanly with its state saved"
