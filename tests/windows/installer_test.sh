#!/bin/bash
# installer_test.sh SOURCE BUILD PRESET WINE_RUN INSTALLER_TESTS DIALOG_DRIVER VERSION:
# builds the build's MSI, the same packed again and an older one with
# scripts/build-msi.sh, makes
# a fresh Wine prefix for them alone (drive D: its own folder, the dialog's
# font mapped), and runs installer_tests.exe there on a virtual display: the
# packages installed, upgraded and removed with msiexec, the installed
# program driven by dialog_driver_tests.exe. Skipped (77) when wixl,
# msiinfo, Wine or xvfb-run is missing.
set -eu
source=$1 build=$2 preset=$3 run=$4 tests=$5 driver=$6 version=$7
for tool in wixl msiinfo wine xvfb-run; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed: not run"; exit 77; }
done

out=$build/installer-test
if [ -d "$out/prefix" ]; then WINEPREFIX=$out/prefix wineserver -k 2>/dev/null || true; fi
rm -rf "$out"
mkdir -p "$out/older"

bash "$source/scripts/build-msi.sh" "$preset" --bin "$build/bin" --version "$version" --output "$out/new.msi"
# The same build packed again: the same version, a new product code.
bash "$source/scripts/build-msi.sh" "$preset" --bin "$build/bin" --version "$version" --output "$out/rebuild.msi"
# The older package: version 0.9.0, a pyrana-check.exe whatever the build
# has, and every file one byte longer than the build's, so that after an
# upgrade each installed file shows which package it came from.
for f in PyranaDemo.exe ID_FprCap.dll ID_Fpr.dll wsq.exe; do cp "$build/bin/$f" "$out/older/"; done
if [ -f "$build/bin/pyrana-check.exe" ]; then
    cp "$build/bin/pyrana-check.exe" "$out/older/"
else
    cp "$build/bin/wsq.exe" "$out/older/pyrana-check.exe"
fi
for f in "$out"/older/*; do printf 'o' >>"$f"; done
bash "$source/scripts/build-msi.sh" "$preset" --bin "$out/older" --version 0.9.0 --output "$out/old.msi"

property() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v p="$2" '$1 == p { print $2 }'; }
windows() { printf 'Z:%s' "${1//\//\\}"; }
export PYRANA_MSI_NEW=$(windows "$out/new.msi") PYRANA_MSI_OLD=$(windows "$out/old.msi")
export PYRANA_MSI_REBUILD=$(windows "$out/rebuild.msi")
export PYRANA_MSI_VERSION=$(property "$out/new.msi" ProductVersion)
export PYRANA_UPGRADE_CODE=$(property "$out/new.msi" UpgradeCode)
export PYRANA_BIN=$(windows "$build/bin") PYRANA_DIALOG_DRIVER=$(windows "$driver")
[ "$(property "$out/old.msi" UpgradeCode)" = "$PYRANA_UPGRADE_CODE" ] || { echo "the two packages' upgrade codes differ"; exit 1; }

bash "$(dirname "$0")/wine_prefix.sh" "$run" "$out/prefix" "$out/drive-d"
bash "$(dirname "$0")/wine_display_run.sh" "$run" "$out/prefix" "$tests"
