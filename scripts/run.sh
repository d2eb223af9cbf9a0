#!/usr/bin/env bash
# Sets everything up, builds the release preset and starts PyranaDemo with
# our simulated scanner and algorithm library (they sit beside the executable).
set -euo pipefail
cd "$(dirname "$0")/.."
# Checked first, so that a machine without a display learns it at once and
# not after a full build.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'MSG'
run: no display found (DISPLAY and WAYLAND_DISPLAY are unset). Start it from a
desktop session, or without one:
  xvfb-run -a bash scripts/run.sh                        (a virtual X display; apt-get install xvfb)
  QT_QPA_PLATFORM=offscreen bash scripts/run.sh          (no window at all, e.g. to check start-up)
MSG
  exit 1
fi
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/bin/PyranaDemo "$@"
