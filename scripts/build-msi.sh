#!/usr/bin/env bash
# build-msi.sh PRESET [--bin DIR] [--version X.Y.Z[.W]] [--output FILE]
#
# The Windows installer of one cross build (PRESET windows-x64 or
# windows-x86), made on Linux with wixl (Debian's wixl package, from
# msitools) from installer/pyranademo.wxs. It packs PyranaDemo.exe, our two
# DLLs and wsq.exe from build/PRESET/bin, and pyrana-check.exe when the
# build has it, and writes build/PRESET/PyranaDemo-VERSION-ARCH.msi.
# The version is the project's (CMake's project version, as the programs'
# version blocks carry it).
#
# --bin, --version and --output let the installer tests make a package of
# another version or content (an "older" one to upgrade from).
# Exits 77 when wixl is not installed, 2 on wrong use, 1 when a file is
# missing or wixl fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() { echo "usage: $0 windows-x64|windows-x86 [--bin DIR] [--version X.Y.Z[.W]] [--output FILE]" >&2; exit 2; }
[ $# -ge 1 ] || usage
preset=$1
shift
case $preset in
    windows-x64) arch=x64 ;;
    windows-x86) arch=x86 ;;
    *) usage ;;
esac
build=$root/build/$preset
bin=$build/bin version= output=
while [ $# -gt 0 ]; do
    case $1 in
        --bin) [ $# -ge 2 ] || usage; bin=$(cd "$2" && pwd); shift 2 ;;
        --version) [ $# -ge 2 ] || usage; version=$2; shift 2 ;;
        --output) [ $# -ge 2 ] || usage; output=$2; shift 2 ;;
        *) usage ;;
    esac
done

command -v wixl >/dev/null || { echo "build-msi: wixl is not installed (Debian package wixl)" >&2; exit 77; }

if [ -z "$version" ]; then
    cache=$build/CMakeCache.txt
    [ -f "$cache" ] || { echo "build-msi: $cache missing: configure and build $preset first" >&2; exit 1; }
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")
fi
# Windows Installer's version: major.minor.build, each within its range;
# a fourth field is kept but not compared.
if ! [[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)(\.[0-9]+)?$ ]] ||
   [ "${BASH_REMATCH[1]}" -gt 255 ] || [ "${BASH_REMATCH[2]}" -gt 255 ] || [ "${BASH_REMATCH[3]}" -ge 65535 ]; then
    echo "build-msi: '$version' is not an installer version (major.minor.build[.n], at most 255.255.65534)" >&2
    exit 2
fi
upgrade_below=${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.$((BASH_REMATCH[3] + 1))
[ -n "$output" ] || output=$build/PyranaDemo-$version-$arch.msi
output=$(cd "$(dirname "$output")" && pwd)/$(basename "$output")

files=(PyranaDemo.exe ID_FprCap.dll ID_Fpr.dll wsq.exe)
have_checker=no
if [ -f "$bin/pyrana-check.exe" ]; then
    files+=(pyrana-check.exe)
    have_checker=yes
fi

# wixl finds its sources by relative path only, so the package's files are
# gathered in a scratch folder and wixl runs there: it sees exactly these.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
for f in "${files[@]}"; do
    [ -f "$bin/$f" ] || { echo "build-msi: $bin/$f missing" >&2; exit 1; }
    cp "$bin/$f" "$stage/"
done
cp "$root/res/pyranademo.ico" "$stage/"

(cd "$stage" && wixl -a "$arch" -I "$root/installer" \
    -D Arch="$arch" -D Version="$version" -D UpgradeBelow="$upgrade_below" \
    -D BinDir=. -D IconFile=pyranademo.ico -D HaveChecker="$have_checker" \
    -o "$output" "$root/installer/pyranademo.wxs")
echo "build-msi: $output ($arch, version $version, ${files[*]})"
