#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 KRO!VEVE developers
# Builds the programs (no tests, so no test framework is needed) and runs
# kroveve on the bundled demo board. The board's drive C: is
# examples/demo-board/c; the menu files go to build-package/demo-out.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset package >/dev/null
cmake --build --preset package --target kroveve kroveve-show >/dev/null
build="$root/build-package"
out="$build/demo-out"
rm -rf "$out"
mkdir -p "$out"
cp "examples/demo-board/KRO!VEVE.CFG" "$out/"
cd "$out"
status=0
KROVEVE_DRIVE_C="$root/examples/demo-board/c" PCBDAT='C:\PCB\PCBOARD.DAT' \
  "$build/kroveve" </dev/null || status=$?
echo
echo "Exit status $status. Files written to $out:"
ls "$out"
echo
echo "The trees, as kroveve-show reads them back:"
"$build/kroveve-show" | sed 's/^/    /'
echo
check=0
KROVEVE_DRIVE_C="$root/examples/demo-board/c" PCBDAT='C:\PCB\PCBOARD.DAT' \
  "$build/kroveve" --check </dev/null >/dev/null || check=$?
case $check in
  0) echo "kroveve --check: nothing to warn about on this board." ;;
  1) echo "kroveve --check: a run would warn and succeed (exit status 1)." ;;
  3) echo "kroveve --check: a run would fail (exit status 3)." ;;
  *) echo "kroveve --check: exit status $check." ;;
esac
exit "$status"
