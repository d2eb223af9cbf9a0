#!/usr/bin/env bash
# Every executable and library we build or install finds its libraries only
# where we put them: no RUNPATH/RPATH entry may be empty (the loader reads an
# empty entry as the current working directory) or relative (resolved against
# the working directory too). Only absolute folders and $ORIGIN-based ones pass.
#   dynamic_section_test.sh BUILD_DIR
set -uo pipefail
build=${1:?usage: dynamic_section_test.sh BUILD_DIR}
command -v readelf >/dev/null || { echo "SKIP: readelf not found"; exit 77; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
if ! cmake --install "$build" --prefix "$stage/usr" >"$stage/install.log" 2>&1; then
  cat "$stage/install.log"
  echo "FAIL: installing into a staging folder failed"
  exit 1
fi

checked=0
failures=0
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" 2>/dev/null | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  checked=$((checked + 1))
  while IFS= read -r line; do
    tag=$(sed -n 's/.*(\(RUNPATH\|RPATH\)).*/\1/p' <<<"$line")
    [ -n "$tag" ] || continue
    value=$(sed -n 's/.*\[\(.*\)\].*/\1/p' <<<"$line")
    IFS=':' read -r -a entries <<<"$value"
    # A trailing ':' leaves no element in the array: count the separators.
    colons=${value//[^:]/}
    if [ -z "$value" ] || [ "${#entries[@]}" -le "${#colons}" ]; then
      echo "FAIL: $f: $tag '$value' has an empty entry"; failures=$((failures + 1)); continue
    fi
    for e in "${entries[@]}"; do
      case "$e" in
        '') echo "FAIL: $f: $tag '$value' has an empty entry"; failures=$((failures + 1)) ;;
        /* | '$ORIGIN' | '$ORIGIN/'*) ;;
        *) echo "FAIL: $f: $tag '$value' has the relative entry '$e'"; failures=$((failures + 1)) ;;
      esac
    done
  done < <(readelf -d "$f" 2>/dev/null)
done < <(find "$build" "$stage" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0)

echo "checked the dynamic sections of $checked ELF files (build tree and a staged install)"
[ "$checked" -gt 0 ] || { echo "FAIL: no ELF file found under $build"; exit 1; }
[ "$failures" -eq 0 ]
