#!/usr/bin/env bash
# "Tollivane Synth" in jalv on a private JACK server: jack_midiseq loops one note at the start
# of every three seconds, jack_rec records the instrument's outputs, and every note must sound
# while held and be gone well before the next one. With "display-goes", jalv's X display is
# ended before the recording: the notes must sound as before, with no processor time spent on
# the dead connection, and jalv must still quit cleanly.
#
#   lv2_synth_in_jalv.sh <directory holding TollivaneSynth.lv2> [display-goes]
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/jack_session.sh"

[ $# -eq 1 ] || [ $# -eq 2 ] && [ "${2:-display-goes}" = display-goes ] \
    || fail "usage: $0 <LV2 directory> [display-goes]"
export LV2_PATH=$1
display_goes=${2:+yes}
plugin_uri="https://tollivane.invalid/plugins/synth"
client=tollivane_synth

# A note of 0.3 s at the start of every 3 s loop.
loop_seconds=3
loop_frames=$((loop_seconds * JACK_RATE))
note_seconds=0.3
note_frames=$((JACK_RATE * 3 / 10))

start_jack
start_jalv "$client" "$plugin_uri"
wait_for_port "$client:audio_out_2"
port_exists "$client:audio_out_1" || fail "jalv shows no port $client:audio_out_1"
# Each listing whole before it is searched: grep -q stops reading at its match, and a
# jack_lsp still writing then dies of SIGPIPE, which pipefail counts as a failure.
ports=$(jack_lsp) || fail "jack_lsp failed"
! grep -q "^$client:audio_in" <<<"$ports" || fail "the instrument has an audio input"
midi_port=$(jack_lsp -t "$client:in") || fail "jack_lsp failed"
grep -q midi <<<"$midi_port" || fail "the instrument has no MIDI input in JACK"
check_jalv_controls

spawn midiseq jack_midiseq notes "$loop_frames" 0 60 "$note_frames"
wait_for_port notes:out
connect notes:out "$client:in"

# The analysis counts the notes that follow a second of quiet, so the first may start up to one
# loop and a second in; four loops hold three such notes whole, with 1.7 s to spare.
[ -z "$display_goes" ] || end_display

recording="$session_dir/synth.wav"
jalv_cpu_start
record $((4 * loop_seconds)) "$recording" "$client:audio_out_1" "$client:audio_out_2"
jalv_cpu_check

is_running "$jalv_pid" || fail "jalv quit while playing"
python3 "$here/../common/analyse_recording.py" synth "$recording" "$loop_seconds" "$note_seconds"
stop_jalv
