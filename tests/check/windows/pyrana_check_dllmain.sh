#!/bin/bash
# pyrana_check_dllmain.sh WINE_RUN PREFIX PYRANA_CHECK_EXE FAULT_DLL WORK_DIR
#
# pyrana-check.exe under Wine with a capture DLL whose DllMain crashes, then
# one whose DllMain hangs: the loading check fails naming LoadLibrary of the
# file (the crash's exception, the hang's call limit), the check that needs
# the library fails as not loaded without going down the same way again,
# the run exits 1 and the checker itself neither crashes nor hangs.
set -u
run=$1 prefix=$2 exe=$3 dll=$4 work=$5
command -v python3 >/dev/null || { echo "python3 missing: not run"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
status=0
for fault in crash hang; do
    json=$work/$fault.json
    PYRANA_DLLMAIN_FAULT=$fault bash "$run" "$prefix" "$exe" --batch --call-limit 3 --capture "$dll" \
        --only loading capture.init_close --json "Z:${json//\//\\}" >"$work/$fault.txt" 2>&1
    code=$?
    cat "$work/$fault.txt"
    [ "$code" = 1 ] || { echo "FAIL: DllMain $fault: exit code $code, not 1" >&2; status=1; continue; }
    python3 - "$json" "$fault" "$(basename "$dll")" <<'PY' || status=1
import json, sys
run, fault, name = json.load(open(sys.argv[1])), sys.argv[2], sys.argv[3]
checks = {c["id"]: c for c in run["checks"]}
bad = []
loading = checks["loading.capture"]
f = loading.get("failure", {})
call = f"LoadLibrary({name})"
if loading["verdict"] != "fail" or f.get("call") != call:
    bad.append(f"loading.capture: {loading['verdict']}: {loading['value']} {f}")
if fault == "crash" and (f.get("kind") != "crash" or "access violation" not in f.get("signal", "")):
    bad.append(f"not reported as an access violation: {f}")
if fault == "hang" and f.get("kind") != "hang":
    bad.append(f"not reported as a hang: {f}")
init = checks["capture.init_close"]
if init["verdict"] != "fail" or init.get("failure", {}).get("kind") != "not loaded":
    bad.append(f"capture.init_close: {init['verdict']}: {init['value']}")
for b in bad:
    print(f"FAIL: DllMain {fault}:", b, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
done
exit $status
