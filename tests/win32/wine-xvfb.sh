#!/usr/bin/env bash
# Runs a cross-built test program that opens windows under Wine, in an X server and a Wine prefix of its own.
# Usage: wine-xvfb.sh program.exe [arguments]   (run inside the build directory, as ctest does)
# Listing a program's tests opens no window: that goes straight to cmake/wine-run.sh, which is
# quick, as GoogleTest's listing must be.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wine_run=$here/../../cmake/wine-run.sh

for arg in "$@"; do
    [ "$arg" = --gtest_list_tests ] && exec "$wine_run" "$@"
done

build=$(pwd)
while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
[ -f "$build/CMakeCache.txt" ] || { echo "wine-xvfb: run me inside a build directory" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vostrelin-wine-xvfb.XXXXXX")
xvfb=""
finish() {
    # This run's own prefix: stopping its wineserver ends every Wine process of this run only.
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

# A prefix hard-linked from the build's (its registry copied, since Wine rewrites it): a
# wineserver of its own, showing on this run's X server only.
(cd "$build" && "$wine_run" --init)
cp -al "$build/wineprefix" "$work/prefix"
for reg in "$build"/wineprefix/*.reg; do cp --remove-destination "$reg" "$work/prefix/"; done
export VOSTRELIN_WINEPREFIX=$work/prefix

# Xvfb picks a free display number itself and writes it to the file.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 1 400); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
done
[ -s "$work/display" ] || { echo "wine-xvfb: Xvfb gave no display number" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

status=0
"$wine_run" "$@" || status=$?
exit $status
