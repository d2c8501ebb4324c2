#!/bin/sh
# Builds kroveve and runs it on the bundled demo board. The board's drive C:
# is examples/demo-board/c; the menu files go to build/demo-out.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default --target kroveve kroveve-show >/dev/null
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
echo "The trees, as kroveve-show reads them back:"
"$root/build/kroveve-show" | sed 's/^/    /'
echo
check=0
KROVEVE_DRIVE_C="$root/examples/demo-board/c" PCBDAT='C:\PCB\PCBOARD.DAT' \
  "$root/build/kroveve" --check </dev/null >/dev/null || check=$?
case $check in
  0) echo "kroveve --check: nothing to warn about on this board." ;;
  1) echo "kroveve --check: the report tells of problems (exit status 1)." ;;
  *) echo "kroveve --check: exit status $check." ;;
esac
exit "$status"
