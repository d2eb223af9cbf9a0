#!/usr/bin/env bash
# Builds the Debian package (scripts/package-deb.sh) and checks it the way an
# installation would meet it: unpacked into a scratch root with dpkg -x, its
# declared dependencies read with dpkg-deb, the programs started from there
# (PyranaDemo --help, wsq info on the sample, pyrana-check --help), the
# libraries PyranaDemo loads by default and with --capture seen in the
# loader's own trace, and no installed binary with an empty or relative
# RUNPATH entry. Exit 0 when every check passes.
#
#   bash scripts/package-check.sh [BUILD_DIR]     (default build/package)
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/package}"

deb=$(bash scripts/package-deb.sh "$build" | tail -n 1)
if [ ! -f "$deb" ]; then
  echo "package-check: FAIL: no package was built" >&2
  exit 1
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
pass() { echo "ok   $1"; }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

dpkg -x "$deb" "$root" || { echo "package-check: FAIL: dpkg -x $deb" >&2; exit 1; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
programs="usr/lib/$multiarch/pyranademo"

# --- what the package declares -------------------------------------------
depends=$(dpkg-deb -f "$deb" Depends)
echo "     Depends: $depends"
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for package in libqt6widgets6 libqt6gui6 libqt6core6 libfprint-2-2 libglib2.0-0 libstdc++6 libc6 fonts-arphic-uming; do
  if grep -Fqx "$package" <<<"$names"; then pass "depends on $package"; else fail "depends on $package"; fi
done
[ "$(dpkg-deb -f "$deb" Package)" = pyranademo ] && pass "package name pyranademo" || fail "package name"
# apt finds every declared dependency (a dry run; nothing is installed).
if command -v apt-get >/dev/null; then
  out=$(apt-get install --simulate "$(realpath "$deb")" 2>&1)
  [ $? = 0 ] && pass "apt-get install --simulate resolves it" || fail "apt-get install --simulate: $out"
fi

# --- what it installs ----------------------------------------------------
expected=(
  usr/bin/PyranaDemo usr/bin/wsq
  "$programs/PyranaDemo" "$programs/libID_FprCap.so" "$programs/libID_Fpr.so" "$programs/fprint/libID_FprCap.so"
  usr/lib/udev/rules.d/70-pyranademo-fingerprint-readers.rules
  usr/share/applications/pyranademo.desktop
)
for size in 32 48 64 96 128; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/pyranademo.png"); done
# pyrana-check is packaged wherever it is built.
[ -f check/CMakeLists.txt ] && expected+=(usr/bin/pyrana-check "$programs/pyrana-check")
for f in "${expected[@]}"; do
  [ -e "$root/$f" ] && pass "installs /$f" || fail "installs /$f"
done
for link in PyranaDemo pyrana-check; do
  [ -L "$root/usr/bin/$link" ] || continue
  target=$(readlink -f "$root/usr/bin/$link")
  [ "$target" = "$root/$programs/$link" ] && pass "/usr/bin/$link links to /$programs/$link" \
    || fail "/usr/bin/$link links to $target"
done
if [ -f "$root/usr/share/applications/pyranademo.desktop" ] && command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/pyranademo.desktop" && pass "desktop entry valid" || fail "desktop entry valid"
fi

# --- RUNPATHs: only absolute folders or $ORIGIN-based ones -----------------
elf=0
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  elf=$((elf + 1))
  value=$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\].*/\2/p')
  [ -n "$value" ] || continue
  case ":$value:" in *::*) fail "${f#"$root"}: RUNPATH '$value' has an empty entry"; continue ;; esac
  IFS=':' read -r -a entries <<<"$value"
  for e in "${entries[@]}"; do
    case "$e" in /* | '$ORIGIN' | '$ORIGIN/'*) ;; *) fail "${f#"$root"}: RUNPATH '$value' has the relative entry '$e'" ;; esac
  done
done < <(find "$root" -type f -print0)
[ "$elf" -ge 5 ] && pass "RUNPATHs of $elf installed ELF files checked" || fail "only $elf ELF files found"
runpath=$(readelf -d "$root/$programs/PyranaDemo" | sed -n 's/.*(RUNPATH).*\[\(.*\)\].*/\1/p')
[ "$runpath" = '$ORIGIN' ] && pass "PyranaDemo's RUNPATH is \$ORIGIN" || fail "PyranaDemo's RUNPATH is '$runpath'"

# --- the programs, started from the scratch root --------------------------
run() { env -u LD_LIBRARY_PATH -u LD_PRELOAD HOME="$root/home" "$@"; }
mkdir -p "$root/home"
out=$(run QT_QPA_PLATFORM=offscreen "$root/usr/bin/PyranaDemo" --help 2>&1)
rc=$?
if [ $rc = 0 ] && grep -q -- '--capture <path>' <<<"$out" && grep -q -- '--algorithm <path>' <<<"$out"; then
  pass "PyranaDemo --help"
else
  fail "PyranaDemo --help: exit $rc: $out"
fi
out=$(run "$root/usr/bin/wsq" info samples/test.wsq 2>&1)
rc=$?
if [ $rc = 0 ] && grep -q '256' <<<"$out" && grep -q '360' <<<"$out"; then pass "wsq info samples/test.wsq"; else fail "wsq info: exit $rc: $out"; fi
if [ -e "$root/usr/bin/pyrana-check" ]; then
  out=$(run "$root/usr/bin/pyrana-check" --help 2>&1)
  rc=$?
  [ $rc = 0 ] && grep -q -- '--capture' <<<"$out" && pass "pyrana-check --help" || fail "pyrana-check --help: exit $rc: $out"
fi

# Which capture library the installed tool binds when its window opens:
# the loader's trace names every library it initialises. The window runs
# offscreen until the time limit ends it.
loaded() {
  run QT_QPA_PLATFORM=offscreen LD_DEBUG=libs timeout 10 "$root/usr/bin/PyranaDemo" "$@" 2>&1 >/dev/null \
    | sed -n 's/.*calling init: \(.*libID_Fpr[A-Za-z]*\.so\)$/\1/p' | sort -u
}
seen=$(loaded)
if grep -qx "$root/$programs/libID_FprCap.so" <<<"$seen" && grep -qx "$root/$programs/libID_Fpr.so" <<<"$seen"; then
  pass "by default the simulated scanner and our algorithm beside the program are loaded"
else
  fail "by default loaded: ${seen:-nothing}"
fi
seen=$(loaded --capture "$root/$programs/fprint")
if grep -qx "$root/$programs/fprint/libID_FprCap.so" <<<"$seen" && ! grep -qx "$root/$programs/libID_FprCap.so" <<<"$seen"; then
  pass "--capture .../fprint loads the libfprint capture library instead"
else
  fail "with --capture .../fprint loaded: ${seen:-nothing}"
fi

echo "package-check: $deb, $(du -k "$deb" | cut -f1) KiB, $(dpkg-deb -f "$deb" Installed-Size) KiB installed; $failures failure(s)"
[ "$failures" -eq 0 ]
