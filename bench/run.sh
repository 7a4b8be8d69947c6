#!/usr/bin/env bash
# Builds and runs the window benchmark in a private Xvfb and prints the results table, then times
# the glide of the program itself from outside (bench/watch.sh).
# Usage: bench/run.sh [runs-for-start-up]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset dev >/dev/null
cmake --build --preset dev --target vostrelin_bench vostrelin >/dev/null
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
server=$!
program=""
trap 'kill $program $server 2>/dev/null || true' EXIT
read -r -t 20 display <&3
export DISPLAY=:$display
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
status=0
build/dev/bench/vostrelin_bench "$@" || status=$?

source bench/watch.sh
build/dev/app/vostrelin >/dev/null 2>&1 &
program=$!
watch_glide vostrelin
exit $status
