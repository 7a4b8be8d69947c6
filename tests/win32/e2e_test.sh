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
# The panel stands in front of the film window's right end: compare the columns left of it and of
# the one-pixel border a window manager's frame adds round the panel.
frame_w=$((panel_x - 1 - frame_x))
key_x() { echo $((panel_x + $1)); }
key_y() { echo $((panel_y + $1)); }
declare -A keys=(
    [1]="$(key_x 32) $(key_y 56)" [2]="$(key_x 64) $(key_y 56)" [7]="$(key_x 32) $(key_y 120)"
    [CL]="$(key_x 32) $(key_y 152)" [SET]="$(key_x 64) $(key_y 180)" [0]="$(key_x 64) $(key_y 152)"
)

work=$(mktemp -d "${TMPDIR:-/tmp}/vostrelin-e2e.XXXXXX")
source "$(dirname "${BASH_SOURCE[0]}")/../../cmake/wine-display-functions.sh"
program=""
manager=""
finish() {
    local status=$?
    if [ -n "$manager" ]; then kill "$manager" 2>/dev/null && wait "$manager" 2>/dev/null || true; fi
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
# The film decodes while the windows come up: once the sign box is drawn, the film window shows
# blank (the frame's white) or frame 0, never anything else, in every screenshot until frame 0.
echo "from the start, the film window shows blank, then frame 0"
convert "$signbox" -crop "72x${sign_h}+0+0" +repage "$work/signbox_left.ppm"
convert -size "${frame_w}x${frame_h}" xc:white "$work/blank.ppm"
film_region="${frame_w}x${frame_h}+${frame_x}+${frame_y}"
shots=0
until shoot && region_is "$film_region" "$(film_frame 0)"; do
    [ $SECONDS -lt 60 ] || fail "frame 0 in the film window (waited 60 s)"
    # The sign box's left part, pixel for pixel from the client area's top-left corner.
    if region_is "72x${sign_h}+${sign_x}+${sign_y}" "$work/signbox_left.ppm"; then
        shots=$((shots + 1))
        region_is "$film_region" "$work/blank.ppm" || fail "the film window showed neither blank nor frame 0 before frame 0"
    fi
done
echo "  $shots screenshot(s) of the sign box before frame 0, each blank"
echo "both windows open where the designs put them"
wait_for "the sign window at ${sign_x},${sign_y} ${sign_w}x${sign_h}" 20 window_at Vostrelin $sign_x $sign_y $sign_w $sign_h
wait_for "the panel at ${panel_x},${panel_y} ${panel_w}x${panel_h}" 20 window_at 操作盤 $panel_x $panel_y $panel_w $panel_h
sign_box_drawn() { shoot && region_is "72x${sign_h}+${sign_x}+${sign_y}" "$work/signbox_left.ppm"; }
wait_for "the sign box drawn at the sign window's client area" 20 sign_box_drawn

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

# ---- under a window manager ------------------------------------------------------------
echo "under openbox: the panel stays in front, the close buttons, the keyboard"
WINEPREFIX=$VOSTRELIN_WINEPREFIX wineserver -k 2>/dev/null || true
wait "$program" 2>/dev/null || true
program=""
# openbox runs its startup command once it has taken over the screen: windows shown earlier may be
# managed before it listens to their changes.
openbox --sm-disable --startup "touch $work/openbox-ready" >/dev/null 2>&1 &
manager=$!
wait_for "openbox to take over the display" 20 test -e "$work/openbox-ready"

start_program() {
    "$wine_run" "$exe" >"$work/program.log" 2>&1 &
    program=$!
}
# The panel whole, in front of the sign window: none of the sign box's navy frame shows through
# its client area (the panel has none of that colour).
panel_region="${panel_w}x${panel_h}+${panel_x}+${panel_y}"
panel_whole() {
    shoot && ! convert "$work/shot.png" -crop "$panel_region" +repage txt:- | grep -q '#000080'
}
window_id() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
# Clicks a window's title bar: its close button at the right end (openbox's last button, its
# middle 11 pixels in from the frame's right edge, checked on a screenshot), or a free place.
click_title_bar() {  # name client_x client_y client_w close|free
    local extents left right top x
    extents=$(xprop -id "$(window_id "$1")" _NET_FRAME_EXTENTS) || fail "no frame round $1"
    read -r left right top _ <<<"$(sed 's/.*= //; s/,/ /g' <<<"$extents")"
    if [ "$5" = close ]; then x=$(($2 + $4 + right - 11)); else x=$(($2 + $4 / 3)); fi
    xdotool mousemove "$x" $(($3 - top / 2)) click 1
}
program_ended() { ! kill -0 "$program" 2>/dev/null; }
panel_gone() { [ -z "$(window_id 操作盤)" ]; }
not_frame() { ! shows_frame "$1"; }
ends_with_status_0() {
    wait_for "the program to end" 10 program_ended
    local status=0
    wait "$program" || status=$?
    program=""
    [ $status -eq 0 ] || fail "the program ended with status $status"
}

start_program
wait_for "frame 0 under openbox" 60 shows_frame 0
wait_for "the panel whole, in front of the sign window" 20 panel_whole

echo "clicks on the film, the sign box and just left of the panel leave the panel in front"
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(window_id "$1")" ]; }
for point in "$((frame_x + 200)) $((frame_y + 80))" "$((sign_x + 20)) $((sign_y + 20))" "$((panel_x - 3)) $((panel_y + 100))"; do
    # From the panel active to the sign window active: the window manager has seen the click,
    # and raised the sign window as far as it would.
    click_title_bar 操作盤 $panel_x $panel_y $panel_w free
    wait_for "the panel active" 10 is_active 操作盤
    # shellcheck disable=SC2086
    xdotool mousemove $point click 1
    wait_for "the sign window active after a click at $point" 10 is_active Vostrelin
    wait_for "the panel whole after a click at $point" 10 panel_whole
done
echo "activating the panel puts the focus on \"0\"; Tab walks the keys in their designed order"
shoot && save_display empty
click_title_bar 操作盤 $panel_x $panel_y $panel_w free
xdotool key space
wait_for "\"0\" keyed by Space" 10 display_differs_from empty
shoot && save_display 0
xdotool key Tab space
wait_for "\"1\" keyed after one Tab" 10 display_differs_from 0
xdotool key Tab Tab Tab Tab Tab Tab Tab Tab Tab space
display_is_empty() { shoot && region_is "$display_region" "$work/display_empty.ppm"; }
wait_for "\"CL\" nine Tabs further on" 10 display_is_empty

click 1
click 2
click SET
wait_for "frame 12 in the film window" 30 shows_frame 12

echo "closing the panel mid-glide: the glide arrives, the sign window stays"
click CL
click 0
click SET
wait_for "the glide to start" 10 not_frame 12
click_title_bar 操作盤 $panel_x $panel_y $panel_w close
wait_for "frame 0 after the panel closed" 30 shows_frame 0
panel_gone || fail "the panel is still shown"
program_ended && fail "the program ended with the panel"

echo "closing the sign window by its close button ends the program, at rest"
click_title_bar Vostrelin $sign_x $sign_y $sign_w close
ends_with_status_0

echo "closing the sign window by its close button ends the program, mid-glide"
start_program
wait_for "frame 0" 60 shows_frame 0
click 1
click 2
click SET
wait_for "the glide to start" 10 not_frame 0
click_title_bar Vostrelin $sign_x $sign_y $sign_w close
ends_with_status_0
panel_gone || fail "the panel outlived the program"

# ---- no display ---------------------------------------------------------------------------
echo "with no display the program says so in one line and exits non-zero"
for no_display in "env -u DISPLAY" "env DISPLAY=:65000"; do
    status=0
    # Standard error in text mode ends its lines the Windows way.
    $no_display timeout 30 "$wine_run" "$exe" 2>&1 >/dev/null | tr -d '\r' >"$work/no-display.log" || status=${PIPESTATUS[0]}
    [ $status -ne 0 ] && [ $status -ne 124 ] || fail "$no_display: status $status"
    grep -qx "vostrelin: no display to open windows on (a window could not be created)" "$work/no-display.log" ||
        fail "$no_display: $(cat "$work/no-display.log")"
    [ "$(wc -l <"$work/no-display.log")" -eq 1 ] || fail "$no_display: more than one line: $(cat "$work/no-display.log")"
done

echo "PASSED"
