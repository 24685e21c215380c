# Sourced by every test that needs a JACK server: a private server on the dummy backend, the
# processes the test starts beside it, and clean-up of all of them however the test ends.
#
# JACK keeps eight server slots, and frees the slot of a server that died without stopping
# only when a server of the same name starts again. So every test uses the one server name
# below, and the tests take turns: ctest runs them one at a time (their RESOURCE_LOCK), and a
# lock held by every process of a session makes a run wait until all that is left of an
# earlier one has gone, such as the processes of a run whose ctest was itself killed.
# Checkouts tested side by side on one machine may each set TOLLIVANE_JACK_SERVER to a name of
# their own, and then do not wait for each other; keep such names few, for the slots' sake.
#
# A test killed for its time-out gets SIGKILL, so its EXIT trap never runs: every process
# started here dies with it (parent-death signal), and the next run removes the files.

set -euo pipefail
# A command of the test's own that ends it through set -e says so, rather than leaving it
# without a word.
trap 'echo "FAIL: ${BASH_SOURCE[0]}:$LINENO: \"$BASH_COMMAND\" exited with status $?" >&2' ERR

readonly JACK_RATE=48000
readonly JACK_PERIOD=256

# Not "default", so no test ever reaches a server that a person uses.
export JACK_DEFAULT_SERVER=${TOLLIVANE_JACK_SERVER:-tollivane-test}
export JACK_NO_AUDIO_RESERVATION=1
export JACK_NO_START_SERVER=1

readonly session_dir="${TMPDIR:-/tmp}/$JACK_DEFAULT_SERVER-$(id -u)"
readonly session_lock="$session_dir.lock"
readonly session_lock_seconds=100

# Logs of the processes started here; a test may point this at a directory it keeps.
log_dir=$session_dir

session_pids=()     # every process started here and not yet waited for, in start order
jackd_pid=""
jalv_pid=""
jalv_fd=""
xvfb_pid=""
jalv_log=""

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

not_running() { ! is_running "$1"; }

# What a process that does not end is doing: the state of each of its threads and the kernel
# function it waits in, for a failure message.
describe_process() {
    local task stat
    for task in "/proc/$1/task/"*; do
        stat=$(cat "$task/stat" 2>/dev/null) || continue
        stat=${stat##*) }
        echo "  thread ${task##*/} ($(cat "$task/comm" 2>/dev/null)): state ${stat:0:1}, in $(cat "$task/wchan" 2>/dev/null)"
    done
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

forget_pid() {
    local kept=() pid
    for pid in "${session_pids[@]}"; do
        [ "$pid" = "$1" ] || kept+=("$pid")
    done
    session_pids=("${kept[@]}")
}

# Waits for a child started here and gives its exit status; the id is not touched again.
reap() {
    local status=0
    wait "$1" || status=$?
    forget_pid "$1"
    return "$status"
}

# Stops one child by its id: the signal given, then five seconds' grace, then SIGKILL.
stop_process() {
    local pid=$1 signal=$2
    [ "$signal" = none ] || kill "-$signal" "$pid" 2>/dev/null || true
    wait_until 5 not_running "$pid" || kill -KILL "$pid" 2>/dev/null || true
    reap "$pid" || true
}

session_cleanup() {
    local status=$?
    trap - EXIT INT TERM
    # jalv quits by itself at the end of its input.
    if [ -n "$jalv_fd" ]; then
        eval "exec ${jalv_fd}>&-"
        stop_process "$jalv_pid" none
    fi
    # The last started first, so the server goes last: a server stopped while its clients
    # still talk to it can hang with them.
    local i
    for ((i = ${#session_pids[@]} - 1; i >= 0; --i)); do
        stop_process "${session_pids[i]}" TERM
    done
    if [ "$status" -ne 0 ]; then
        local log
        for log in "$log_dir"/*.log; do
            [ -s "$log" ] || continue
            echo "---- $(basename "$log")" >&2
            grep -v -e 'XRun' "$log" | tail -n 40 >&2 || true
        done
    fi
    rm -rf "$session_dir"
    exit "$status"
}

# Starts "$@" in the background, logging to <name>.log in the log directory. It gets SIGKILL
# if this script dies before its clean-up can run, so nothing outlives the test. The session
# lock is inherited on purpose: it is free again only when every such process has gone.
spawn() {
    local name=$1
    shift
    (
        # Only jalv may hold its input open, or it never sees the end of it.
        [ -z "$jalv_fd" ] || eval "exec ${jalv_fd}>&-"
        exec setpriv --pdeathsig KILL "$@" >"$log_dir/$name.log" 2>&1
    ) &
    spawned_pid=$!
    session_pids+=("$spawned_pid")
}

# run_to_end <seconds> <name> <command...>: runs a command started as above to its end and
# gives its exit status; after the seconds given it is killed and the status is 124.
run_to_end() {
    local seconds=$1
    shift
    spawn "$@"
    local pid=$spawned_pid
    if ! wait_until "$seconds" not_running "$pid"; then
        stop_process "$pid" KILL
        return 124
    fi
    reap "$pid"
}

# JACK's command-line clients wait for a stalled server without end: give each a time limit, so
# that a stall fails the test at once instead of at its ctest timeout.
jack_client_time_limit=20
jack_lsp() { timeout "$jack_client_time_limit" jack_lsp "$@"; }

# A listing taken while polling. Now and then one jack_lsp, started while jalv was starting,
# stalled for the whole time limit, using up the whole wait for jalv's ports, while the next
# jack_lsp answered at once: a probe is given up after a few seconds, and the poll asks again.
jack_probe_time_limit=5
jack_listing() { timeout "$jack_probe_time_limit" jack_lsp "$@" 2>/dev/null; }
jack_connect() { timeout "$jack_client_time_limit" jack_connect "$@"; }
jack_wait() { timeout "$jack_client_time_limit" jack_wait "$@"; }

# connect <output port> <input port>. A client's ports exist from its registration on, but the
# server refuses to connect them until the client is active, which on a loaded machine can be a
# good while later: so wait for the connection, not for the port.
connected() {
    local connections
    connections=$(jack_listing -c "$1") || return 1
    grep -Fxq "   $2" <<<"$connections"
}
connect_or_connected() { jack_connect "$1" "$2" || connected "$1" "$2"; }
connect() {
    wait_until 30 connect_or_connected "$1" "$2" || fail "could not connect $1 to $2"
}

server_running() {
    [ "$(jack_wait --check 2>/dev/null)" = running ]
}

# The listing whole before it is searched: grep -q stops reading at its match, and a jack_lsp
# still writing then dies of SIGPIPE, which pipefail counts as a failure.
port_exists() {
    local ports
    ports=$(jack_listing) || return 1
    grep -Fxq "$1" <<<"$ports"
}

# On failure it says which ports there are, and what a running jalv is doing.
wait_for_port() {
    wait_until "${2:-20}" port_exists "$1" && return 0
    local ports jalv_state=""
    ports=$(jack_lsp 2>&1) || ports="jack_lsp failed: $ports"
    [ -z "$jalv_pid" ] || ! is_running "$jalv_pid" || jalv_state="
jalv:
$(describe_process "$jalv_pid")"
    fail "JACK port $1 did not appear; the ports are:
$ports$jalv_state"
}

# What a server of this name leaves when it is killed: its sockets and its clients'
# semaphores. Only ever called with no such server running and the session lock held.
remove_dead_server_files() {
    local uid
    uid=$(id -u)
    rm -rf "/dev/shm/jack_${JACK_DEFAULT_SERVER}_${uid}_"* "/dev/shm/jack_sem.${uid}_${JACK_DEFAULT_SERVER}_"*
}

start_jack() {
    ! server_running || fail "a JACK server named $JACK_DEFAULT_SERVER runs outside the tests' lock"
    remove_dead_server_files
    # A server of this name that was killed keeps its slot until its process has been reaped,
    # which its new parent may take a moment to do: until then a new one refuses to start.
    local deadline=$((SECONDS + 30))
    until start_jackd; do
        [ "$SECONDS" -lt "$deadline" ] || fail "the JACK server $JACK_DEFAULT_SERVER did not start"
        sleep 0.5
    done
    wait_for_port system:playback_1
}

jackd_serving_or_gone() { server_running || not_running "$jackd_pid"; }

# Starts the server; false when it quits without serving.
start_jackd() {
    # Not real-time: CI machines may refuse real-time scheduling, and the dummy backend needs
    # none. A generous client time-out keeps a loaded machine from dropping the clients.
    # Synchronous: each cycle waits until every client has run it. By default a client that is
    # late on a loaded machine misses cycles that the others run, so the notes a sequencer sends
    # and the samples a recorder keeps lose step with what the plug-in played (a 3 s loop was
    # recorded 2.54 s long), and the graph changes only in a cycle that every client finished.
    spawn jackd jackd --no-realtime --sync -t 10000 -d dummy -r "$JACK_RATE" -p "$JACK_PERIOD"
    jackd_pid=$spawned_pid
    wait_until 20 jackd_serving_or_gone || fail "the JACK server $JACK_DEFAULT_SERVER did not start"
    server_running && return 0
    reap "$jackd_pid" || true
    return 1
}

# Starts a private X display (Xvfb) and points DISPLAY at it.
start_xvfb() {
    # -displayfd takes the first display number whose socket Xvfb can create, and two servers
    # starting at once can both take one number: the second then exits ("server already
    # running"). So the servers of every checkout on this machine start one at a time.
    local start_lock
    exec {start_lock}>>"/tmp/tollivane-xvfb-start-$(id -u).lock"
    flock -w 60 "$start_lock" || fail "another Xvfb start still holds its lock after 60 s"
    # -noreset keeps the window-manager atoms alive between clients.
    exec 9>"$session_dir/display"
    spawn xvfb Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp -noreset {start_lock}>&-
    xvfb_pid=$spawned_pid
    exec 9>&-
    wait_until 20 test -s "$session_dir/display" || fail "Xvfb did not start"
    exec {start_lock}>&-
    DISPLAY=":$(head -n 1 "$session_dir/display")"
    export DISPLAY
}

# start_jalv <client name> <plugin URI>: runs the plug-in in jalv, logging to jalv-<client
# name>.log. jalv reads commands from its standard input and quits at its end, so the input is
# a fifo held open here (jalv_send, stop_jalv). The plug-in opens an X display even without a
# window, the one DISPLAY names or else :0, so it gets a private one of its own (end_display).
# One jalv at a time.
start_jalv() {
    local name=$1 uri=$2
    [ -z "$jalv_fd" ] || fail "start_jalv $name: jalv still runs"
    start_xvfb
    mkfifo "$session_dir/jalv-$name.in"
    jalv_log="$log_dir/jalv-$name.log"
    setpriv --pdeathsig KILL stdbuf -oL jalv -x -n "$name" "$uri" <"$session_dir/jalv-$name.in" >"$jalv_log" 2>&1 &
    jalv_pid=$!
    exec {jalv_fd}>"$session_dir/jalv-$name.in"
}

# stop_jalv: ends jalv's input, so that it unloads the plug-in and quits; fails unless it
# quits within 20 s with status 0.
stop_jalv() {
    local status=0
    eval "exec ${jalv_fd}>&-"
    jalv_fd=""
    if ! wait_until 20 not_running "$jalv_pid"; then
        stop_process "$jalv_pid" KILL
        fail "jalv did not quit at the end of its input (see $jalv_log)"
    fi
    wait "$jalv_pid" || status=$?
    [ "$status" -eq 0 ] || fail "jalv exited with status $status (see $jalv_log)"
}

# end_display: jalv's private display goes away, as when an X server crashes or is shut down
# under a running host; jalv must go on without it.
end_display() {
    stop_process "$xvfb_pid" KILL
    xvfb_pid=""
    sleep 1
    is_running "$jalv_pid" || fail "jalv ended when its display went: $(tail -n 3 "$jalv_log")"
}

# cpu_ticks <pid>: the processor time a process has used, in clock ticks (user and system).
cpu_ticks() {
    local stat fields
    stat=$(cat "/proc/$1/stat") || return 1
    stat=${stat##*) }
    read -r -a fields <<<"$stat"
    echo $((fields[11] + fields[12]))
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# jalv_cpu_start, then jalv_cpu_check: jalv used at most half of one core in between. A message
# loop spinning on a dead connection takes a whole one; a loaded machine can lift jalv's own share
# past a quarter.
jalv_cpu_start() {
    jalv_cpu_ticks=$(cpu_ticks "$jalv_pid") || fail "jalv is gone"
    jalv_cpu_ms=$(now_ms)
}
jalv_cpu_check() {
    local ticks elapsed_ms used_ms
    ticks=$(cpu_ticks "$jalv_pid") || fail "jalv is gone"
    elapsed_ms=$(($(now_ms) - jalv_cpu_ms))
    used_ms=$(((ticks - jalv_cpu_ticks) * 1000 / $(getconf CLK_TCK)))
    echo "jalv used $used_ms ms of processor time in $elapsed_ms ms"
    [ $((2 * used_ms)) -le "$elapsed_ms" ] || fail "jalv used $used_ms ms of processor time in $elapsed_ms ms"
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

# record <seconds> <wav file> <port...>: jack_rec records the ports side by side. Its buffer
# holds the whole recording: jack_rec drops each sample that finds its buffer full, which
# shifts the channels against each other, and only says so in its output.
record() {
    local seconds=$1 file=$2
    shift 2
    local name
    name="rec-$(basename "$file" .wav)"
    run_to_end $((2 * seconds + 20)) "$name" \
        jack_rec -f "$file" -d "$seconds" -b 32 -B $(((seconds + 1) * JACK_RATE)) "$@" \
        || fail "jack_rec did not record $seconds s of $*"
    ! grep -q overruns "$log_dir/$name.log" || fail "jack_rec lost samples: $(cat "$log_dir/$name.log")"
}

# Takes the session's lock, then clears what a killed run may have left.
exec {session_lock_fd}>>"$session_lock"
flock -w "$session_lock_seconds" "$session_lock_fd" \
    || fail "an earlier JACK test session still runs after $session_lock_seconds s ($session_lock)"
rm -rf "$session_dir"
mkdir -p "$session_dir"
trap session_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
