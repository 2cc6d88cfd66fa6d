#!/usr/bin/env bash
# Cross-builds the Windows layer that needs no Qt (the "windows-pieces" preset: mingw-w64) and runs its
# tests under Wine: headless (no display), in a Wine prefix made afresh for this run and removed after.
set -euo pipefail
cd "$(dirname "$0")/.."
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)
[ -x /usr/lib/wine/wineserver64 ] && wineserver=/usr/lib/wine/wineserver64

cmake --preset windows-pieces >/dev/null
cmake --build --preset windows-pieces

# The test preset points WINEPREFIX here; a stale prefix (another Wine, an earlier run) never carries over.
export WINEPREFIX="$PWD/build/windows-pieces/wineprefix"
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
chmod 700 "$WINEPREFIX"
# Only this prefix's server is ended, on every way out.
trap '"$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
start=$SECONDS
"$wine" wineboot --init >/dev/null 2>&1
# The first program of a new prefix pays Wine's one-time set-up (about half a minute); pay it here, once,
# not inside one test's time.
"$wine" build/windows-pieces/bin/windows_pieces_tests.exe --gtest_list_tests >/dev/null
echo "Wine prefix ready in $((SECONDS - start)) s"
ctest --preset windows-pieces -j "$(nproc)" "$@"
