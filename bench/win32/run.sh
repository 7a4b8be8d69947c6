#!/usr/bin/env bash
# The Windows benchmarks under Wine in an X server of their own, printed as one markdown table
# beside the bare two-window Win32 program and the targets: the 71-frame glide in-process
# (bench/win32/glide_bench.cpp), quiet, under 16 busy loops and stopped for 5 s, its CPU counted
# with Wine's server's; Vostrelin.exe itself timed from outside (bench/watch.sh, whose watcher is
# a Linux program of the dev build): start-up against the bare program, the glide, and the glide
# stopped for 5 s. About four minutes.
# Usage: bench/win32/run.sh [--program BUILD_DIR] [start-up runs]
#   (after: cmake --preset mingw && cmake --build --preset mingw)
#   --program: time another build's Vostrelin.exe from outside (an older release's build/mingw,
#              say); the in-process rows, which measure this tree's code, are then left out.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program_build=""
if [ "${1:-}" = --program ]; then program_build=$(cd "$2" && pwd); shift 2; fi
runs=${1:-5}
build=$root/build/mingw
bench=$build/bench/win32/win32_glide_bench.exe
bare=$build/bench/win32/win32_bare_windows.exe
program=${program_build:-$build}/app/Vostrelin.exe
for exe in "$bench" "$bare" "$program"; do
    [ -x "$exe" ] || { echo "build it first: cmake --preset mingw && cmake --build --preset mingw ($exe)" >&2; exit 2; }
done
(cd "$root" && cmake --preset dev >/dev/null && cmake --build --preset dev --target vostrelin_pixel_watch >/dev/null)
watch=$root/build/dev/bench/vostrelin_pixel_watch

work=$(mktemp -d "${TMPDIR:-/tmp}/vostrelin-bench.XXXXXX")
source "$root/cmake/wine-display-functions.sh"
source "$root/bench/watch.sh"
source "$root/bench/measure.sh"
finish() {
    measure_busy_stop
    wine_xvfb_stop
    rm -rf "$work"
}
trap finish EXIT
trap "exit 130" INT TERM
wine_xvfb_start "$build" "$work"
export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all
echo "load at start: $(uptime)" >&2

# Wine's server started here, so that its CPU is counted with the program's (the in-process
# benchmark reads WINESERVER_PID); wine_xvfb_stop ends it.
wineserver -f -p &
export WINESERVER_PID=$!
watch_server_pid=$WINESERVER_PID
# The first program of a Wine session starts Wine's own processes (services, the desktop's
# explorer); they are started before anything is timed.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
label=""
[ -n "$program_build" ] && label=" ($program)"

echo "start-up, $runs runs each..." >&2
bare_ms=$(watch_startup "$runs" -- wine "$bare")
program_ms=$(watch_startup "$runs" -- wine "$program")
measure_add measure_startup_row "$program_ms" "$bare_ms" 1.2 "$runs" "$label"

# The Windows program's own Unix process, the one that runs the .exe, for SIGSTOP.
windows_process() { pgrep -n -f "$(basename "$1")"; }
bench_process() { windows_process "$bench"; }
program_process() { windows_process "$program"; }
# The in-process benchmark's lines kept for the loop's wake-ups, which bench/measure.sh does not
# read.
bench_logged() { wine "$bench" "$@" | tee -a "$work/bench.log"; }
# The loop's wake-ups during each quiet glide (the first four glides), against its ticks and
# the pictures it lasted: each is a round trip to Wine's server.
wake_rows() {
    awk '{ sub(/\r$/, "") } $1 == "wakes" && n < 4 { n++; w[n] = $4; t[n] = $6; p[n] = $8 }
        END {
            if (!n) { printf "loop wake-ups during a glide, quiet\tnone reported\t\t\tNOT met\n"; exit }
            most = 0; for (i = 1; i <= n; i++) { r = w[i] / p[i]; if (r > most) most = r; tw += w[i]; tt += t[i] }
            printf "loop wake-ups during a glide, quiet: most per picture of %d glides / wakes against ticks\t%.2f / %d of %d\t\tabout 1 a picture (16 ms), under 1.5\t%s\n",
                n, most, tw / n, tt / n, most < 1.5 ? "met" : "NOT met" }' "$work/bench.log"
}
if [ -z "$program_build" ]; then
    measure_add measure_in_process_rows 0.04 bench_process -- bench_logged
    measure_add wake_rows
fi
measure_add watch_rows program_process "$label" -- wine "$program"

echo "load at the end: $(uptime)" >&2
measure_table
