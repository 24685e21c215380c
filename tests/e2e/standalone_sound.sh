#!/usr/bin/env bash
# The standalone application heard: on a JACK server with the dummy backend, jack_metro's
# clicks go into Tollivane:in_1 and in_2 and jack_rec records the clicks and the application's
# two outputs side by side. In Audio mode (a saved state, the input unmuted) the outputs must
# be the frog voice: sound, finite, and not the clicks passed through. In MIDI mode, with the
# same input and no notes, they must be digital silence.
#
#   standalone_sound.sh <Tollivane binary> <x11_close_window helper> <output directory>
#
# The recordings, logs and settings files of both runs are left in the output directory.
source "$(cd "$(dirname "$0")" && pwd)/standalone_session.sh"

start_jack
start_display

# Four short tone bursts a second, the same on both inputs.
spawn metro jack_metro -n clicks -b 240 -f 440 -A 0.5 -D 60
wait_for_port clicks:240_bpm

# hear <run name> <inputMode value> <seconds>: runs the application in that mode with the
# clicks at its inputs and records them and its outputs to $out/<run name>.wav.
hear() {
    write_settings "$2"
    start_app "$1"
    connect clicks:240_bpm Tollivane:in_1
    connect clicks:240_bpm Tollivane:in_2
    record "$3" "$out/$1.wav" clicks:240_bpm Tollivane:out_1 Tollivane:out_2
    is_running "$app_pid" || fail "$run run: the application quit while playing"
    quit_app
    [ "$(state_tool get "$settings")" = "$2" ] || fail "$run run: the application left the mode $2"
}

hear audio 0 3
python3 "$e2e_dir/../common/analyse_recording.py" effect "$out/audio.wav"

hear midi 1 2
python3 "$e2e_dir/../common/analyse_recording.py" silent "$out/midi.wav"

echo "PASS: the frog voice in Audio mode, silence in MIDI mode without notes"
