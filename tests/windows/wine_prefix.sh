#!/bin/bash
# wine_prefix.sh WINE_RUN PREFIX DRIVE_D: makes the tests' Wine prefix (so
# parallel tests never race to create it), maps its drive D: to the folder
# DRIVE_D, and gives the dialogs' font 宋体 (SimSun) a face Debian has: AR PL
# UMing (fonts-arphic-uming), a Song/Ming-style CJK font, so the Chinese
# texts show in the dialogs and their screenshots.
set -eu
run=$1 prefix=$2 drive=$3
bash "$run" "$prefix" wineboot --init
mkdir -p "$drive" "$prefix/dosdevices"
ln -sfn "$drive" "$prefix/dosdevices/d:"
reg=$prefix/cjk-font.reg
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
  printf '"宋体"="AR PL UMing CN"\r\n"SimSun"="AR PL UMing CN"\r\n\r\n'
  # No window manager on the tests' virtual display: Wine draws the frames
  # (caption, icon, system menu button) itself.
  printf '[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Decorated"="N"\r\n"Managed"="N"\r\n\r\n'
} | iconv -f UTF-8 -t UTF-16 >"$reg"
bash "$run" "$prefix" regedit /S "$(bash "$run" "$prefix" winepath -w "$reg" 2>/dev/null | tr -d '\r')"
