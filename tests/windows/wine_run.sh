#!/bin/bash
# wine_run.sh PREFIX PROGRAM [ARGS...]: runs a Windows program under Wine in
# the build's own Wine prefix, so every build (and CI) starts from a clean
# one and nothing in the user's ~/.wine is touched. Wine's own chatter is
# off, it offers no Mono or Gecko download, and its menu builder, which
# would copy shortcuts made in the prefix into the desktop menus of the
# user running the tests, is off.
set -u
prefix=$1
shift
command -v wine >/dev/null || { echo "wine is not installed" >&2; exit 77; }
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEARCH=${WINEARCH:-win64}
exec wine "$@"
