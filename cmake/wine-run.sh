#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine in the build's own prefix, creating it on first use.
# Usage: wine-run.sh program.exe [arguments]
#        wine-run.sh --init   (create the prefix only)    wine-run.sh --warm   (also start its session)
# The prefix is $VOSTRELIN_WINEPREFIX, else <build dir>/wineprefix, the build dir being the
# nearest parent of the working directory that holds CMakeCache.txt.
set -euo pipefail

find_build_dir() {
    local d
    d=$(pwd)
    while [ "$d" != / ]; do
        [ -f "$d/CMakeCache.txt" ] && { echo "$d"; return; }
        d=$(dirname "$d")
    done
    echo "wine-run: run me inside a build directory or set VOSTRELIN_WINEPREFIX" >&2
    exit 2
}

export WINEPREFIX=${VOSTRELIN_WINEPREFIX:-$(find_build_dir)/wineprefix}
export WINEARCH=win32
export WINEDEBUG=-all
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Once per prefix, under a lock so that parallel tests wait for the first one. Mono and Gecko
# are not wanted (nothing uses .NET or HTML), and leaving them out keeps wineboot from asking.
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/.vostrelin-ready" ]; then
    rm -rf "$WINEPREFIX"
    echo "wine-run: creating the Wine prefix $WINEPREFIX" >&2
    # No display is needed: wineboot only writes the prefix.
    env -u DISPLAY WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
    # The designed fonts are Windows' own; stand in the installed IPA gothics for them.
    # regedit reads non-ASCII names reliably only from a UTF-16 file.
    { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$here/wine-fonts.reg"; } >"$WINEPREFIX/drive_c/fonts.reg"
    env -u DISPLAY wine regedit /S 'C:\fonts.reg' >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.vostrelin-ready"
fi
flock -u 9
exec 9>&-

[ "${1:-}" = --init ] && exit 0
if [ "${1:-}" = --warm ]; then
    # Starts the prefix's Wine session ahead of the programs, kept a while between them, so that
    # each program starts in a fraction of a second (GoogleTest gives listing a program's tests
    # only a few seconds).
    wineserver -p15 </dev/null >/dev/null 2>&1 || true
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
    exit 0
fi
# The first program of a Wine session starts the session's own processes (services, devices),
# which inherit its output and outlive it by seconds; whoever reads that output (ctest,
# GoogleTest's test listing) would wait for them. So the program writes to files, passed on
# once it has ended.
out=$(mktemp) err=$(mktemp)
status=0
wine "$@" <"/dev/null" >"$out" 2>"$err" || status=$?
# Now and then, with many programs starting at once in a fresh session, Wine's own Unix process
# dies of a segmentation fault (status 139) after the program has done its work. A Windows
# program's own crash ends with its exception code instead, so this retries Wine's fault only.
if [ $status -eq 139 ]; then
    echo "wine-run: Wine itself crashed (SIGSEGV); running $1 once more" >&2
    status=0
    wine "$@" <"/dev/null" >"$out" 2>"$err" || status=$?
fi
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $status
