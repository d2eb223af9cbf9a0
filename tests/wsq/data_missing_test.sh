#!/usr/bin/env bash
# With the shared reference data gone, every reference case the build listed
# must report itself skipped; none may pass without having run.
#   data_missing_test.sh WSQ_TESTS
set -u
tests=$1
filter='Reference/*:ReferenceSet.*:WsqEncoder.*'
listed=$("$tests" --gtest_filter="$filter" --gtest_list_tests | grep -c '^  ')
if [ "$listed" -le 1 ]; then echo "no reference cases were listed at configure time"; exit 77; fi
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
out=$(PYRANA_SHARED_DATA=$empty "$tests" --gtest_filter="$filter" 2>&1)
skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\},.*/\1/p' <<<"$out")
passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}.*/\1/p' <<<"$out")
echo "$listed cases listed; with the data gone: ${skipped:-0} skipped, ${passed:-0} passed"
[ "${skipped:-0}" = "$listed" ] || { echo "FAIL: not every case says skipped"; echo "$out" | tail -20; exit 1; }
