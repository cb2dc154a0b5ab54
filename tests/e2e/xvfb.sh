# A private Xvfb server for one client at a time: the journeys, the
# screenshot script and the processor-share measurement all start theirs here.
# Sourced; sets xvfb_pid and exports DISPLAY.

xvfb_pid=""
stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    xvfb_pid=""
}
# Starts a fresh Xvfb and exports its DISPLAY. Xvfb picks a
# free display itself and tells us which. -noreset keeps it from resetting when
# its last client leaves, which refuses connections for a moment.
start_xvfb() { # folder for its logs
    exec 5>"$1/display"
    Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset >"$1/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 5>&-
    # A busy machine may take a while to start a server; this only guards a hang.
    for _ in $(seq 600); do
        [ -s "$1/display" ] && break
        sleep 0.1
    done
    if [ ! -s "$1/display" ]; then
        echo "Xvfb did not start:"
        cat "$1/xvfb.log"
        return 1
    fi
    export DISPLAY=":$(head -n 1 "$1/display")"
    for _ in $(seq 600); do
        xdpyinfo >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "Xvfb on $DISPLAY does not answer"
    return 1
}
