#!/usr/bin/env bash
# Builds the Debian package (scripts/package-deb.sh) and checks it the way an
# installation would meet it: unpacked into a scratch root with dpkg -x, its
# declared dependencies read with dpkg-deb, the programs started from there
# (PyranaDemo --help, wsq info on the sample, pyrana-check --help), the
# libraries PyranaDemo loads by default and with --capture seen in the
# loader's own trace, and no installed binary with an empty or relative
# RUNPATH entry; the maintainer scripts (udev reloaded on installation and on
# removal), the copyright file (the LICENSE's text), the changelog and the
# manual pages (gzip -9n, each rendered without a warning), and the sample
# WSQ file. Exit 0 when every check passes.
#
#   bash scripts/package-check.sh [BUILD_DIR]     (default build/package)
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/package}"

# What reading the manual pages and the changelog takes.
if ! command -v groff >/dev/null || ! command -v preconv >/dev/null || ! command -v dpkg-parsechangelog >/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends groff-base dpkg-dev >/dev/null
fi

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
  usr/share/doc/pyranademo/copyright usr/share/doc/pyranademo/changelog.gz
  usr/share/man/man1/PyranaDemo.1.gz usr/share/man/man1/wsq.1.gz
  usr/share/pyranademo/test.wsq
)
for size in 32 48 64 96 128; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/pyranademo.png"); done
# pyrana-check is packaged wherever it is built.
[ -f check/CMakeLists.txt ] && expected+=(usr/bin/pyrana-check "$programs/pyrana-check" usr/share/man/man1/pyrana-check.1.gz)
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

# --- maintainer scripts: udev rules reloaded on installation and removal ---
control="$root.control"
mkdir -p "$control"
trap 'rm -rf "$root" "$control"' EXIT
dpkg-deb -e "$deb" "$control"
# A stand-in udevadm records how it was called; the scripts call it only
# where udev runs (its control socket exists).
mkdir -p "$control/fakebin"
printf '#!/bin/sh\necho "$*" >>"%s/udevadm.log"\n' "$control" >"$control/fakebin/udevadm"
chmod +x "$control/fakebin/udevadm"
for script in postinst:configure postrm:remove postrm:purge; do
  name=${script%%:*}
  action=${script#*:}
  file="$control/$name"
  if [ ! -x "$file" ]; then fail "$name is in the package and executable"; continue; fi
  if ! sh -n "$file"; then fail "$name is a valid shell script"; continue; fi
  grep -q 'udevadm control --reload-rules' "$file" || fail "$name reloads the udev rules"
  rm -f "$control/udevadm.log"
  PATH="$control/fakebin:$PATH" sh "$file" "$action"
  rc=$?
  if [ -S /run/udev/control ]; then
    grep -qx 'control --reload-rules' "$control/udevadm.log" 2>/dev/null && [ $rc = 0 ] \
      && pass "$name $action reloads the udev rules" || fail "$name $action: exit $rc, udevadm called: $(cat "$control/udevadm.log" 2>/dev/null)"
  else
    [ $rc = 0 ] && [ ! -e "$control/udevadm.log" ] && pass "$name $action exits 0 and, without udev running, leaves udev alone" \
      || fail "$name $action without udev: exit $rc, udevadm called: $(cat "$control/udevadm.log" 2>/dev/null)"
  fi
done
rm -f "$control/udevadm.log"
PATH="$control/fakebin:$PATH" sh "$control/postrm" upgrade
rc=$?
[ $rc = 0 ] && [ ! -e "$control/udevadm.log" ] && pass "postrm upgrade leaves udev alone" || fail "postrm upgrade: exit $rc"

# --- documentation ----------------------------------------------------------
doc="$root/usr/share/doc/pyranademo"
if [ -f "$doc/copyright" ]; then
  head -n 1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
    && pass "copyright is in Debian's machine-readable format" || fail "copyright's Format line"
  grep -qx 'Copyright: 2026 The PyranaDemo developers' "$doc/copyright" && grep -qx 'License: Expat' "$doc/copyright" \
    && pass "copyright names the holder and the MIT (Expat) licence" || fail "copyright's holder or licence"
  # The licence text in it is LICENSE's, word for word.
  if diff <(sed -n '/^License: Expat$/,$p' "$doc/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//') \
          <(sed -n '/^Permission is hereby granted/,$p' LICENSE) >/dev/null; then
    pass "copyright holds LICENSE's text"
  else
    fail "copyright's licence text differs from LICENSE"
  fi
fi
# gzip -9n: no file name and no time stamp in the header (Debian policy).
gzipped_n() { [ "$(od -An -tu1 -j3 -N5 "$1" | tr -s ' ')" = ' 0 0 0 0 0' ] && gzip -t "$1"; }
if [ -f "$doc/changelog.gz" ]; then
  gzipped_n "$doc/changelog.gz" && pass "changelog.gz is compressed with gzip -9n" || fail "changelog.gz: not gzip -9n"
  version=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version 2>&1)
  [ "$version" = "$(dpkg-deb -f "$deb" Version)" ] && pass "changelog is a Debian changelog of version $version" \
    || fail "changelog's version '$version' is not the package's"
fi
for page in PyranaDemo wsq pyrana-check; do
  f="$root/usr/share/man/man1/$page.1.gz"
  [ -f "$f" ] || continue
  gzipped_n "$f" || fail "$page.1.gz: not gzip -9n"
  warnings=$(zcat "$f" | preconv -e utf-8 | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
  text=$(zcat "$f" | preconv -e utf-8 | LC_ALL=C.UTF-8 groff -man -Tutf8 2>/dev/null | sed 's/.\x08//g')
  if [ -z "$warnings" ] && grep -q '^NAME' <<<"$text" && grep -q -- "--help" <<<"$text" && grep -q -- "--version" <<<"$text"; then
    pass "man page $page(1) renders without warnings and tells --help and --version"
  else
    fail "man page $page(1): ${warnings:-no NAME, --help or --version}"
  fi
done
# Every option a program's --help lists is in its manual page.
manual_options() { zcat "$root/usr/share/man/man1/$1.1.gz" | preconv -e utf-8 | LC_ALL=C.UTF-8 groff -man -Tutf8 2>/dev/null | sed 's/.\x08//g'; }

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
out=$(run "$root/usr/bin/wsq" info "$root/usr/share/pyranademo/test.wsq" 2>&1)
rc=$?
if [ $rc = 0 ] && grep -q 'WSQ 256 x 360' <<<"$out" && cmp -s samples/test.wsq "$root/usr/share/pyranademo/test.wsq"; then
  pass "the installed sample /usr/share/pyranademo/test.wsq is samples/test.wsq and decodes"
else
  fail "installed sample: exit $rc: $out"
fi
out=$(run "$root/usr/bin/wsq" --version 2>&1)
[ "$out" = "wsq $(dpkg-deb -f "$deb" Version)" ] && pass "wsq --version: $out" || fail "wsq --version: $out"
if [ -e "$root/usr/bin/pyrana-check" ]; then
  out=$(run "$root/usr/bin/pyrana-check" --help 2>&1)
  rc=$?
  [ $rc = 0 ] && grep -q -- '--capture' <<<"$out" && pass "pyrana-check --help" || fail "pyrana-check --help: exit $rc: $out"
  out=$(run "$root/usr/bin/pyrana-check" --version 2>&1)
  [ "$out" = "pyrana-check $(dpkg-deb -f "$deb" Version)" ] && pass "pyrana-check --version: $out" || fail "pyrana-check --version: $out"
fi
# Each option a program's --help lists is described in its manual page.
for page in PyranaDemo wsq pyrana-check; do
  [ -e "$root/usr/bin/$page" ] || continue
  listed=$(run QT_QPA_PLATFORM=offscreen "$root/usr/bin/$page" --help 2>&1 | grep -o -- '--[a-z][a-z-]*' | sort -u)
  manual=$(manual_options "$page")
  missing=""
  for option in $listed; do grep -q -- "$option" <<<"$manual" || missing="$missing $option"; done
  [ -z "$missing" ] && pass "$page(1) describes every option --help lists" || fail "$page(1) lacks$missing"
done

# The Windows checkers: pyrana-check.exe for x64 and x86 with our two DLLs,
# each of its machine type, and the installed pyrana-check finding the x64
# one for a pair of x64 DLLs (Wine here a stand-in that says what it was
# given: whether Wine itself runs is the Windows build's test). Wine is
# recommended, never a dependency.
pe_machine() { od -An -tx1 -j $(( $(od -An -tu4 -j 60 -N4 "$1") + 4 )) -N2 "$1" | tr -d ' \n'; }
if [ -e "$build/windows-checkers/none" ]; then
  echo "skip the Windows checkers: this tree's Windows build has no pyrana-check.exe"
elif [ -e "$root/usr/bin/pyrana-check" ]; then
  for arch in x64:6486 x86:4c01; do
    folder="$programs/windows-${arch%%:*}"
    for f in pyrana-check.exe ID_Fpr.dll ID_FprCap.dll; do
      if [ -f "$root/$folder/$f" ] && [ "$(pe_machine "$root/$folder/$f")" = "${arch#*:}" ]; then
        pass "installs /$folder/$f (${arch%%:*})"
      else
        fail "installs /$folder/$f for ${arch%%:*}"
      fi
    done
  done
  grep -q wine <<<"$names" && fail "wine is a dependency: $depends" || pass "wine is no dependency"
  recommends=$(dpkg-deb -f "$deb" Recommends)
  grep -q 'wine64' <<<"$recommends" && pass "recommends wine64 ($recommends)" || fail "Recommends: '$recommends'"
  mkdir -p "$control/winebin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/wine.args"\nexit 1\n' "$control" >"$control/winebin/wine"
  chmod +x "$control/winebin/wine"
  rm -f "$control/wine.args"
  run env PATH="$control/winebin:/usr/bin:/bin" "$root/usr/bin/pyrana-check" --capture "$root/$programs/windows-x64/ID_FprCap.dll" \
    --algorithm "$root/$programs/windows-x64/ID_Fpr.dll" --only loading --batch >/dev/null 2>&1
  rc=$?
  given=$(head -n 1 "$control/wine.args" 2>/dev/null)
  [ $rc = 1 ] && [ "$given" = "$root/$programs/windows-x64/pyrana-check.exe" ] \
    && pass "the installed pyrana-check runs /$programs/windows-x64/pyrana-check.exe under Wine for x64 DLLs" \
    || fail "for x64 DLLs the installed pyrana-check ran '${given:-nothing}' (exit $rc)"
  # And with Wine itself, where it is installed: the shipped checker loads
  # the shipped DLLs (a scratch Wine prefix, about 6 s with its making).
  if command -v wine >/dev/null; then
    out=$(run WINEPREFIX="$control/wine-prefix" "$root/usr/bin/pyrana-check" --capture "$root/$programs/windows-x64/ID_FprCap.dll" \
      --algorithm "$root/$programs/windows-x64/ID_Fpr.dll" --only loading --batch 2>&1)
    rc=$?
    WINEPREFIX="$control/wine-prefix" wineserver -k 2>/dev/null
    [ $rc = 0 ] && grep -q 'pass  loading.capture' <<<"$out" && grep -q 'pass  loading.algorithm' <<<"$out" \
      && pass "under Wine, the installed pyrana-check passes the shipped x64 DLLs' loading checks" \
      || fail "under Wine, pyrana-check on the shipped x64 DLLs: exit $rc: $out"
  else
    echo "skip the run under Wine: wine is not installed"
  fi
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
