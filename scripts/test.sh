#!/usr/bin/env bash
# Sets everything up, builds the dev preset and runs every test (offscreen).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev
ctest --preset dev -j "$(nproc)"
