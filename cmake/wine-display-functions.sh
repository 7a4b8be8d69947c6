# Shared by the scripts that run the Windows program under Wine in an X server of their own.
# Source it, then: wine_xvfb_start BUILD_DIR WORK_DIR, and wine_xvfb_stop from the EXIT trap.

wine_xvfb_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wine_xvfb_work=""
wine_xvfb_pid=""

# A prefix hard-linked from the build's (its registry copied, since Wine rewrites it): a
# wineserver of its own, showing on this run's X server only. Xvfb picks a free display number
# itself and writes it to a file.
wine_xvfb_start() {
    local build=$1 reg
    wine_xvfb_work=$2
    (cd "$build" && "$wine_xvfb_dir/wine-run.sh" --init)
    cp -al "$build/wineprefix" "$wine_xvfb_work/prefix"
    for reg in "$build"/wineprefix/*.reg; do cp --remove-destination "$reg" "$wine_xvfb_work/prefix/"; done
    export VOSTRELIN_WINEPREFIX=$wine_xvfb_work/prefix

    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$wine_xvfb_work/display" 2>/dev/null &
    wine_xvfb_pid=$!
    for _ in $(seq 1 400); do
        [ -s "$wine_xvfb_work/display" ] && break
        kill -0 "$wine_xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    [ -s "$wine_xvfb_work/display" ] || { echo "Xvfb gave no display number" >&2; return 1; }
    export DISPLAY=":$(head -n1 "$wine_xvfb_work/display")"
}

# Stopping this run's own wineserver ends every Wine process of this run only; then its X server.
wine_xvfb_stop() {
    if [ -n "$wine_xvfb_work" ]; then WINEPREFIX=$wine_xvfb_work/prefix wineserver -k 2>/dev/null || true; fi
    if [ -n "$wine_xvfb_pid" ]; then kill "$wine_xvfb_pid" 2>/dev/null && wait "$wine_xvfb_pid" 2>/dev/null || true; fi
}
