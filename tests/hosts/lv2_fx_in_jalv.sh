#!/usr/bin/env bash
# "Tollivane FX" in jalv on a private JACK server: jack_metro's clicks go in, jack_rec records
# the clicks and the effect's two outputs side by side, and the recording must be the frog
# voice: sound, finite, and not the clicks passed through. With "display-goes", jalv's X display
# is ended before the recording: the effect must go on as before, with no processor time spent
# on the dead connection, and jalv must still quit cleanly.
#
#   lv2_fx_in_jalv.sh <directory holding TollivaneFX.lv2> [display-goes]
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/jack_session.sh"

[ $# -eq 1 ] || [ $# -eq 2 ] && [ "${2:-display-goes}" = display-goes ] \
    || fail "usage: $0 <LV2 directory> [display-goes]"
export LV2_PATH=$1
display_goes=${2:+yes}
plugin_uri="https://tollivane.invalid/plugins/fx"
client=tollivane_fx

start_jack
start_jalv "$client" "$plugin_uri"
wait_for_port "$client:audio_out_2"
for port in audio_in_1 audio_in_2 audio_out_1; do
    port_exists "$client:$port" || fail "jalv shows no port $client:$port"
done
# The listing whole before it is searched: grep -q stops reading at its match, and a jack_lsp
# still writing then dies of SIGPIPE, which pipefail counts as a failure.
port_types=$(jack_lsp -t) || fail "jack_lsp failed"
client_port_types=$(grep -A1 "^$client:" <<<"$port_types" || true)
! grep -q midi <<<"$client_port_types" || fail "jalv gave the effect a MIDI port"
check_jalv_controls

# Four short tone bursts a second, the same on both inputs.
spawn metro jack_metro -n clicks -b 240 -f 440 -A 0.5 -D 60
wait_for_port clicks:240_bpm
connect clicks:240_bpm "$client:audio_in_1"
connect clicks:240_bpm "$client:audio_in_2"

[ -z "$display_goes" ] || end_display

recording="$session_dir/fx.wav"
jalv_cpu_start
record 3 "$recording" clicks:240_bpm "$client:audio_out_1" "$client:audio_out_2"
jalv_cpu_check

is_running "$jalv_pid" || fail "jalv quit while playing"
python3 "$here/../common/analyse_recording.py" effect "$recording"
stop_jalv
