#!/usr/bin/env bash
# Fuzzes the WSQ decoder, then feature records and the matcher, with
# libFuzzer (clang) for a bounded time each, seeded with the reference WSQ
# files, real records and the saved crashers. A crash found is saved under
# tests/fuzz/crashers (WSQ) or tests/fuzz/record_crashers and fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build/fuzz
mkdir -p "$out/corpus" "$out/record_corpus"
flags=(-std=c++20 -O1 -g -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)

wsq=(fingerprint_algorithm/wsq/geometry.cpp fingerprint_algorithm/wsq/transform.cpp
     fingerprint_algorithm/wsq/huffman.cpp fingerprint_algorithm/wsq/wsq.cpp tests/fuzz/wsq_fuzz.cpp)
clang++ "${flags[@]}" "${wsq[@]}" -o "$out/wsq_fuzz"
seeds=()
[ -d ../shared/data/wsq-reference/wsq ] && seeds+=(../shared/data/wsq-reference/wsq/nonstandard-taps)
seeds+=(tests/fuzz/seeds)
seeds+=(tests/fuzz/crashers)
"$out/wsq_fuzz" -max_total_time="$seconds" -max_len=70000 -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix=tests/fuzz/crashers/ "$out/corpus" "${seeds[@]}"

records=(fingerprint_algorithm/matcher.cpp fingerprint_algorithm/record.cpp tests/fuzz/record_fuzz.cpp)
clang++ "${flags[@]}" "${records[@]}" -o "$out/record_fuzz"
"$out/record_fuzz" -max_total_time="$seconds" -max_len=1024 -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix=tests/fuzz/record_crashers/ "$out/record_corpus" tests/fuzz/record_seeds tests/fuzz/record_crashers
