#!/usr/bin/env bash
# The real program's command line: help and version on stdout with exit 0,
# a path that names no library or an option we do not know refused on stderr
# with exit 2. All of them are
# answered before Qt starts: the program runs here with no display and no
# QT_QPA_PLATFORM, so opening a window would fail instead.
#   program_options_test.sh PYRANADEMO FAKES_DIR VERSION
set -uo pipefail
program=${1:?usage: program_options_test.sh PYRANADEMO FAKES_DIR VERSION}
fakes=${2:?}
version=${3:?}
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Where Qt starts, it wants a private runtime folder (or warns on stderr).
mkdir -m 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime"

# expect NAME EXIT_CODE STDOUT_PATTERN STDERR_PATTERN -- ARGS...
expect() {
  local name=$1 code=$2 out_pattern=$3 err_pattern=$4
  shift 5
  "$program" "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
  local rc=$?
  local ok=1
  [ "$rc" = "$code" ] || ok=0
  if [ -n "$out_pattern" ]; then grep -q -e "$out_pattern" "$scratch/out" || ok=0; else [ ! -s "$scratch/out" ] || ok=0; fi
  if [ -n "$err_pattern" ]; then grep -q -e "$err_pattern" "$scratch/err" || ok=0; else [ ! -s "$scratch/err" ] || ok=0; fi
  if [ "$ok" = 1 ]; then
    echo "ok   $name"
  else
    echo "FAIL $name: exit $rc (want $code)"
    sed 's/^/     stdout: /' "$scratch/out"
    sed 's/^/     stderr: /' "$scratch/err"
    failures=$((failures + 1))
  fi
}

expect help               0 '^  --capture <path>'  '' -- --help
expect help_algorithm     0 '^  --algorithm <path>' '' -- --help
expect help_usage         0 '^Usage: PyranaDemo \[options\]' '' -- -h
expect version            0 "^PyranaDemo $version\$" '' -- --version
expect missing_capture    2 '' "^PyranaDemo: --capture $fakes/missing: neither a library file nor a folder that holds libID_FprCap.so" \
       -- --capture "$fakes/missing"
expect missing_algorithm  2 '' '^PyranaDemo: --algorithm /no/such/file: neither' -- --capture "$fakes/complete" --algorithm /no/such/file
expect empty_capture      2 '' '^PyranaDemo: --capture needs a library file or a folder' -- --capture=
expect stray_argument     2 '' "^Try 'PyranaDemo --help'" -- somefile
# A mistyped option is refused before Qt starts: no display is needed to say
# so, even where Qt is told to use one (xcb with no DISPLAY would abort).
expect unknown_option     2 '' "^PyranaDemo: Unknown option 'captur'" -- --captur x
QT_QPA_PLATFORM=xcb expect unknown_option_xcb 2 '' "^PyranaDemo: Unknown option 'captur'" -- --captur x
QT_QPA_PLATFORM=xcb expect qt_option_then_mistake_xcb 2 '' "^PyranaDemo: Unknown option 'captur'" -- -style fusion --captur x
# Qt's own options are let through with their values; ours beside them are
# judged all the same, before Qt starts.
QT_QPA_PLATFORM=xcb expect qt_option_then_ours 2 '' "^PyranaDemo: --capture $fakes/missing: neither" -- -platform xcb --capture "$fakes/missing"
expect help_all           0 '^  --platform <platformName' '' -- -platform offscreen --help-all
echo "$failures failure(s)"
[ "$failures" -eq 0 ]
