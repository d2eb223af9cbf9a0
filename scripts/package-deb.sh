#!/usr/bin/env bash
# Builds the Debian package: a release build installed under /usr, packed by
# CPack (cmake/Packaging.cmake), its dependencies worked out by dpkg-shlibdeps.
# Prints the package's path on the last line.
#
#   bash scripts/package-deb.sh [BUILD_DIR]     (default build/package)
#
# Then, as root: apt install ./build/package/pyranademo_1.0.0.1_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/package}"

# On its own from a fresh clone: what the build needs is installed first, and
# the build folder (where the logs go) is made here, not left to an earlier step.
bash scripts/setup.sh
mkdir -p "$build"

# The Windows checkers are cross-built with Debian's mingw-w64.
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v i686-w64-mingw32-g++-posix >/dev/null; then
  if [ "$(id -u)" = 0 ]; then sudo=; else sudo=sudo; fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends mingw-w64 >/dev/null
fi

for tool in cmake cpack dpkg-shlibdeps dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "package-deb: $tool not found (Debian: cmake, dpkg-dev)" >&2; exit 1; }
done

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD"
fi
# The Windows checkers the package ships (the Linux pyrana-check runs them
# under Wine for a pair of DLLs): only pyrana-check.exe and the two DLLs it
# uses by default, cross-built with mingw-w64 for x64 and x86, stripped.
# A tree whose Windows build has no pyrana-check ships none, and says so.
windows="$build/windows-checkers"
rm -rf "$windows"
mkdir -p "$windows"
windows_start=$(date +%s)
# The two presets build side by side (each with PYRANA_JOBS jobs): most of
# the time is the runtime and the checks compiled twice over.
build_checker() {
  local preset=$1 wbuild="$build/$1" log="$build/package-deb.$1.log" strip
  cmake --preset "$preset" -B "$wbuild" -DPYRANA_BUILD_TESTS=OFF "${launcher[@]}" >"$log" 2>&1 || return 1
  local targets
  targets=$(cmake --build "$wbuild" --target help) || return 1
  if ! grep -q '^pyrana-check:' <<<"$targets"; then
    echo "package-deb: $preset builds no pyrana-check.exe; the package ships no Windows checker" >&2
    echo "none" >"$windows/none"
    return 0
  fi
  cmake --build "$wbuild" -j"${PYRANA_JOBS:-2}" --target pyrana-check ID_Fpr ID_FprCap >>"$log" 2>&1 || return 1
  mkdir -p "$windows/$preset"
  strip=$( [ "$preset" = windows-x64 ] && echo x86_64-w64-mingw32-strip || echo i686-w64-mingw32-strip )
  for f in pyrana-check.exe ID_Fpr.dll ID_FprCap.dll; do
    "$strip" -o "$windows/$preset/$f" "$wbuild/bin/$f" && chmod 0644 "$windows/$preset/$f" || return 1
  done
}
build_checker windows-x64 &
x64=$!
build_checker windows-x86 &
x86=$!
for preset in windows-x64:$x64 windows-x86:$x86; do
  wait "${preset#*:}" || { cat "$build/package-deb.${preset%%:*}.log" >&2; echo "package-deb: ${preset%%:*} failed" >&2; exit 1; }
done
[ -e "$windows/none" ] && rm -rf "$windows"/windows-x* && windows_folder="" || windows_folder="$(realpath "$windows")"
echo "package-deb: Windows checkers built in $(( $(date +%s) - windows_start )) s" >&2

# The tests and benchmarks are not packaged; the release preset's warnings
# stay errors.
cmake --preset release -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DPYRANA_WINDOWS_CHECKERS="$windows_folder" \
      -DPYRANA_BUILD_TESTS=OFF -DPYRANA_BUILD_BENCH=OFF "${launcher[@]}" >"$build/package-deb.configure.log" 2>&1 \
  || { cat "$build/package-deb.configure.log" >&2; exit 1; }
cmake --build "$build" -j"${PYRANA_JOBS:-2}"
rm -f "$build"/pyranademo_*.deb
(cd "$build" && cpack -G DEB) >"$build/package-deb.cpack.log" 2>&1 || { cat "$build/package-deb.cpack.log" >&2; exit 1; }
deb=$(ls "$build"/pyranademo_*.deb)
echo "package-deb: $(du -k "$deb" | cut -f1) KiB"
echo "$deb"
