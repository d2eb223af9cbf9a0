#!/usr/bin/env bash
# Google Benchmark's Debian source (the version libbenchmark-dev is built
# from), unpacked into build/benchmark-src/, for the Windows presets'
# benchmark: `cmake --preset windows-x64 -DPYRANA_BENCHMARK_SOURCE=$PWD/build/benchmark-src/benchmark-1.7.1`.
# apt-get source with a private list folder, so the machine's own package
# lists are left as they are.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$PWD/build/benchmark-src
state=$out/apt
mkdir -p "$state/lists/partial"
echo "deb-src http://deb.debian.org/debian bookworm main" > "$state/sources.list"
opts=(-o "Dir::Etc::sourcelist=$state/sources.list" -o Dir::Etc::sourceparts=/nonexistent -o "Dir::State::Lists=$state/lists")
apt-get -q "${opts[@]}" update >/dev/null
(cd "$out" && apt-get -q "${opts[@]}" source --download-only benchmark >/dev/null)
tar -xzf "$out"/benchmark_*.orig.tar.gz -C "$out"
ls -d "$out"/benchmark-*/ | head -1
