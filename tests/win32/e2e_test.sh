#!/usr/bin/env bash
# The Windows program end to end under Wine in a real X server: Xvfb started here, real clicks with xdotool, screenshots.
# Usage: e2e_test.sh <Vostrelin.exe> <film.png> <signbox.png> <wine-run.sh> <build dir>
set -euo pipefail
exe=$1 film=$2 signbox=$3 wine_run=$4 build=$5

# Design values, in pixels on the screen: the two windows' client areas, the film window
# (Frame1) inside the sign window, and the keys' centres inside the panel.
sign_x=37 sign_y=141 sign_w=753 sign_h=313
panel_x=699 panel_y=175 panel_w=124 panel_h=222
frame_x=$((sign_x + 72)) frame_y=$((sign_y + 64)) frame_h=177
# The panel stands in front of the film window's right end: compare the columns left of it.
frame_w=$((panel_x - frame_x))
key_x() { echo $((panel_x + $1)); }
key_y() { echo $((panel_y + $1)); }
declare -A keys=(
    [1]="$(key_x 32) $(key_y 56)" [2]="$(key_x 64) $(key_y 56)" [7]="$(key_x 32) $(key_y 120)"
    [CL]="$(key_x 32) $(key_y 152)" [SET]="$(key_x 64) $(key_y 180)"
)

work=$(mktemp -d "${TMPDIR:-/tmp}/vostrelin-e2e.XXXXXX")
source "$(dirname "${BASH_SOURCE[0]}")/../../cmake/wine-xvfb.sh"
program=""
finish() {
    local status=$?
    wine_xvfb_stop
    [ -n "$program" ] && wait "$program" 2>/dev/null || true
    if [ $status -ne 0 ] && [ -f "$work/shot.png" ]; then
        cp "$work/shot.png" "${build}/e2e-failure.png" && echo "last screenshot: ${build}/e2e-failure.png"
        echo "--- program output:"; cat "$work/program.log" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

# Polls `check` until it succeeds, for at most `seconds`.
wait_for() {
    local what=$1 seconds=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || fail "$what (waited ${seconds} s)"
        sleep 0.05
    done
}

wine_xvfb_start "$build" "$work"

"$wine_run" "$exe" >"$work/program.log" 2>&1 &
program=$!

# ---- helpers ------------------------------------------------------------------------------
shoot() { import -silent -window root "$work/shot.png" 2>/dev/null; }
# Whether region WxH+X+Y of the last screenshot equals the picture file, pixel for pixel.
region_is() {
    local geometry=$1 expected=$2 differ
    convert "$work/shot.png" -crop "$geometry" +repage "$work/region.ppm"
    differ=$(compare -metric AE "$work/region.ppm" "$expected" null: 2>&1) || true
    [ "$differ" = 0 ]
}
film_frame() {  # the film's rows that frame $1 brings into the film window
    local out=$work/frame$1.ppm
    [ -f "$out" ] || convert "$film" -crop "${frame_w}x${frame_h}+0+$((187 * $1 + 8))" +repage "$out"
    echo "$out"
}
shows_frame() { shoot && region_is "${frame_w}x${frame_h}+${frame_x}+${frame_y}" "$(film_frame "$1")"; }
click() {
    # shellcheck disable=SC2086
    xdotool mousemove ${keys[$1]} click 1
}
display_region="97x33+$((panel_x + 16))+$((panel_y + 8))"
save_display() { convert "$work/shot.png" -crop "$display_region" +repage "$work/display_$1.ppm"; }
display_differs_from() { shoot && ! region_is "$display_region" "$work/display_$1.ppm"; }

window_at() {  # name x y w h: the window's client area stands where the design puts it
    local id geometry
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) || return 1
    [ -n "$id" ] || return 1
    geometry=$(xdotool getwindowgeometry "$id" 2>/dev/null) || return 1
    grep -q "Position: $2,$3 " <<<"$geometry" && grep -q "Geometry: $4x$5" <<<"$geometry"
}

# ---- both windows open at their places, the sign box and frame 0 drawn --------------------
echo "both windows open where the designs put them"
wait_for "the sign window at ${sign_x},${sign_y} ${sign_w}x${sign_h}" 60 window_at Vostrelin $sign_x $sign_y $sign_w $sign_h
wait_for "the panel at ${panel_x},${panel_y} ${panel_w}x${panel_h}" 20 window_at 操作盤 $panel_x $panel_y $panel_w $panel_h
# The sign box's left part, pixel for pixel from the client area's top-left corner.
convert "$signbox" -crop "72x${sign_h}+0+0" +repage "$work/signbox_left.ppm"
sign_box_drawn() { shoot && region_is "72x${sign_h}+${sign_x}+${sign_y}" "$work/signbox_left.ppm"; }
wait_for "the sign box drawn at the sign window's client area" 20 sign_box_drawn
wait_for "frame 0 in the film window" 20 shows_frame 0

# ---- a refused request leaves the film still ----------------------------------------------
echo "\"7\", \"2\", \"行先SET\" is refused and the film stays on frame 0"
shoot && save_display empty
click 7
wait_for "the display shows the first digit" 10 display_differs_from empty
shoot && save_display 7
click 2
wait_for "the display shows the second digit" 10 display_differs_from 7
shoot && save_display 72
click SET
wait_for "the display shows the refusal" 10 display_differs_from 72
shows_frame 0 || fail "the film moved on a refused request"

# ---- a request brings its frame into the window -------------------------------------------
echo "\"CL\", \"1\", \"2\", \"行先SET\" glides frame 12 into the window"
shoot && save_display refused
click CL
wait_for "the display cleared" 10 display_differs_from refused
click 1
click 2
click SET
wait_for "frame 12 in the film window" 30 shows_frame 12

echo "PASSED"
