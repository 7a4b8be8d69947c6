#!/usr/bin/env bash
# Starts the program again and again under openbox with every core but two kept busy, clicks the
# sign window once it is up, and counts the starts after which the panel still stands in front.
# Usage: bench/stacking_under_load.sh [starts] [busy-loops]   (defaults: 20 starts, 14 loops)
set -euo pipefail
cd "$(dirname "$0")/.."
starts=${1:-20}
loops=${2:-14}
program=${VOSTRELIN_PROGRAM:-build/dev/app/vostrelin}
[ -n "${VOSTRELIN_PROGRAM:-}" ] || { cmake --preset dev >/dev/null && cmake --build --preset dev --target vostrelin >/dev/null; }

# Every busy loop ends by itself after this long, should this script be killed before its trap.
busy_seconds=600
server="" manager="" pid="" busy=()
cleanup() {
    [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true
    kill $pid $manager $server 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
server=$!
read -r -t 20 display <&3
export DISPLAY=:$display
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
ready=$(mktemp -u)
openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
manager=$!
for _ in $(seq 400); do [ -e "$ready" ] && break; sleep 0.05; done
rm -f "$ready"

for _ in $(seq "$loops"); do timeout "$busy_seconds" sh -c 'while :; do :; done' & busy+=($!); done

# Pixels of the sign box's navy frame inside the panel's client area: the sign window in front.
navy_over_panel() { import -silent -window root -depth 8 -crop 124x222+699+175 +repage txt:- 2>/dev/null | grep -c '#000080' || true; }
window_of() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
# Polls a condition for up to 30 s.
await() { for _ in $(seq 600); do "$@" && return 0; sleep 0.05; done; return 1; }
framed() { xprop -id "$(window_of "$1")" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '= '; }
panel_in_front() { [ "$(navy_over_panel)" = 0 ]; }
sign_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(window_of Vostrelin)" ]; }

held=0
for run in $(seq "$starts"); do
    "$program" >/dev/null 2>&1 &
    pid=$!
    if ! await framed Vostrelin || ! await framed 操作盤 || ! await panel_in_front; then
        echo "start $run: the windows never came up" >&2
    else
        # On the film, well left of the panel: the window manager activates and raises the sign.
        xdotool mousemove 300 280 click 1
        await sign_active || echo "start $run: the sign window never became active" >&2
        sleep 0.5
        if panel_in_front; then held=$((held + 1)); else echo "start $run: the sign window came over the panel" >&2; fi
    fi
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    pid=""
done
echo "panel in front after a click on the sign window, $loops busy loops: $held of $starts"
