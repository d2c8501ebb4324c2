#!/bin/bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 KRO!VEVE developers
# Lays out a board that kroveve_make_board made (drive-mapped, every name
# under C:\) a second time with the board's directories below the output
# directory and every name relative: as a sysop who keeps the board beside
# kroveve has it. The fixed-width records lose their "C:\" and are padded
# with spaces, so every record keeps its length; the manifest names the
# same files from the new board's directory, for the baseline.
#
#   bench/relative_board.sh BOARD NEW_BOARD
#
# Then run kroveve in NEW_BOARD/out with PCBDAT='PCB\PCBOARD.DAT'.
set -euo pipefail
from=$(cd "$1" && pwd)
to=$2
[ -f "$from/manifest.txt" ] || { echo "$from: no manifest.txt" >&2; exit 2; }
mkdir -p "$to/out"
to=$(cd "$to" && pwd)
cp -a "$from/c/." "$to/out/"
[ -f "$from/out/KRO!VEVE.CFG" ] && cp -a "$from/out/KRO!VEVE.CFG" "$to/out/"
# The DIR.LST records: each name's "C:\" off, three spaces after it.
find "$to/out/PCB" -type f -name 'DIR.LST' -print0 |
  xargs -0 perl -0777 -pi -e 's/C:\\([^ \0\r\n]*)/$1   /g'
# The conference names and the host's data are lines: the names just lose
# their drive.
find "$to/out/PCB" -type f -name 'CNAMES' -print0 | xargs -0 perl -0777 -pi -e 's/C:\\//g'
perl -0777 -pi -e 's/C:\\//g' "$to/out/PCB/PCBOARD.DAT"
sed "s|$from/c/|out/|" "$from/manifest.txt" > "$to/manifest.txt"
