#!/bin/bash
# both_ways.sh LINUX_CHECKER BUILD WINE_RUN PREFIX windows-x64|windows-x86
#
# One DLL pair (our capture DLL, an algorithm DLL whose records are a byte
# too long) checked twice: by the Linux pyrana-check, which hands it to
# BUILD's pyrana-check.exe under Wine, and by that pyrana-check.exe started
# under Wine directly. The verdict lists (check and verdict, in order) and
# the exit codes must be the same, and the Linux side must have found the
# JSON at its Linux name. Exit 77 (skipped) without either checker.
set -u
linux=$1 build=$2 wine_run=$3 prefix=$4 preset=$5
[ -x "$linux" ] || { echo "no Linux checker at $linux (cmake --preset dev && cmake --build --preset dev): skipped"; exit 77; }
[ -f "$build/bin/pyrana-check.exe" ] || { echo "pyrana-check.exe is not built in $build: skipped"; exit 77; }
command -v python3 >/dev/null || { echo "python3 is needed to compare the JSON: skipped"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The Linux checker looks for <folder>/<preset>/bin/pyrana-check.exe.
ln -s "$(realpath "$build")" "$scratch/$preset"
capture=$build/bin/ID_FprCap.dll
algorithm=$build/tests/check/faulty/libfaulty_algorithm_record_513.dll
args=(--only loading algorithm --frames 20 --call-limit 30 --batch)
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" PYRANA_SCANNER_FPS=0
export PYRANA_CHECK_WSQ_REFERENCE=$scratch/no-reference-set

start=$(date +%s.%N)
PYRANA_CHECK_WINDOWS=$scratch "$linux" --capture "$capture" --algorithm "$algorithm" "${args[@]}" \
  --json "$scratch/from-linux.json" --report "$scratch/from-linux.html" >"$scratch/from-linux.out" 2>&1
from_linux=$?
middle=$(date +%s.%N)
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
bash "$wine_run" "$prefix" "$build/bin/pyrana-check.exe" --capture "$(winpath "$capture")" --algorithm "$(winpath "$algorithm")" \
  "${args[@]}" --json "$(winpath "$scratch")\\direct.json" >"$scratch/direct.out" 2>&1
direct=$?
end=$(date +%s.%N)
awk -v a="$start" -v b="$middle" -v c="$end" -v x="$from_linux" -v y="$direct" \
  'BEGIN { printf "from Linux: exit %s in %.1f s; directly: exit %s in %.1f s\n", x, b - a, y, c - b }'

verdicts() {
  python3 -c 'import json,sys
for c in json.load(open(sys.argv[1]))["checks"]: print(c["id"], c["verdict"])' "$1"
}
status=0
if [ ! -s "$scratch/from-linux.json" ] || [ ! -s "$scratch/direct.json" ]; then
  echo "FAIL: a JSON file is missing"; cat "$scratch/from-linux.out" "$scratch/direct.out"; exit 1
fi
a=$(verdicts "$scratch/from-linux.json") || status=1
b=$(verdicts "$scratch/direct.json") || status=1
echo "$a"
if [ "$a" != "$b" ]; then
  echo "FAIL: the verdicts differ"; diff <(echo "$a") <(echo "$b"); status=1
fi
[ "$from_linux" = "$direct" ] || { echo "FAIL: exit code $from_linux from Linux, $direct directly"; status=1; }
# The report lands at its Linux name too, and the verdict lines read as a
# native check's (no CR from the Windows side).
grep -q '</html>' "$scratch/from-linux.html" 2>/dev/null || { echo "FAIL: no report at $scratch/from-linux.html"; status=1; }
grep -q 'FAIL  algorithm.extract' "$scratch/from-linux.out" || { echo "FAIL: no verdict line for algorithm.extract"; cat "$scratch/from-linux.out"; status=1; }
if grep -q $'\r' "$scratch/from-linux.out"; then echo "FAIL: carriage returns in the Linux side's output"; status=1; fi
# The fault is seen at all: the pair is no pair of passes.
grep -qx 'algorithm.extract fail' <<<"$a" || { echo "FAIL: algorithm.extract did not fail"; status=1; }
[ "$from_linux" = 1 ] || { echo "FAIL: exit code $from_linux, not 1"; cat "$scratch/from-linux.out"; status=1; }
exit $status
