#!/usr/bin/env bash
# The Linux benchmarks in a private Xvfb, printed as one markdown table beside the bare Qt program
# and the targets: the 71-frame glide in-process (bench/window_bench.cpp), quiet, under 16 busy
# loops and stopped for 5 s; the program itself timed from outside (bench/watch.sh): start-up
# against the bare program, the glide, and the glide stopped for 5 s. About three minutes.
# Usage: bench/run.sh [--program BUILD_DIR] [start-up runs]
#   --program: time another build's vostrelin from outside (an older release's build/dev, say);
#              the in-process rows, which measure this tree's code, are then left out.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
program_build=""
if [ "${1:-}" = --program ]; then program_build=$(cd "$2" && pwd); shift 2; fi
runs=${1:-7}

cmake --preset dev >/dev/null
cmake --build --preset dev --target vostrelin_bench vostrelin_pixel_watch vostrelin >/dev/null
bench=$root/build/dev/bench/vostrelin_bench
watch=$root/build/dev/bench/vostrelin_pixel_watch
program=${program_build:-$root/build/dev}/app/vostrelin
source bench/watch.sh
source bench/measure.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/vostrelin-bench.XXXXXX")
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
server=$!
finish() {
    measure_busy_stop
    kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT
trap "exit 130" INT TERM
read -r -t 20 display <&3
export DISPLAY=:$display
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work}
echo "load at start: $(uptime)" >&2
label=""
[ -n "$program_build" ] && label=" ($program)"

echo "start-up, $runs runs each..." >&2
bare_ms=$(watch_startup "$runs" -- "$bench" --bare)
program_ms=$(watch_startup "$runs" -- "$program")
measure_add measure_startup_row "$program_ms" "$bare_ms" 1.5 "$runs" "$label"

itself() { echo "$1"; }
if [ -z "$program_build" ]; then
    measure_add measure_in_process_rows 0.025 itself -- "$bench" --glide
fi
measure_add watch_rows itself "$label" -- "$program"

echo "load at the end: $(uptime)" >&2
measure_table
