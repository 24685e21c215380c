# Sourced by the host tests: a private JACK server on the dummy backend, LV2 plug-ins run in
# jalv as its clients, and clean-up of every process started here, whatever way the test ends.

set -euo pipefail

readonly JACK_RATE=48000
readonly JACK_PERIOD=256

session_dir=$(mktemp -d "${TMPDIR:-/tmp}/tollivane-host.XXXXXX")
client_pids=()
jackd_pid=""
jalv_pid=""
jalv_fd=""
jalv_log=""

# The server has a name of its own, so it never reaches a server that a person uses, and tests
# run side by side. JACK keeps eight server slots, and frees the slot of a server that died
# without stopping only when one of the same name starts again: so the name is the same from
# run to run of one test in one build tree.
export JACK_DEFAULT_SERVER="tollivane-$(basename "$0" .sh)-$(pwd | cksum | cut -d' ' -f1)"
export JACK_NO_AUDIO_RESERVATION=1
export JACK_NO_START_SERVER=1

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# True while the process runs (a child that has exited but not been waited for does not).
is_running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat:0:1}" != Z ]
}

# Polls until "$@" succeeds, for at most $1 seconds.
wait_until() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

not_running() { ! is_running "$1"; }

# Stops one process by its id: the signal given, then five seconds' grace, then SIGKILL.
stop_process() {
    local pid=$1 signal=$2
    [ -n "$pid" ] || return 0
    [ "$signal" = none ] || kill "-$signal" "$pid" 2>/dev/null || true
    wait_until 5 not_running "$pid" || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

session_cleanup() {
    local status=$?
    trap - EXIT INT TERM
    # Clients first, the server last: a server stopped while its clients still talk to it can
    # hang with them. jalv quits by itself at the end of its input.
    if [ -n "$jalv_fd" ]; then
        eval "exec ${jalv_fd}>&-"
        stop_process "$jalv_pid" none
    fi
    local pid
    for pid in "${client_pids[@]}"; do
        stop_process "$pid" TERM
    done
    stop_process "$jackd_pid" TERM
    if [ "$status" -ne 0 ]; then
        local log
        for log in "$session_dir"/*.log; do
            [ -s "$log" ] || continue
            echo "---- $(basename "$log")" >&2
            grep -v -e 'XRun' -e 'ProcessGraphAsyncMaster' "$log" | tail -n 40 >&2 || true
        done
    fi
    rm -rf "$session_dir"
    exit "$status"
}
trap session_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts "$@" in the background, logging to <name>.log. It gets SIGKILL if this script dies
# before its clean-up can run (a test killed for its time-out), so nothing outlives the test.
spawn() {
    local name=$1
    shift
    (
        # Only jalv may hold its input open, or it never sees the end of it.
        [ -z "$jalv_fd" ] || eval "exec ${jalv_fd}>&-"
        exec setpriv --pdeathsig KILL "$@" >"$session_dir/$name.log" 2>&1
    ) &
    spawned_pid=$!
}

start_client() {
    spawn "$@"
    client_pids+=("$spawned_pid")
}

server_running() {
    [ "$(jack_wait --check 2>/dev/null)" = running ]
}

port_exists() {
    jack_lsp 2>/dev/null | grep -Fxq "$1"
}

wait_for_port() {
    wait_until "${2:-20}" port_exists "$1" || fail "JACK port $1 did not appear"
}

start_jack() {
    ! server_running || fail "a JACK server named $JACK_DEFAULT_SERVER already runs"
    # Not real-time: CI machines may refuse real-time scheduling, and the dummy backend needs
    # none. A generous client time-out keeps a loaded machine from dropping the clients.
    spawn jackd jackd --no-realtime -t 10000 -d dummy -r "$JACK_RATE" -p "$JACK_PERIOD"
    jackd_pid=$spawned_pid
    wait_until 20 server_running || fail "the JACK server $JACK_DEFAULT_SERVER did not start"
    wait_for_port system:playback_1
}

# start_jalv <client name> <plugin URI>: runs the plug-in in jalv. jalv reads commands from its
# standard input and quits at its end, so the input is a fifo held open here (jalv_send).
start_jalv() {
    local name=$1 uri=$2
    mkfifo "$session_dir/jalv.in"
    jalv_log="$session_dir/jalv.log"
    setpriv --pdeathsig KILL stdbuf -oL jalv -x -n "$name" "$uri" <"$session_dir/jalv.in" >"$jalv_log" 2>&1 &
    jalv_pid=$!
    exec {jalv_fd}>"$session_dir/jalv.in"
}

jalv_send() {
    echo "$*" >&"$jalv_fd"
}

listed_controls() { grep -Eo '[A-Za-z0-9_]+ = ' "$jalv_log" | sort -u | wc -l; }
listed_at_least() { [ "$(listed_controls)" -ge "$1" ]; }

# check_jalv_controls: jalv, asked for its controls, lists exactly the twelve parameters.
check_jalv_controls() {
    local ids=(inputMode bendAmount frogAmount lofiAmount pitchDirt glideTimeMs audioInputGainDb
               audioAutoLevel audioSensitivity audioMix audioWarble outputGainDb)
    jalv_send controls
    wait_until 10 listed_at_least 12 || fail "jalv listed $(listed_controls) controls"
    sleep 0.3
    [ "$(listed_controls)" -eq 12 ] || fail "jalv listed $(listed_controls) controls, expected 12"
    local id
    for id in "${ids[@]}"; do
        grep -Eq "[A-Za-z0-9]_${id} = " "$jalv_log" || fail "jalv does not list the parameter $id"
    done
}
