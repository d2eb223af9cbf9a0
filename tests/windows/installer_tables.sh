#!/bin/bash
# installer_tables.sh SOURCE BUILD PRESET VERSION: the MSI of a build, read
# back with msitools without installing it (so it runs for x86 too, where
# this machine may have no 32-bit Wine): the summary's platform, every file
# with its component, folder and bytes, the shortcut, the icon, the
# uninstall entry's properties, the upgrade rows and codes; made once
# without pyrana-check.exe and once with it. Skipped (77) without wixl or
# msitools.
set -u
source=$1 build=$2 preset=$3 version=$4
for tool in wixl msiinfo msiextract; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed: not run"; exit 77; }
done
case $preset in
    windows-x64) template='x64;1033' programfiles=ProgramFiles64Folder attributes=256 name=PyranaDemo
                 upgrade='{2885F42A-AD8B-4867-BABE-E4695D80076C}' ;;
    windows-x86) template='Intel;1033' programfiles=ProgramFilesFolder attributes=0 name='PyranaDemo (x86)'
                 upgrade='{5F552A41-371B-4865-B8E3-3B4C2D2B4705}' ;;
    *) echo "unknown preset $preset"; exit 2 ;;
esac
out=$build/installer-tables
rm -rf "$out"
mkdir -p "$out/plain" "$out/checker"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect() { [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"; }

base=(PyranaDemo.exe ID_FprCap.dll ID_Fpr.dll wsq.exe)
for f in "${base[@]}"; do cp "$build/bin/$f" "$out/plain/"; cp "$build/bin/$f" "$out/checker/"; done
if [ -f "$build/bin/pyrana-check.exe" ]; then
    cp "$build/bin/pyrana-check.exe" "$out/checker/"
else
    cp "$build/bin/wsq.exe" "$out/checker/pyrana-check.exe"  # stands in for the file, not for the program
fi

# rows TABLE MSI: the table's rows, tab-separated, without its three header
# lines. (msiinfo writes a table's binary columns as files beside it: in the
# scratch folder, not wherever the test was started.)
rows() { (cd "$out" && msiinfo export "$2" "$1") | tr -d '\r' | tail -n +4; }
column() { awk -F'\t' -v k="$2" -v c="$3" '$1 == k { print $c }' <<<"$1"; }

declare -A codes
for kind in plain checker; do
    msi=$out/$kind.msi
    bash "$source/scripts/build-msi.sh" "$preset" --bin "$out/$kind" --output "$msi" >/dev/null ||
        { fail "$kind: build-msi.sh failed"; continue; }
    names=("${base[@]}")
    [ $kind = checker ] && names+=(pyrana-check.exe)

    expect "$kind: platform" "$(msiinfo suminfo "$msi" | sed -n 's/^Template: //p')" "$template"
    files=$(rows File "$msi")
    components=$(rows Component "$msi")
    expect "$kind: files" "$(cut -f3 <<<"$files" | sort | tr '\n' ' ')" "$(printf '%s\n' "${names[@]}" | sort | tr '\n' ' ')"
    mkdir -p "$out/$kind-extracted"
    msiextract -C "$out/$kind-extracted" "$msi" >/dev/null || fail "$kind: msiextract failed"
    for f in "${names[@]}"; do
        id=$(awk -F'\t' -v n="$f" '$3 == n { print $1 }' <<<"$files")
        component=$(column "$files" "$id" 2)
        expect "$kind: $f folder" "$(column "$components" "$component" 3)" INSTALLDIR
        expect "$kind: $f component attributes" "$(column "$components" "$component" 4)" "$attributes"
        expect "$kind: $f key path" "$(column "$components" "$component" 6)" "$id"
        packed=$(find "$out/$kind-extracted" -type f -name "$f" | head -1)
        cmp -s "$packed" "$out/$kind/$f" || fail "$kind: $f packed is not the build's file"
    done
    directories=$(rows Directory "$msi")
    expect "$kind: install folder" "$(column "$directories" INSTALLDIR 2) $(column "$directories" INSTALLDIR 3)" "$programfiles PyranaDemo"

    shortcut=$(rows Shortcut "$msi")
    expect "$kind: shortcut" "$(cut -f2-4 <<<"$shortcut")" "ProgramMenuFolder	$name	$(awk -F'\t' '$3 == "PyranaDemo.exe" { print $2 }' <<<"$files")"
    expect "$kind: shortcut icon" "$(cut -f9 <<<"$shortcut")" PyranaDemo.ico
    expect "$kind: icon" "$(rows Icon "$msi" | cut -f1)" PyranaDemo.ico

    properties=$(rows Property "$msi")
    expect "$kind: product name" "$(column "$properties" ProductName 2)" "$name"
    expect "$kind: version" "$(column "$properties" ProductVersion 2)" "$version"
    expect "$kind: publisher" "$(column "$properties" Manufacturer 2)" "The PyranaDemo developers"
    expect "$kind: uninstall icon" "$(column "$properties" ARPPRODUCTICON 2)" PyranaDemo.ico
    expect "$kind: per machine" "$(column "$properties" ALLUSERS 2)" 1
    expect "$kind: upgrade code" "$(column "$properties" UpgradeCode 2)" "$upgrade"
    codes[$kind]=$(column "$properties" ProductCode 2)

    upgrades=$(rows Upgrade "$msi")
    expect "$kind: upgrade rows" "$(cut -f1 <<<"$upgrades" | sort -u)" "$upgrade"
    # Windows Installer compares three fields: products below the next
    # patch number (older ones and rebuilds of this version) are replaced,
    # from it up they are newer.
    IFS=. read -r major minor patch _ <<<"$version"
    below=$major.$minor.$((patch + 1))
    expect "$kind: replaced range" "$(awk -F'\t' '$7 == "WIX_UPGRADE_DETECTED" { print $2 "-" $3 " " $5 }' <<<"$upgrades")" "0.0.0-$below 256"
    expect "$kind: newer range" "$(awk -F'\t' '$7 == "WIX_DOWNGRADE_DETECTED" { print $2 "-" $3 " " $5 }' <<<"$upgrades")" "$below- 258"
    rows InstallExecuteSequence "$msi" | grep -q '^RemoveExistingProducts' || fail "$kind: the older product is never removed"
    rows LaunchCondition "$msi" | grep -q '^NOT WIX_DOWNGRADE_DETECTED' || fail "$kind: a newer product is not guarded"
done
[ "${codes[plain]:-}" != "${codes[checker]:-}" ] || fail "two builds share the product code ${codes[plain]:-}"

echo "$preset MSI tables: $failures failure(s)"
[ $failures = 0 ]
