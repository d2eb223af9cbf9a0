#!/usr/bin/env bash
# The wsq command line as a table of cases: exit code, and a text its output
# must hold (empty: any). Files made by earlier rows are used by later ones.
# Rows starting with @C run pyrana-check instead (its --version).
#   wsq_tool_test.sh WSQ_TOOL SAMPLE.wsq VERSION [PYRANA_CHECK]
set -u
wsq=$1
sample=$2
version=$3
check=${4:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
head -c 92160 /dev/zero >"$dir/z.raw"
printf 'P5\n2 2\n255\nabc' >"$dir/short.pgm"
# The sample cut short: inside the coded data, and just after the headers.
head -c 9000 "$sample" >"$dir/cut.wsq"
head -c 1200 "$sample" >"$dir/cut-early.wsq"
mkdir "$dir/folder.wsq"

# exit | output holds | arguments (@D: the scratch folder, @S: the sample,
# @V: the version; @C first: pyrana-check's row)
cases=$(cat <<'EOF'
0|usage: wsq encode|--help
0|usage: wsq encode|-h
0|usage: wsq encode|info --help
0|wsq @V|--version
0|wsq @V|decode --version
@C 0|pyrana-check @V|--version
0|WSQ 256 x 360, 500 ppi|info @S
0|compression ratio 5.1:1|info @S
0|256 x 360|decode @S @D/a.pgm
0|256 x 360|decode @S @D/a.bmp
0|256 x 360|decode @S @D/a.raw
0|256 x 360|decode @S @D/upper.PGM
2|decode writes .pgm, .bmp or .raw|decode @S @D/a.png
2|decode writes .pgm, .bmp or .raw|decode @S @D/noextension
2|unknown option --size-check|decode @S @D/b.pgm --size-check
2|decode takes no options|decode @S @D/b.pgm --ratio 5
0|bits/pixel|encode @D/a.pgm @D/r5.wsq --ratio 5
0|encoder asked for 1.60 bits/pixel|info @D/r5.wsq
0|compression ratio 5.|info @D/r5.wsq
0|bits/pixel|encode @D/a.bmp @D/b075.wsq --bitrate 0.75
0|encoder asked for 0.75 bits/pixel|info @D/b075.wsq
0|bits/pixel|encode @D/a.raw @D/raw.wsq --size 256x360 --ppi 1000
0|1000 ppi|info @D/raw.wsq
0|bits/pixel|encode @D/a.pgm @D/r1.wsq --ratio 1
2|--ratio must be a number of at least 1, not '0'|encode @D/a.pgm @D/x.wsq --ratio 0
2|--ratio must be a number of at least 1, not 'abc'|encode @D/a.pgm @D/x.wsq --ratio abc
2|--ratio must be a number of at least 1, not '5x'|encode @D/a.pgm @D/x.wsq --ratio 5x
2|--ratio must be a number of at least 1, not '-3'|encode @D/a.pgm @D/x.wsq --ratio -3
2|--ratio must be a number of at least 1, not 'nan'|encode @D/a.pgm @D/x.wsq --ratio nan
2|--ratio must be a number of at least 1, not '0.5'|encode @D/a.pgm @D/x.wsq --ratio 0.5
2|--ratio needs a value|encode @D/a.pgm @D/x.wsq --ratio
2|--ratio given twice|encode @D/a.pgm @D/x.wsq --ratio 5 --ratio 6
2|--bitrate must be a number above 0 and at most 8, not '9'|encode @D/a.pgm @D/x.wsq --bitrate 9
2|--bitrate must be a number above 0 and at most 8, not '0'|encode @D/a.pgm @D/x.wsq --bitrate 0
2|--bitrate must be a number above 0 and at most 8, not 'abc'|encode @D/a.pgm @D/x.wsq --bitrate abc
2|--bitrate must be a number above 0 and at most 8, not 'inf'|encode @D/a.pgm @D/x.wsq --bitrate inf
2|give --bitrate or --ratio, not both|encode @D/a.pgm @D/x.wsq --bitrate 1 --ratio 5
2|--ppi must be a whole number from 1 to 65535, not '0'|encode @D/a.pgm @D/x.wsq --ppi 0
2|--ppi must be a whole number from 1 to 65535, not '500dpi'|encode @D/a.pgm @D/x.wsq --ppi 500dpi
2|--ppi must be a whole number from 1 to 65535, not '70000'|encode @D/a.pgm @D/x.wsq --ppi 70000
2|--size must be WxH, each side 1..65535, not '256'|encode @D/z.raw @D/x.wsq --size 256
2|--size must be WxH, each side 1..65535, not '256x360x2'|encode @D/z.raw @D/x.wsq --size 256x360x2
2|--size must be WxH, each side 1..65535, not '0x360'|encode @D/z.raw @D/x.wsq --size 0x360
2|raw input needs --size WxH|encode @D/z.raw @D/x.wsq
2|--size is for .raw input only|encode @D/a.pgm @D/x.wsq --size 256x360
2|its name must end in .wsq|encode @D/a.pgm @D/x.pgm
2|unknown option --quality|encode @D/a.pgm @D/x.wsq --quality 9
2|usage: wsq encode|encode @D/a.pgm
2|info takes no options|info @S --ppi 500
2|unknown command frobnicate|frobnicate a b
2|usage: wsq encode|
0|bits/pixel|encode @D/z.raw @D/z.wsq --size 256x360
1|92160 bytes, but --size 100x100 needs 10000|encode @D/z.raw @D/x.wsq --size 100x100
1|cannot encode a 100 x 100 image|encode @D/small.raw @D/x.wsq --size 100x100
1|not an 8-bit binary PGM|encode @D/short.pgm @D/x.wsq
1|cannot read|encode @D/missing.pgm @D/x.wsq
1|cannot read|info @D/missing.wsq
1|a marker is missing or out of place|info @D/a.pgm
1|a marker is missing or out of place|decode @D/a.pgm @D/x.pgm
1|damaged or not a WSQ file: data ends before the image is complete|info @D/cut.wsq
1|damaged or not a WSQ file: data ends before the image is complete|info @D/cut-early.wsq
1|damaged or not a WSQ file: data ends before the image is complete|decode @D/cut.wsq @D/cut.pgm
1|cannot read @D/nonexist.wsq: No such file or directory|decode @D/nonexist.wsq @D/x.pgm
1|cannot read @D/nonexist.wsq: No such file or directory|info @D/nonexist.wsq
1|cannot read @D/folder.wsq: @F|info @D/folder.wsq
1|cannot read @D/missing.pgm: No such file or directory|encode @D/missing.pgm @D/x.wsq
1|cannot write @D/no/such/folder/x.pgm: No such file or directory|decode @S @D/no/such/folder/x.pgm
1|cannot write @D/no/such/folder/x.wsq: No such file or directory|encode @D/a.pgm @D/no/such/folder/x.wsq
EOF
)
head -c 10000 /dev/zero >"$dir/small.raw"

# The system's own words for opening a folder as a file: Windows (and Wine)
# answer "access denied" where POSIX says what the name is.
case $wsq in
  *.exe|*wine*) folder_words="Permission denied" ;;
  *) folder_words="Is a directory" ;;
esac

passed=0
failed=0
skipped=0
while IFS='|' read -r want holds args; do
  args=${args//@D/$dir}
  args=${args//@S/$sample}
  holds=${holds//@D/$dir}
  holds=${holds//@V/$version}
  holds=${holds//@F/$folder_words}
  program=$wsq
  if [ "${want#@C }" != "$want" ]; then
    want=${want#@C }
    program=$check
    if [ -z "$program" ]; then skipped=$((skipped + 1)); continue; fi
  fi
  # shellcheck disable=SC2086  # the arguments are split on purpose
  "$program" $args >"$dir/out" 2>&1
  got=$?
  if [ "$got" != "$want" ] || { [ -n "$holds" ] && ! grep -qF -- "$holds" "$dir/out"; }; then
    echo "FAIL: wsq $args: exit $got (wanted $want), output must hold '$holds':"
    sed 's/^/    /' "$dir/out"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
done <<<"$cases"

# Output formats follow the extension: the same pixels in PGM, BMP and raw.
if [ -s "$dir/a.pgm" ] && [ -s "$dir/a.raw" ] && [ -s "$dir/a.bmp" ]; then
  if [ "$(head -c 15 "$dir/a.pgm")" != "$(printf 'P5\n256 360\n255\n')" ] || ! cmp -s <(tail -c 92160 "$dir/a.pgm") "$dir/a.raw"; then
    echo "FAIL: the PGM is not a header followed by the raw pixels"; failed=$((failed + 1))
  elif [ "$(head -c 2 "$dir/a.bmp")" != "BM" ] || [ "$(stat -c %s "$dir/a.bmp")" != 93238 ]; then
    echo "FAIL: the BMP is not a 1078-byte header followed by 256 x 360 pixels"; failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
fi
# A refused output name leaves nothing behind.
if [ -e "$dir/a.png" ]; then echo "FAIL: a.png was written"; failed=$((failed + 1)); else passed=$((passed + 1)); fi

# The cut files were refused, so no picture of them was written.
if [ -e "$dir/cut.pgm" ]; then echo "FAIL: cut.pgm was written"; failed=$((failed + 1)); else passed=$((passed + 1)); fi

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" = 0 ]
