#!/usr/bin/env bash
# Starts PyranaDemo with our libraries in a private X server and D-Bus
# session with the AT-SPI bus, and drives it as a screen reader would.
#   run_atspi_test.sh BIN_DIR
set -uo pipefail
bin=${1:?usage: run_atspi_test.sh BIN_DIR}
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not found (scripts/setup.sh installs it)"; exit 77; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  { echo "SKIP: python3-gi with gir1.2-atspi-2.0 not found (scripts/setup.sh installs it)"; exit 77; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_RUNTIME_DIR=$home
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
export PYRANA_SCANNER_FPS=25 PYRANA_SCANNER_SEQUENCE=pressed
# The first initialisation fails as a device would (-2), so the test reads
# the library's own words for it from the status line's description.
export PYRANA_SCANNER_FAULTS='LIVESCAN_Init@1=-2'
unset LD_LIBRARY_PATH
# A program that never reaches the bus is shown with what it wrote, and
# tried once more (a virtual display or bus that did not come up on a
# loaded machine); anything else fails at once.
for attempt in 1 2; do
  timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    "$0/PyranaDemo" >"$HOME/app.log" 2>&1 &
    app=$!
    /usr/bin/python3 "$1/atspi_dialog_test.py" PyranaDemo
    rc=$?
    # The test leaves through 退出; a program still running afterwards is a fault.
    for _ in $(seq 50); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
    if kill -0 $app 2>/dev/null; then echo "FAIL: PyranaDemo still runs after 退出"; kill $app; rc=1; fi
    if [ $rc -ne 0 ]; then echo "--- what PyranaDemo wrote:"; cat "$HOME/app.log"; fi
    exit $rc' "$bin" "$here"
  rc=$?
  [ $rc -eq 3 ] && [ $attempt -eq 1 ] && { echo "--- once more"; continue; }
  exit $rc
done
