#!/usr/bin/env bash
# Runs the standalone application in a real X window (Xvfb) on a JACK server with the dummy
# backend, checks the editor on a screenshot, closes the window as a user would and checks
# that the application quit cleanly and saved its state. Then sets "inputMode" to Audio in
# that saved state block, and nothing else, and runs the application a second time: it must
# open in Audio mode and save Audio back.
#
#   standalone_window.sh <Tollivane binary> <x11_close_window helper> [output directory]
#
# The screenshots, logs and settings files of both runs are left in the output directory.
set -euo pipefail

app="$1"
close_window="$2"
out="${3:-$(mktemp -d)}"
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.log "$out"/*.settings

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

settings="$HOME/.config/Tollivane.settings"
cat >"$settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000" audioDeviceBufferSize="512"/>
  </VALUE>
</PROPERTIES>
EOF

# state_tool get <settings file>          prints the "inputMode" value of the saved state
# state_tool set <settings file> <value>  rewrites that value, and nothing else, in place
# The state block is stored under "filterState" as JUCE's MemoryBlock::toBase64Encoding text,
# "<size>.<characters>": six bits per character, least significant first, in JUCE's own
# alphabet. The block: "VC2!", the XML length (32-bit little-endian), the XML, a zero byte.
state_tool() {
    python3 - "$@" <<'PY'
import re
import sys
import xml.etree.ElementTree as ET

ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
STATE = re.compile(r'(<VALUE name="filterState" val=")([^"]*)(")')

def decode(text):
    size_text, dot, chars = text.partition(".")
    size = int(size_text)
    if not dot or len(chars) != (size * 8 + 5) // 6 or any(c not in ALPHABET for c in chars):
        sys.exit(f"not the base64 text of a {size}-byte block: {text[:40]}...")
    bits = 0
    for i, c in enumerate(chars):
        bits |= ALPHABET.index(c) << (6 * i)
    return (bits & ((1 << (8 * size)) - 1)).to_bytes(size, "little")

def encode(data):
    bits = int.from_bytes(data, "little")
    count = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(ALPHABET[(bits >> (6 * i)) & 63] for i in range(count))

def parse_block(data):
    length = int.from_bytes(data[4:8], "little")
    if data[:4] != b"VC2!" or len(data) != length + 9 or data[-1] != 0:
        sys.exit(f"not a saved state block: {data[:16]!r}...")
    root = ET.fromstring(data[8:8 + length])
    if root.tag.lower() != "parameters":
        sys.exit(f"saved state has the root element {root.tag}")
    found = [p for p in root.iter("PARAM") if p.get("id") == "inputMode"]
    if len(found) != 1:
        sys.exit(f"saved state has {len(found)} inputMode elements")
    return root, found[0]

command, path = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read()
states = STATE.findall(text)
if len(states) != 1:
    sys.exit(f"{len(states)} saved states in {path}")
root, param = parse_block(decode(states[0][1]))

if command == "get":
    print(format(float(param.get("value")), "g"))
else:
    param.set("value", sys.argv[3])
    body = ('<?xml version="1.0" encoding="UTF-8"?> ' + ET.tostring(root, encoding="unicode")).encode("utf-8")
    block = b"VC2!" + len(body).to_bytes(4, "little") + body + b"\0"
    assert decode(encode(block)) == block
    text = STATE.sub(lambda m: m.group(1) + encode(block) + m.group(3), text)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
PY
}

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

# The screenshot of the current run: $out/screen-<run>.png, and the editor cut from it.
shot() {
    xwd -root -silent >"$work/screen.xwd"
    convert "xwd:$work/screen.xwd" "$out/screen-$run.png"
    convert "$out/screen-$run.png" -crop "356x530+${editor_x}+${editor_y}" +repage "$out/editor-$run.png"
    convert "$out/editor-$run.png" -depth 8 "rgb:$work/editor.rgb"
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

# check_editor <MIDI|Audio>: the editor's checks, in editor coordinates (panel minus (32, 58)).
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
    run="$1"
    local mode="$2" expected status saved
    if [ "$mode" = MIDI ]; then expected=1; else expected=0; fi

    "$app" >"$out/app-$run.log" 2>&1 &
    app_pid=$!

    wait_for 30 ports_connected || fail "$run run: the application's JACK ports did not appear"
    kill -0 "$app_pid" 2>/dev/null || fail "$run run: the application exited early"

    win_w=0 win_h=0 win_x=0 win_y=0 border=0
    wait_for 20 read_window || read_window \
        || fail "$run run: no window holding the 356 x 530 editor (last seen ${win_w}x${win_h})"
    editor_x=$(( win_x + border ))
    editor_y=$(( win_y + win_h - border - 530 ))

    # The first paints can take a moment: retry the whole set of checks for a few seconds.
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        failures=()
        shot
        check_editor "$mode"
        [ ${#failures[@]} -eq 0 ] && break
        sleep 0.5
    done
    [ ${#failures[@]} -eq 0 ] \
        || fail "$run run, $mode mode: editor checks failed: ${failures[*]} (see $out/editor-$run.png)"
    kill -0 "$app_pid" 2>/dev/null || fail "$run run: the application exited while showing its window"

    # Close the window the way a window manager's close button does.
    "$close_window" Tollivane || fail "$run run: could not ask the window to close"
    wait_for 20 bash -c "! kill -0 $app_pid 2>/dev/null" \
        || fail "$run run: the application did not quit after its window was closed"
    set +e
    wait "$app_pid"
    status=$?
    set -e
    app_pid=""
    [ "$status" -eq 0 ] || fail "$run run: the application exited with status $status"

    cp "$settings" "$out/Tollivane-$run.settings"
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
