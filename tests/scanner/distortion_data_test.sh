#!/bin/bash
# distortion_data: a set in the shared sets' layout, strength changing the
# images, a warped print of the same size, and clear failures.
set -u
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$tool" set "$dir/a" --fingers 2 --impressions 3 --strength 1 --seed 40 || fail "set exited $?"
for f in 101 102; do for i in 1 2 3; do
    p="$dir/a/${f}_$i.pgm"
    [ -f "$p" ] || fail "missing $p"
    [ "$(head -c 15 "$p" | tr '\n' ' ')" = "P5 256 360 255 " ] || fail "$p is not a 256 x 360 PGM"
    [ "$(stat -c %s "$p")" = $((15 + 256 * 360)) ] || fail "$p has the wrong size"
done; done
[ "$(wc -l < "$dir/a/distortion.csv")" = 7 ] || fail "distortion.csv does not list six images"
grep -q '^101_2.pgm,normal,' "$dir/a/distortion.csv" || fail "distortion.csv lacks 101_2.pgm"

# The same placements without distortion: the same noise, other ridges at the rim.
"$tool" set "$dir/b" --fingers 1 --impressions 1 --strength 0 --seed 40 || fail "strength 0 exited $?"
"$tool" set "$dir/c" --fingers 1 --impressions 1 --strength 0 --seed 40 || fail "strength 0 again exited $?"
cmp -s "$dir/b/101_1.pgm" "$dir/c/101_1.pgm" || fail "the same set twice differs"
cmp -s "$dir/a/101_1.pgm" "$dir/b/101_1.pgm" && fail "strength made no difference"
grep -q '^101_1.pgm,normal,0.000,0.00,0.00,' "$dir/b/distortion.csv" || fail "strength 0 still drew a distortion"

"$tool" warp "$dir/b/101_1.pgm" "$dir/w.pgm" --strength 2 --seed 5 > "$dir/w.txt" || fail "warp exited $?"
[ "$(stat -c %s "$dir/w.pgm")" = "$(stat -c %s "$dir/b/101_1.pgm")" ] || fail "the warped image changed size"
cmp -s "$dir/w.pgm" "$dir/b/101_1.pgm" && fail "warp changed nothing"
[ "$(wc -l < "$dir/w.txt")" = 2 ] || fail "warp did not print its distortion"

# Failures: exit 2 with the usage for bad arguments, 1 for a bad file.
for args in "" "set" "set $dir/x --strength -1" "set $dir/x --fingers zero" "warp $dir/w.pgm" "set $dir/x --condition soggy"; do
    out=$("$tool" $args 2>&1); rc=$?
    [ $rc = 2 ] && grep -q '^usage: ' <<<"$out" || fail "'$args': exit $rc: $out"
done
printf 'not an image' > "$dir/bad.pgm"
"$tool" warp "$dir/bad.pgm" "$dir/out.pgm" 2>/dev/null; [ $? = 1 ] || fail "a damaged file did not fail with 1"
[ -e "$dir/out.pgm" ] && fail "a damaged file left an output"
echo "distortion_data: all checks passed"
