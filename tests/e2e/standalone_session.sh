# Sourced by the standalone application's end-to-end tests: the application on the private
# JACK server of jack_session.sh, in a window on a private X display (Xvfb), with its settings
# file in a private home.
#
#   source standalone_session.sh <Tollivane binary> <x11_close_window helper> <output directory> [<test's own>...]
#
# The logs, settings files and whatever else a test writes to the output directory are kept.
# Arguments after the first three are left to the test, in test_args.
e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$e2e_dir/../common/jack_session.sh"

[ $# -ge 3 ] || fail "usage: $0 <Tollivane binary> <x11_close_window helper> <output directory> [...]"
readonly app=$1 close_window=$2 out=$3
readonly test_args=("${@:4}")
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.log "$out"/*.settings "$out"/*.wav
log_dir=$out

# The editor's size: the visible part of the controls panel, whose point (32, 58) is the
# editor's top-left corner.
readonly editor_width=356 editor_height=530

export HOME="$session_dir/home"
readonly settings="$HOME/.config/Tollivane.settings"
mkdir -p "$HOME/.config"

run=""
app_pid=""

start_display() {
    start_xvfb
    "$close_window" --prepare || fail "cannot reach the X display $DISPLAY"
}

state_tool() { python3 "$e2e_dir/state_tool.py" "$@"; }

# write_settings [<inputMode value>]: a settings file whose audio device is the JACK server;
# with a value, also the audio input unmuted and a saved state holding only that mode.
write_settings() {
    local extra=""
    if [ $# -gt 0 ]; then
        extra="  <VALUE name=\"shouldMuteInput\" val=\"0\"/>
  <VALUE name=\"filterState\" val=\"$(state_tool block "$1")\"/>"
    fi
    cat >"$settings" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="$JACK_RATE" audioDeviceBufferSize="$JACK_PERIOD"/>
  </VALUE>
$extra
</PROPERTIES>
EOF
}

# The audio device is open once the client's ports exist and are connected.
ports_connected() {
    local connections n
    connections=$(jack_listing -c) || return 1
    for n in 1 2; do
        grep -qx "Tollivane:out_$n" <<<"$connections" || return 1
        grep -qx "Tollivane:in_$n" <<<"$connections" || return 1
    done
    connections=$(jack_listing -c Tollivane:out_1) || return 1
    grep -q "system:playback_1" <<<"$connections"
}

# window_shown: the application's window is mapped at its editor's size. A close request
# reaches JUCE's window only once it is mapped (as a window manager's close button would): one
# sent while the window is still being built, unmapped, is lost.
window_shown() {
    local line id size
    line=$(xwininfo -root -tree | grep -m 1 '"Tollivane": (') || return 1
    read -r id _ <<<"$line"
    [[ $id == 0x* ]] || return 1   # xwininfo -id without an id waits for a mouse click
    size=$(sed -E 's/.*\) +([0-9]+)x([0-9]+)\+.*/\1 \2/' <<<"$line")
    (( ${size% *} >= editor_width && ${size#* } >= editor_height )) || return 1
    xwininfo -id "$id" | grep -q 'Map State: IsViewable'
}

# read_window: the application's window geometry, "0x... "Tollivane": (...)  WxH+X+Y  +X+Y",
# in win_w, win_h, win_x, win_y. The window may show before it takes the editor's size, so
# true only once it holds the editor: equal side borders, the title bar and the input banner
# above it.
read_window() {
    local line
    line="$(xwininfo -root -tree | grep -m 1 '"Tollivane": (')" || return 1
    read -r win_w win_h win_x win_y < <(sed -E 's/.*\) +([0-9]+)x([0-9]+)\+(-?[0-9]+)\+(-?[0-9]+).*/\1 \2 \3 \4/' <<<"$line")
    border=$(( (win_w - editor_width) / 2 ))
    (( border >= 0 && border <= 8 && win_w - editor_width == 2 * border && win_h >= editor_height + 2 * border ))
}

# start_app <run name>: starts the application on the current settings file and waits until
# its audio device runs.
start_app() {
    run=$1
    spawn "app-$run" "$app"
    app_pid=$spawned_pid
    wait_until 30 ports_connected || fail "$run run: the application's JACK ports did not appear"
    is_running "$app_pid" || fail "$run run: the application exited early"
}

# Closes the window the way a window manager's close button does; the application must quit
# cleanly, and so save its settings.
quit_app() {
    wait_until 20 window_shown || fail "$run run: the application shows no window"
    "$close_window" Tollivane || fail "$run run: could not ask the window to close"
    wait_until 20 not_running "$app_pid" \
        || fail "$run run: the application did not quit after its window was closed:
$(describe_process "$app_pid")"
    local status=0
    reap "$app_pid" || status=$?
    app_pid=""
    [ "$status" -eq 0 ] || fail "$run run: the application exited with status $status"
    cp "$settings" "$out/Tollivane-$run.settings"
}
