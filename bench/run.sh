#!/usr/bin/env bash
# Builds and runs the window benchmark in a private Xvfb; prints the results table.
# Usage: bench/run.sh [runs-for-start-up]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset dev >/dev/null
cmake --build --preset dev --target vostrelin_bench >/dev/null
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
read -r -t 20 display <&3
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
DISPLAY=:$display build/dev/bench/vostrelin_bench "$@"
