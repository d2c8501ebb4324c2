#!/bin/sh
# Builds kroveve and runs it on the bundled demo board. The board's drive C:
# is examples/demo-board/c; the menu files go to build/demo-out.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default --target kroveve >/dev/null
out="$root/build/demo-out"
rm -rf "$out"
mkdir -p "$out"
cp "examples/demo-board/KRO!VEVE.CFG" "$out/"
cd "$out"
status=0
KROVEVE_DRIVE_C="$root/examples/demo-board/c" PCBDAT='C:\PCB\PCBOARD.DAT' \
  "$root/build/kroveve" </dev/null || status=$?
echo
echo "Exit status $status. Files written to $out:"
ls "$out"
echo
echo "Root menu of table 1 (KRO!1.000), line by line:"
tr -d '\r' < "KRO!1.000" | sed 's/^/    | /'
exit "$status"
