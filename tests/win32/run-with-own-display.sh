#!/usr/bin/env bash
# Runs a cross-built test program that opens windows under Wine, in an X server and a Wine prefix of its own.
# Usage: run-with-own-display.sh program.exe [arguments]   (run inside the build directory, as ctest does)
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
[ -f "$build/CMakeCache.txt" ] || { echo "run-with-own-display: run me inside a build directory" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vostrelin-wine-xvfb.XXXXXX")
source "$here/../../cmake/wine-display-functions.sh"
finish() {
    wine_xvfb_stop
    rm -rf "$work"
}
trap finish EXIT
wine_xvfb_start "$build" "$work"

status=0
"$wine_run" "$@" || status=$?
exit $status
