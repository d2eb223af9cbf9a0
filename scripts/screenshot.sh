#!/usr/bin/env bash
# Regenerates the README's screenshot: builds the GUI tests and our two
# libraries, runs the end-to-end test (the whole tool on our simulated
# scanner and algorithm library, offscreen) and copies the picture it takes
# to docs/dialog-after-cycle.png.
#
#   bash scripts/screenshot.sh [BUILD_DIR]     (default build/dev, dev preset)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/dev}"
bash scripts/setup.sh
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset dev -B "$build" >/dev/null
fi
cmake --build "$build" --target gui_tests ID_Fpr ID_FprCap
picture="$build/screenshots/dialog-our-libraries.png"
rm -f "$picture"
QT_QPA_PLATFORM=offscreen "$build/bin/gui_tests" --gtest_filter='EndToEnd.FullCycleWithOurLibraries' \
  --gtest_brief=1
if [ ! -s "$picture" ]; then
  echo "screenshot: the end-to-end test wrote no $picture" >&2
  exit 1
fi
cp "$picture" docs/dialog-after-cycle.png
echo "screenshot: docs/dialog-after-cycle.png updated from $picture"
