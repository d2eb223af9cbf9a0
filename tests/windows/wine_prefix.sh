#!/bin/bash
# wine_prefix.sh WINE_RUN PREFIX DRIVE_D: makes the tests' Wine prefix (so
# parallel tests never race to create it) and maps its drive D: to the
# folder DRIVE_D.
set -eu
run=$1 prefix=$2 drive=$3
bash "$run" "$prefix" wineboot --init
mkdir -p "$drive" "$prefix/dosdevices"
ln -sfn "$drive" "$prefix/dosdevices/d:"
