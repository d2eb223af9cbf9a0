#!/bin/bash
# wine_display_run.sh WINE_RUN PREFIX PROGRAM [ARGS...]: runs a Windows
# program that opens windows under Wine on a virtual X display of its own.
# Wine's desktop process keeps the display of whichever program started the
# prefix's session, so the session is ended before (a test without a
# display may have started it) and after (this display goes away); the test
# runs alone (RUN_SERIAL), so no other program's session is cut short.
set -u
run=$1 prefix=$2
shift 2
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed" >&2; exit 77; }
WINEPREFIX=$prefix wineserver -k 2>/dev/null
WINEPREFIX=$prefix wineserver -w 2>/dev/null
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$run" "$prefix" "$@"
status=$?
WINEPREFIX=$prefix wineserver -k 2>/dev/null
WINEPREFIX=$prefix wineserver -w 2>/dev/null
exit $status
