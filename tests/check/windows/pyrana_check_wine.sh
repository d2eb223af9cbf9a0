#!/bin/bash
# pyrana_check_wine.sh WINE_RUN PREFIX PYRANA_CHECK_EXE WORK_DIR
#
# pyrana-check.exe under Wine with our two DLLs beside it (the pair the
# tool's own search finds): every check runs, each in its own child, every
# required check passes, the run exits 0 and the JSON says so check by
# check. One checker run: Wine's start is paid once for the run and once
# per check, never per call.
set -u
run=$1 prefix=$2 exe=$3 work=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 missing: not run"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
json=$work/result.json
# Frames as fast as the simulated scanner makes them: pacing is not checked here.
start=$(date +%s.%N)
PYRANA_SCANNER_FPS=0 bash "$run" "$prefix" "$exe" --batch --frames 20 --call-limit 30 \
    --json "Z:${json//\//\\}" --report "Z:${work//\//\\}\\report.html" >"$work/out.txt" 2>"$work/err.txt"
code=$?
end=$(date +%s.%N)
cat "$work/out.txt"
echo "wall: $(python3 -c "print(round($end - $start, 1))") s"
[ "$code" = 0 ] || { cat "$work/err.txt" >&2; fail "exit code $code, not 0"; }
[ -s "$work/report.html" ] || fail "no report written"
python3 - "$json" <<'PY' || exit 1
import json, sys
run = json.load(open(sys.argv[1]))
bad = []
checks = run["checks"]
if len(checks) != 32:
    bad.append(f"{len(checks)} checks, not 32")
for c in checks:
    # Every required check passes; the one that needs an operator is skipped
    # in batch mode; every other one (reported) passes on our pair too.
    expected = "skipped" if c["id"] == "capture.finger_placed" else "pass"
    if c["verdict"] != expected:
        bad.append(f'{c["id"]}: {c["verdict"]}: {c["value"]}')
s = run["summary"]
if s["exit_code"] != 0 or s["required_failed"] != 0 or s["failed"] != 0:
    bad.append(f"summary {s}")
for role in ("capture", "algorithm"):
    lib = run["libraries"].get(role, {})
    if len(lib.get("sha256", "")) != 64 or not lib.get("ours"):
        bad.append(f"{role} library identity {lib}")
if not run["host"]["os"]:
    bad.append("no host")
for b in bad:
    print("FAIL:", b, file=sys.stderr)
print(f'{s["passed"]} passed, {s["skipped"]} skipped, in {run["seconds"]:.1f} s by the checker')
sys.exit(1 if bad else 0)
PY
