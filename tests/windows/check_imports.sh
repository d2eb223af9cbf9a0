#!/bin/bash
# check_imports.sh OBJDUMP EXE...
#
# A program we ship for Windows imports only DLLs every Windows has: the C
# and C++ runtime, libgcc and winpthread are linked in, so nothing needs to
# be copied beside it.
set -u
objdump=$1
shift
system='^(kernel32|msvcrt|advapi32|shell32|user32|gdi32|comctl32|comdlg32|ole32|oleaut32|oleacc|uxtheme|version|shlwapi|bcrypt|ws2_32|ntdll)\.dll$'
status=0
for exe in "$@"; do
    [ -f "$exe" ] || { echo "FAIL: $(basename "$exe"): not built" >&2; status=1; continue; }
    imports=$("$objdump" -p "$exe" | sed -n 's/^[ \t]*DLL Name: //p')
    [ -n "$imports" ] || { echo "FAIL: $(basename "$exe"): no import table read" >&2; status=1; continue; }
    others=$(tr 'A-Z' 'a-z' <<<"$imports" | grep -Ev "$system")
    if [ -n "$others" ]; then
        echo "FAIL: $(basename "$exe") imports DLLs that are not the system's: $(echo $others)" >&2
        status=1
    else
        echo "$(basename "$exe"): imports only system DLLs: $(echo $imports)"
    fi
done
exit $status
