#!/usr/bin/env bash
# docs/dialog-windows.png: the Windows dialog (PyranaDemo.exe of the
# windows-x64 build, with our two DLLs) under Wine on a virtual display,
# after a full cycle: initialised, preview running, three shots. Wine draws
# the window's frame itself here (no window manager). Needs a built
# build/windows-x64 (scripts/windows-check.sh) and xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows-x64
[ -f "$build/bin/dialog_driver_tests.exe" ] || { echo "build $build first (scripts/windows-check.sh)"; exit 1; }
prefix=$PWD/$build/wine-prefix
[ -d "$prefix" ] || WINEARCH=win64 bash tests/windows/wine_prefix.sh tests/windows/wine_run.sh "$prefix" "$PWD/$build/drive-d"
rm -f "$build/drive-d/dialog-windows.bmp"
WINEARCH=win64 PYRANA_DIALOG_PICTURE='D:\dialog-windows.bmp' \
    bash tests/windows/wine_display_run.sh tests/windows/wine_run.sh "$prefix" \
    "$build/bin/dialog_driver_tests.exe" --gtest_filter='Driven.PictureAfterAFullCycle'
python3 scripts/bmp_to_png.py "$build/drive-d/dialog-windows.bmp" docs/dialog-windows.png
echo "wrote docs/dialog-windows.png"
