#!/usr/bin/env bash
# The Windows side, cross-built with Debian's mingw-w64 and tested under
# Wine: ID_FprCap.dll, ID_Fpr.dll, wsq.exe and the Qt-free core for x64 and
# x86, their export tables checked, and the Windows test programs run under
# Wine (x64; x86 too where this machine can run 32-bit Wine), among them
# the Win32 dialog PyranaDemo.exe driven from a second process. Each build's
# Wine prefix lives in its build folder and is made afresh on every run.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
for c in x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix wine; do
    command -v "$c" >/dev/null || need=(mingw-w64 wine64 wine)
done
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
# The dialog's tests: a virtual display for Wine, and the CJK font the test
# prefix gives 宋体.
command -v xvfb-run >/dev/null || need+=(xvfb xauth)
[ -f /usr/share/fonts/truetype/arphic/uming.ttc ] || need+=(fonts-arphic-uming)
if [ ${#need[@]} -gt 0 ]; then
    echo "== installing ${need[*]}"
    if [ "$(id -u)" = 0 ]; then sudo=; else sudo=sudo; fi
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${need[@]}"
fi

for preset in windows-x64 windows-x86; do
    echo "== $preset"
    build=build/$preset
    # A clean Wine prefix each run: nothing left from an earlier one counts.
    if [ -d "$build/wine-prefix" ]; then
        WINEPREFIX=$PWD/$build/wine-prefix wineserver -k 2>/dev/null || true
        rm -rf "$build/wine-prefix"
    fi
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    status=0
    ctest --preset "$preset" -j "$(nproc)" || status=$?
    # The prefix's wineserver outlives the tests; stop it, ours alone.
    WINEPREFIX=$PWD/$build/wine-prefix wineserver -k 2>/dev/null || true
    [ $status = 0 ] || exit $status
    # Installed, the two DLLs sit beside wsq.exe (and the tool's .exe), where
    # a program loading them by name finds them.
    rm -rf "$build/install-check"
    cmake --install "$build" --prefix "$build/install-check" >/dev/null
    for f in PyranaDemo.exe pyrana-check.exe ID_Fpr.dll ID_FprCap.dll wsq.exe; do
        [ -f "$build/install-check/bin/$f" ] || { echo "install: bin/$f missing"; exit 1; }
    done
    echo "== $preset: installed bin/ holds PyranaDemo.exe, pyrana-check.exe, ID_Fpr.dll, ID_FprCap.dll and wsq.exe"
done
