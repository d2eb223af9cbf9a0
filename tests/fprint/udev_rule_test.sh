#!/usr/bin/env bash
# The udev rule lists exactly the USB ids that libfprint's installed hwdb
# gives its image-capable drivers (all drivers but the match-on-chip ones),
# each with the seat tag and the plugdev group.
#   udev_rule_test.sh RULES_FILE [HWDB_FILE]
set -uo pipefail
rules=${1:?usage: udev_rule_test.sh RULES_FILE [HWDB_FILE]}
hwdb=${2:-/lib/udev/hwdb.d/60-autosuspend-libfprint-2.hwdb}
[ -r "$hwdb" ] || { echo "SKIP: $hwdb not installed (Debian: libfprint-2-2)"; exit 77; }

match_on_chip='^(elanmoc|fpcmoc|goodixmoc|synaptics|upekts) '
want=$(awk '/^# Supported by libfprint driver/{d=$NF; next} /^# /{d=""} /^usb:v/{ if (d != "") print d, tolower(substr($0,6,4)) ":" tolower(substr($0,11,4)) }' "$hwdb" |
       grep -Ev "$match_on_chip" | cut -d' ' -f2 | sort -u)
have=$(sed -n 's/.*ATTR{idVendor}=="\([0-9a-f]\{4\}\)", ATTR{idProduct}=="\([0-9a-f]\{4\}\)".*/\1:\2/p' "$rules" | sort -u)
[ -n "$want" ] || { echo "FAIL: no image-capable driver ids found in $hwdb"; exit 1; }

status=0
missing=$(comm -23 <(echo "$want") <(echo "$have"))
extra=$(comm -13 <(echo "$want") <(echo "$have"))
[ -z "$missing" ] || { echo "FAIL: ids of image-capable readers missing from the rule:"; echo "$missing"; status=1; }
[ -z "$extra" ] || { echo "FAIL: ids in the rule that the hwdb gives no image-capable driver:"; echo "$extra"; status=1; }
bad=$(grep -E '^SUBSYSTEM' "$rules" | grep -Ev 'TAG\+="uaccess", GROUP="plugdev", MODE="0660"$')
[ -z "$bad" ] || { echo "FAIL: lines without uaccess/plugdev:"; echo "$bad"; status=1; }
[ $status -ne 0 ] || echo "ok: $(echo "$have" | wc -l) reader ids"
exit $status
