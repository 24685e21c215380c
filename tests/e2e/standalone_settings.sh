#!/usr/bin/env bash
# The standalone application's settings file, however the application ends and whatever file it
# finds there: one case a run, named by the last argument. The application runs in a real
# window on a private display and JACK server, and the user's change is a click in the window.
#
#   standalone_settings.sh <Tollivane binary> <x11_close_window helper> <output directory> <x11_click helper> <case>
#
# Endings: a settings file with a user's values (the JACK device, the input unmuted, Audio
# mode), the MIDI segment clicked, then the ending; the file must then hold MIDI and the
# user's values, and nothing else may be left in ~/.config.
#   sigint      Ctrl+C                              exit 0
#   sigterm     kill, as at logout                  ended by SIGTERM (143)
#   sighup      its terminal closed                 ended by SIGHUP (129)
#   display     its X display killed                exit 1
# Files it cannot read: kept aside byte for byte and said so on standard error and in the
# window; closing the window then saves a new file.
#   unreadable  mode 000, another user's            kept as Tollivane.settings.unreadable
#   truncated   a user's file cut short             kept as Tollivane.settings.damaged
# Saves that fail, on closing the window: said on standard error and in the window, naming the
# file and the reason, and the application quits when that is closed; what was in the file's
# place stays as it was, byte for byte.
#   directory   a folder in the file's place        "Is a directory"
#   readonly    ~/.config read-only                 "Permission denied"
#   full        writes fail halfway, as on a full disk (a file size limit)   "File too large"
#
# unreadable and readonly need a user whom file permissions bind: when this runs as root, the
# application runs as nobody, in a home that nobody owns, and then without sound: the JACK
# server serves only its own user.
source "$(cd "$(dirname "$0")" && pwd)/standalone_session.sh"

[ ${#test_args[@]} -eq 2 ] \
    || fail "usage: $0 <Tollivane binary> <x11_close_window helper> <output directory> <x11_click helper> <case>"
readonly click=${test_args[0]} case_name=${test_args[1]}
readonly log="$out/app-$case_name.log"
rm -f "$out"/*.original

# A read-only folder of the test's own must be writable again for the clean-up to remove it.
trap 'cleanup_status=$?; chmod -R u+rwX "$session_dir" 2>/dev/null; (exit "$cleanup_status"); session_cleanup' EXIT

# Settings that start from the defaults take the first audio device there is: never a sound
# card of this machine's.
: >"$session_dir/alsa.conf"
export ALSA_CONFIG_PATH="$session_dir/alsa.conf"

launcher=()     # what the application is started through
on_jack=true    # whether it can reach the JACK server

# as_unprivileged_user: when root, the application runs as nobody, who then owns the home.
as_unprivileged_user() {
    [ "$(id -u)" -eq 0 ] || return 0
    local uid gid
    uid=$(id -u nobody) && gid=$(id -g nobody) || fail "$case_name: no user nobody to run the application as"
    launcher=(setpriv "--reuid=$uid" "--regid=$gid" --clear-groups)
    chown -R "$uid:$gid" "$HOME"
    on_jack=false
}

# launch: starts the application and waits for its window, and for its JACK ports when it can
# reach the server.
launch() {
    run=$case_name
    spawn "app-$case_name" "${launcher[@]}" "$app"
    app_pid=$spawned_pid
    wait_until 30 window_shown || fail "$run: the application shows no window ($(tail -n 3 "$log"))"
    if $on_jack; then
        wait_until 30 ports_connected || fail "$run: the application's JACK ports did not appear"
    fi
}

# screen_pixel <x> <y>: "r g b" of a point of the screen.
screen_pixel() {
    xwd -root -silent | convert xwd:- -crop "1x1+$1+$2" +repage -depth 8 rgb:- | od -An -tu1 | xargs
}

# segment_lit <x>: the mode switch's segment at that editor column is lit (green 8bc34a).
segment_lit() {
    local r g b
    read -r r g b < <(screen_pixel $((editor_x + $1)) $((editor_y + 425)))
    (( (r - 0x8b) ** 2 <= 1600 && (g - 0xc3) ** 2 <= 1600 && (b - 0x4a) ** 2 <= 1600 ))
}

# click_midi: the user's change, from the Audio mode of the settings to MIDI.
click_midi() {
    win_w=0 win_h=0 win_x=0 win_y=0 border=0
    wait_until 20 read_window || fail "$run: no window holding the editor (last seen ${win_w}x${win_h})"
    editor_x=$((win_x + border))
    editor_y=$((win_y + win_h - border - editor_height))
    wait_until 20 segment_lit 108 || fail "$run: the editor does not show the settings' Audio mode"
    local attempt
    for attempt in 1 2 3 4 5; do
        "$click" $((editor_x + 158)) $((editor_y + 425)) || fail "$run: could not click"
        wait_until 2 segment_lit 158 && return 0
    done
    fail "$run: the MIDI segment does not light when clicked"
}

# end_with <status>: the application ends by itself, with that status.
end_with() {
    wait_until 20 not_running "$app_pid" || fail "$run: the application did not end:
$(describe_process "$app_pid")"
    local status=0
    reap "$app_pid" || status=$?
    app_pid=""
    [ "$status" -eq "$1" ] || fail "$run: the application ended with status $status, expected $1 ($(tail -n 3 "$log"))"
}

window_titled() { xwininfo -root -tree | grep -Fq "\"$1\": ("; }
alert_gone() { ! window_titled "$1"; }

# told <title> <text...>: the window shows an alert with that title, and standard error says
# each text.
told() {
    local title=$1 text
    shift
    wait_until 20 window_titled "$title" || fail "$run: no \"$title\" alert in the window ($(tail -n 3 "$log"))"
    for text in "$@"; do
        grep -Fq -- "$text" "$log" || fail "$run: standard error does not say \"$text\": $(cat "$log")"
    done
}

# close <title>: closes a window as a window manager's close button does.
close() {
    "$close_window" "$1" || fail "$run: could not ask the \"$1\" window to close"
}

# folder_holds <names...>: what ~/.config holds, and no other file (no temporary one).
folder_holds() {
    local held
    held=$(cd "$HOME/.config" && ls -A | sort | xargs)
    [ "$held" = "$*" ] || fail "$run: ~/.config holds \"$held\", expected \"$*\""
}

# saved_the_change: the settings file holds the click on MIDI and the user's values.
saved_the_change() {
    [ -f "$settings" ] || fail "$run: no settings file was saved"
    cp "$settings" "$out/Tollivane-$case_name.settings"
    local mode
    mode=$(state_tool get "$settings") || fail "$run: the saved state does not decode"
    [ "$mode" = 1 ] || fail "$run: saved inputMode $mode: the click on MIDI was lost"
    grep -Fq 'deviceType="JACK"' "$settings" || fail "$run: the audio device was lost: $(cat "$settings")"
    grep -Fq '<VALUE name="shouldMuteInput" val="0"/>' "$settings" \
        || fail "$run: the unmuted input was lost: $(cat "$settings")"
}

# same_bytes <file> <original>
same_bytes() {
    cmp -s "$1" "$2" || fail "$run: $1 is not what it was (see $out)"
}

start_jack
start_display

case $case_name in
sigint | sigterm | sighup | display)
    write_settings 0
    launch
    click_midi
    case $case_name in
    sigint) kill -INT "$app_pid"; end_with 0 ;;
    sigterm) kill -TERM "$app_pid"; end_with 143 ;;
    sighup) kill -HUP "$app_pid"; end_with 129 ;;
    display) stop_process "$xvfb_pid" KILL; xvfb_pid=""; end_with 1 ;;
    esac
    saved_the_change
    folder_holds Tollivane.settings
    ;;

unreadable | truncated)
    original="$out/Tollivane-$case_name.original"
    if [ "$case_name" = unreadable ]; then
        # The test's own file at mode 000, or when root, root's file in nobody's folder.
        as_unprivileged_user
        write_settings 0
        cp "$settings" "$original"
        chmod 000 "$settings"
        kept="$settings.unreadable"
        said="could not be read (Permission denied)"
    else
        write_settings 0
        head -c $(($(stat -c %s "$settings") / 2)) "$settings" >"$original"
        cp "$original" "$settings"
        kept="$settings.damaged"
        said="is damaged"
    fi
    launch
    told "Settings not read" "$settings $said" "It is kept as $kept"
    close "Settings not read"
    wait_until 10 alert_gone "Settings not read" || fail "$run: the alert did not close"
    close Tollivane
    end_with 0
    folder_holds "Tollivane.settings Tollivane.settings.${kept##*.}"
    [ "$case_name" != unreadable ] || [ "$(stat -c %a "$kept")" = 0 ] || fail "$run: the kept file's mode changed"
    chmod u+r "$kept"
    same_bytes "$kept" "$original"
    grep -q '<PROPERTIES>' "$settings" || fail "$run: no new settings were saved: $(cat "$settings")"
    ;;

directory | readonly | full)
    if [ "$case_name" = directory ]; then
        mkdir -p "$settings"
        touch "$settings/kept"
        reason="Is a directory"
    else
        write_settings 0
        cp "$settings" "$out/Tollivane-$case_name.original"
        if [ "$case_name" = readonly ]; then
            # The user's own file, in the user's own folder.
            as_unprivileged_user
            chmod 555 "$HOME/.config"
            reason="Permission denied"
        else
            # 1 KiB: the old file fits, a full new one does not; writing past it fails
            # (EFBIG) instead of raising SIGXFSZ.
            launcher=(bash -c 'ulimit -f 1 && trap "" XFSZ && exec "$@"' limited)
            reason="File too large"
        fi
    fi
    launch
    [ "$case_name" = directory ] || click_midi
    close Tollivane
    told "Settings not saved" "The settings could not be saved to $settings: $reason."
    is_running "$app_pid" || fail "$run: the application quit before its alert was closed"
    close "Settings not saved"
    end_with 0
    chmod u+w "$HOME/.config"
    if [ "$case_name" = directory ]; then
        [ -f "$settings/kept" ] || fail "$run: the folder in the file's place was changed"
    else
        same_bytes "$settings" "$out/Tollivane-$case_name.original"
    fi
    folder_holds Tollivane.settings
    ;;

*)
    fail "unknown case $case_name"
    ;;
esac

echo "PASS: $case_name"
