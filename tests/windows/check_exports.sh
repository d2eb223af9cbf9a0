#!/bin/bash
# check_exports.sh OBJDUMP DLL CONTRACT_HEADER ENTRY_LIST_MACRO
#
# A contract DLL exports exactly the entry points its contract header lists
# (the X-list macro), under their plain names: no extra export, no missing
# one, no __stdcall decoration (Name@N). It also needs no MinGW runtime DLL
# beside it (libgcc, libstdc++ and winpthread are linked in) and carries a
# version block.
set -u
objdump=$1 dll=$2 header=$3 macro=$4
fail() { echo "FAIL: $(basename "$dll"): $*" >&2; exit 1; }

[ -f "$dll" ] || fail "not built"
dump=$("$objdump" -p "$dll") || fail "$objdump cannot read it"

# The contract's names: the X(...) items of the macro's definition, which
# runs from "#define MACRO(X)" to the first line without a trailing '\'.
expected=$(awk -v m="$macro" '
    $0 ~ "^#define " m "\\(X\\)" { on = 1 }
    on { print; if ($0 !~ /\\[ \t]*$/) exit }' "$header" |
    grep -o 'X([A-Za-z_0-9]*)' | sed 's/^X(\(.*\))$/\1/' | sort)
[ -n "$expected" ] || fail "no entry points found for $macro in $header"

# The export table's names: the lines after "[Ordinal/Name Pointer] Table"
# read "[   n] Name" (objdump lists them by name).
actual=$(awk '
    /^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
    on && /^[ \t]*\[ *[0-9]+\] / { sub(/^[ \t]*\[ *[0-9]+\] /, ""); print; next }
    on && NF == 0 { exit }' <<<"$dump" | sort)
[ -n "$actual" ] || fail "exports nothing"

if [ "$expected" != "$actual" ]; then
    echo "exported but not in the contract:" >&2
    comm -13 <(echo "$expected") <(echo "$actual") >&2
    echo "in the contract but not exported:" >&2
    comm -23 <(echo "$expected") <(echo "$actual") >&2
    fail "export table differs from $macro"
fi

imports=$(sed -n 's/^[ \t]*DLL Name: //p' <<<"$dump")
if grep -Eiq '^(libgcc|libstdc\+\+|libwinpthread|libssp|libgomp)' <<<"$imports"; then
    fail "depends on MinGW runtime DLLs: $(echo $imports)"
fi

grep -q 'Resource Directory \[\.rsrc\]' <<<"$dump" || fail "has no resources"
python3 - "$dll" <<'PY' || fail "has no VERSIONINFO block"
import sys
data = open(sys.argv[1], 'rb').read()
sys.exit(0 if 'VS_VERSION_INFO'.encode('utf-16-le') in data else 1)
PY

echo "$(basename "$dll"): $(wc -l <<<"$actual") exports, exactly $macro; imports: $(echo $imports)"
