#!/usr/bin/env bash
# Sets everything up, builds the release preset and starts PyranaDemo with
# our simulated scanner and algorithm library (they sit beside the executable).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display found (DISPLAY / WAYLAND_DISPLAY unset); start PyranaDemo from a desktop session" >&2
  exit 1
fi
exec build/release/bin/PyranaDemo "$@"
