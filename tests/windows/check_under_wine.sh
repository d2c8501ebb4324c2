#!/bin/bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 KRO!VEVE developers
# Runs the Windows kroveve.exe and kroveve-show.exe under wine on the demo
# board (on the prefix's drive C: and on a drive C: mapped to a folder) and
# checks them against the Linux build: output files and console byte for
# byte, a second run that leaves every file as it was, a read-only KRO!TBLE
# (attrib +r), a start-up failure, Ctrl-C, and an earlier tree of other
# spellings with a read-only menu left over.
# Needs WINEPREFIX prepared and a wineserver running.
#
#   tests/windows/check_under_wine.sh BUILD_LINUX BUILD_WINDOWS SCRATCH
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$1 windows=$2 scratch=$3
board="$root/examples/demo-board"
passed=0 failed=0
check() {  # check NAME COMMAND...
  if "${@:2}"; then passed=$((passed + 1)); else echo "FAILED: $1"; failed=$((failed + 1)); fi
}

# The board's C:\PCB and C:\FILES, on the prefix's drive C:.
ln -sfn "$board/c/pcb" "$WINEPREFIX/drive_c/PCB"
ln -sfn "$board/c/files" "$WINEPREFIX/drive_c/FILES"

rm -rf "$scratch/lin" "$scratch/win"
mkdir -p "$scratch/lin" "$scratch/win"
cp "$board/KRO!VEVE.CFG" "$scratch/lin/"
cp "$board/KRO!VEVE.CFG" "$scratch/win/"
(cd "$scratch/lin" && KROVEVE_DRIVE_C="$board/c" PCBDAT='C:\PCB\PCBOARD.DAT' "$linux/kroveve" \
   </dev/null >../lin.console)
status=0
(cd "$scratch/win" && PCBDAT='C:\PCB\PCBOARD.DAT' wine "$windows/kroveve.exe" </dev/null \
   >../win.console) || status=$?
check "demo exit status" test "$status" = 0
check "demo output files byte for byte" diff -r "$scratch/lin" "$scratch/win"
check "demo console byte for byte (bell, 0xF9, CR LF)" cmp "$scratch/lin.console" "$scratch/win.console"
# The same board kept in a folder, as for a DOS emulator: drive C: mapped.
rm -rf "$scratch/mapped" && mkdir -p "$scratch/mapped"
cp "$board/KRO!VEVE.CFG" "$scratch/mapped/"
status=0
(cd "$scratch/mapped" && KROVEVE_DRIVE_C="Z:$board/c" PCBDAT='C:\PCB\PCBOARD.DAT' \
   wine "$windows/kroveve.exe" </dev/null >../mapped.console) || status=$?
check "demo on a mapped drive C: exit status" test "$status" = 0
check "demo on a mapped drive C: output files byte for byte" diff -r "$scratch/lin" "$scratch/mapped"
check "demo on a mapped drive C: console byte for byte" cmp "$scratch/lin.console" "$scratch/mapped.console"
check "kroveve-show.exe finds the tree sound" \
  bash -c "cd '$scratch/win' && wine '$windows/kroveve-show.exe' >/dev/null"

# A second run over the same board replaces nothing: every file keeps its
# inode and modification time, and no temporary is left.
stamps() { (cd "$1" && stat -c '%n %i %y' -- *); }
stamps "$scratch/win" > "$scratch/win.stamps"
status=0
(cd "$scratch/win" && PCBDAT='C:\PCB\PCBOARD.DAT' wine "$windows/kroveve.exe" </dev/null \
   >../win.console) || status=$?
check "second demo run exit status" test "$status" = 0
check "second demo run console byte for byte" cmp "$scratch/lin.console" "$scratch/win.console"
check "second demo run leaves every file as it was" \
  cmp <(stamps "$scratch/win") "$scratch/win.stamps"

# The read-only attribute refuses the table, as on DOS.
(cd "$scratch/win" && wine attrib +r 'KRO!TBLE' </dev/null >/dev/null 2>&1)
status=0
(cd "$scratch/win" && PCBDAT='C:\PCB\PCBOARD.DAT' wine "$windows/kroveve.exe" </dev/null \
   >../win.console) || status=$?
check "read-only KRO!TBLE gives status 5" test "$status" = 5
check "read-only KRO!TBLE message" \
  bash -c "tail -c 41 '$scratch/win.console' | cmp - <(printf 'Runtime error 005 at creating KRO!TBLE.\r\n')"
check "read-only KRO!TBLE kept" cmp "$scratch/lin/KRO!TBLE" "$scratch/win/KRO!TBLE"
(cd "$scratch/win" && wine attrib -r 'KRO!TBLE' </dev/null >/dev/null 2>&1)

# A start-up failure: the message and status 1.
status=0
(cd "$scratch/win" && env -u PCBDAT wine "$windows/kroveve.exe" </dev/null >../win.console) || status=$?
check "missing PCBDAT gives status 1" test "$status" = 1
check "missing PCBDAT message" \
  bash -c "tail -c 43 '$scratch/win.console' | cmp - <(printf '\aPCBDAT environment is missing. Exiting.\n\r\n')"

# Ctrl-C while the conference list is read from standard input.
printf 'short host data file\r\n' > "$scratch/short.dat"
rm -f "$scratch/int.status" "$scratch/int.session"
# The run gets a session of its own, and only processes of that session are
# signalled: never another user's kroveve.exe or sleep on a shared machine.
# The paths go by the environment, so that only the program's own command
# line names kroveve.exe.
(set +e; cd "$scratch/win"
 INT_DAT="Z:$scratch/short.dat" INT_EXE="$windows/kroveve.exe" setsid -w bash -c \
   'echo $$ >../int.session; sleep 30 | PCBDAT="$INT_DAT" wine "$INT_EXE" >../int.console 2>/dev/null'
 echo $? >../int.status) &
for _ in $(seq 100); do
  [ -s "$scratch/int.console" ] && break
  sleep 0.1
done
sleep 1
session=$(cat "$scratch/int.session")
pkill -INT -s "$session" -f 'kroveve\.exe' || true
pkill -s "$session" -x sleep || true
for _ in $(seq 100); do [ -f "$scratch/int.status" ] && break; sleep 0.1; done
check "Ctrl-C gives status 255" test "$(cat "$scratch/int.status" 2>/dev/null)" = 255
check "Ctrl-C leaves no temporary file" bash -c "! ls '$scratch/win' | grep -q '~'"
check "Ctrl-C leaves KRO!TBLE as it was" cmp "$scratch/lin/KRO!TBLE" "$scratch/win/KRO!TBLE"

# An earlier tree of other spellings (kro!tble and Kro!1.000, with other
# bytes) and a read-only menu no table reaches (KRO!1.009), on both hosts:
# each keeps the spellings with the new bytes and removes the menu.
respell() {  # respell DIR: the demo's tree, respelled
  rm -rf "$1" && cp -r "$scratch/lin" "$1"
  (cd "$1" && rm 'KRO!TBLE' 'KRO!1.000' && printf 'earlier\r\n' > 'kro!tble' &&
     printf 'earlier\r\n' > 'Kro!1.000' && printf 'no table reaches it\r\n' > 'KRO!1.009')
}
respell "$scratch/lin-respelled"
chmod a-w "$scratch/lin-respelled/KRO!1.009"
respell "$scratch/win-respelled"
(cd "$scratch/win-respelled" && wine attrib +r 'KRO!1.009' </dev/null >/dev/null 2>&1)
(cd "$scratch/lin-respelled" && KROVEVE_DRIVE_C="$board/c" PCBDAT='C:\PCB\PCBOARD.DAT' \
   "$linux/kroveve" </dev/null >../lin-respelled.console 2>../lin-respelled.errors)
status=0
(cd "$scratch/win-respelled" && PCBDAT='C:\PCB\PCBOARD.DAT' wine "$windows/kroveve.exe" </dev/null \
   >../win-respelled.console 2>../win-respelled.errors) || status=$?
check "respelled tree exit status" test "$status" = 0
check "respelled tree keeps kro!tble and Kro!1.000" \
  test -f "$scratch/win-respelled/kro!tble" -a -f "$scratch/win-respelled/Kro!1.000"
check "respelled tree loses the read-only KRO!1.009" test ! -e "$scratch/win-respelled/KRO!1.009"
check "respelled tree as the Linux build leaves it" \
  diff -r "$scratch/lin-respelled" "$scratch/win-respelled"
check "respelled tree: the removal said as on Linux" \
  cmp "$scratch/lin-respelled.errors" "$scratch/win-respelled.errors"

echo "wine checks: $passed passed, $failed failed"
[ "$failed" = 0 ]
