#!/usr/bin/env bash
# The Windows glide benchmark under Wine, in an X server of its own: the 71-frame glide timed inside
# (bench/win32/glide_bench.cpp, three runs) and in Vostrelin.exe itself, clicked and watched from outside.
# Usage: bench/win32/run.sh   (after: cmake --preset mingw && cmake --build --preset mingw)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/mingw
bench=$build/bench/win32/win32_glide_bench.exe
[ -x "$bench" ] || { echo "build it first: cmake --preset mingw && cmake --build --preset mingw" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vostrelin-bench.XXXXXX")
source "$root/cmake/wine-xvfb.sh"
finish() {
    wine_xvfb_stop
    rm -rf "$work"
}
trap finish EXIT
wine_xvfb_start "$build" "$work"

# Straight to wine, so that each run is printed as it ends.
WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all wine "$bench"

# The same glide in the program itself, timed from outside: "7", "1", "行先SET" clicked with
# xdotool, then screenshots until the film window shows frame 71 (its top 48 rows the picture
# box's grey, the next row white). Screenshots every few tens of milliseconds bound its precision.
WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all wine "$build/app/Vostrelin.exe" >/dev/null 2>&1 &
for _ in $(seq 1 400); do xdotool search --onlyvisible --name '^操作盤$' >/dev/null 2>&1 && break; sleep 0.05; done
# Frame 0 drawn: the program is ready for clicks.
column() { import -silent -window root -depth 8 -crop 1x50+200+205 +repage txt:- 2>/dev/null | grep -c '#D4D0C8' || true; }
frame0() { [ "$(import -silent -window root -depth 8 -crop 1x1+200+205 +repage txt:- 2>/dev/null | grep -c '#FFFFFF')" = 1 ]; }
for _ in $(seq 1 400); do frame0 && break; sleep 0.05; done
xdotool mousemove 731 295 click 1 mousemove 731 231 click 1
xdotool mousemove 763 355
start=$(date +%s%N)
xdotool click 1
# Each screenshot holds the X server for a moment, and with it Wine's drawing and the ticks:
# none is taken until shortly before the ideal end.
sleep 9.5
until [ "$(column)" = 48 ]; do
    [ $(( ($(date +%s%N) - start) / 1000000 )) -lt 60000 ] || { echo "frame 71 never came" >&2; exit 1; }
done
end=$(date +%s%N)
ms=$(( (end - start) / 1000000 ))
awk -v ms="$ms" 'BEGIN { printf "Vostrelin.exe, clicked: frame 0 to frame 71 on the screen in %d ms (%+.2f %% of 9959 ms)\n", ms, (ms / 9959 - 1) * 100 }'
