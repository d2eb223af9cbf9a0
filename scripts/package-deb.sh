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

for tool in cmake cpack dpkg-shlibdeps dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "package-deb: $tool not found (Debian: cmake, dpkg-dev)" >&2; exit 1; }
done

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD"
fi
# The tests and benchmarks are not packaged; the release preset's warnings
# stay errors.
cmake --preset release -B "$build" -DCMAKE_INSTALL_PREFIX=/usr \
      -DPYRANA_BUILD_TESTS=OFF -DPYRANA_BUILD_BENCH=OFF "${launcher[@]}" >"$build/package-deb.configure.log" 2>&1 \
  || { cat "$build/package-deb.configure.log" >&2; exit 1; }
cmake --build "$build" -j"${PYRANA_JOBS:-2}"
rm -f "$build"/pyranademo_*.deb
(cd "$build" && cpack -G DEB) >"$build/package-deb.cpack.log" 2>&1 || { cat "$build/package-deb.cpack.log" >&2; exit 1; }
deb=$(ls "$build"/pyranademo_*.deb)
echo "package-deb: $(du -k "$deb" | cut -f1) KiB"
echo "$deb"
