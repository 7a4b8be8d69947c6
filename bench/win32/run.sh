#!/usr/bin/env bash
# The Windows glide benchmark under Wine, in an X server of its own: the 71-frame glide measured inside
# (bench/win32/glide_bench.cpp: length, backlogs, CPU with Wine's server, memory) and in Vostrelin.exe
# itself, clicked and watched from outside (bench/watch.sh).
# Usage: bench/win32/run.sh   (after: cmake --preset mingw && cmake --build --preset mingw)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/mingw
bench=$build/bench/win32/win32_glide_bench.exe
[ -x "$bench" ] || { echo "build it first: cmake --preset mingw && cmake --build --preset mingw" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vostrelin-bench.XXXXXX")
source "$root/cmake/wine-display-functions.sh"
finish() {
    wine_xvfb_stop
    rm -rf "$work"
}
trap finish EXIT
wine_xvfb_start "$build" "$work"

# Wine's server started here, so that the benchmark can count its CPU time too (it reads
# WINESERVER_PID); wine_xvfb_stop ends it.
WINEPREFIX=$work/prefix wineserver -f -p &
export WINESERVER_PID=$!
# Straight to wine, so that each run is printed as it ends.
WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all wine "$bench"

# The same glide in the program itself, timed from outside.
source "$root/bench/watch.sh"
WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all wine "$build/app/Vostrelin.exe" >/dev/null 2>&1 &
watch_glide Vostrelin.exe
