#!/usr/bin/env bash
# The wsq command line: round trip through PGM and BMP, and the exit codes
# of bad usage (2) and bad input (1).
set -u
wsq=$1
sample=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
expect() {  # expect CODE command...
  local want=$1; shift
  "$@" >"$dir/out" 2>&1
  local got=$?
  if [ "$got" != "$want" ]; then echo "FAIL (exit $got, wanted $want): $*"; cat "$dir/out"; fail=1; fi
}
expect 0 "$wsq" info "$sample"
grep -q "256 x 360" "$dir/out" || { echo "FAIL: info does not give the size"; fail=1; }
expect 0 "$wsq" decode "$sample" "$dir/a.pgm"
expect 0 "$wsq" decode "$sample" "$dir/a.bmp"
expect 0 "$wsq" encode "$dir/a.pgm" "$dir/b.wsq" --ratio 10
expect 0 "$wsq" encode "$dir/a.bmp" "$dir/c.wsq" --bitrate 0.75
expect 1 "$wsq" decode "$dir/a.pgm" "$dir/x.pgm"
head -c 92160 /dev/zero > "$dir/z.raw"
expect 0 "$wsq" encode "$dir/z.raw" "$dir/z.wsq" --size 256x360
expect 1 "$wsq" encode "$dir/z.raw" "$dir/z.wsq" --size 100x100
expect 1 "$wsq" encode "$dir/z.raw" "$dir/z.wsq"
expect 1 "$wsq" info "$dir/missing.wsq"
expect 1 "$wsq" info "$dir/a.pgm"
expect 2 "$wsq"
expect 2 "$wsq" encode "$dir/a.pgm"
expect 2 "$wsq" encode "$dir/a.pgm" "$dir/d.wsq" --bitrate 9
expect 2 "$wsq" frobnicate a b
if [ $fail = 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
exit $fail
