#!/bin/bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 KRO!VEVE developers
# Times the three nightly cases of the final step for one or more kroveve
# binaries, interleaved on the same board: a first run into an empty output
# directory, a second run over the unchanged tree, and a run after one
# download directory gained a file. For each: the median wall time, the
# median time of the final step (from its first sync or swap to the end of
# the process, by the preloaded kroveve_step_timer of a build with
# KROVEVE_BENCH=ON, from runs of their own), the files replaced (new inode
# numbers) and the bytes of those files (what the run syncs), and the peak
# memory.
#
#   bench/final_step.sh BOARD BINARY...
#
# BOARD is a board that kroveve_make_board laid out (bench/run.sh makes them
# under build-bench/). RUNS=N (default 5) runs of each case per binary.
# PCBDAT (C:\PCB\PCBOARD.DAT) and AREA (the board's first download
# directory) may be set for a board of another layout.
# STEP_TIMER=PATH names the timer (build-bench/bench/libkroveve_step_timer.so).
set -euo pipefail
runs=${RUNS:-5}
timer=${STEP_TIMER:-$(cd "$(dirname "$0")/.." && pwd)/build-bench/bench/libkroveve_step_timer.so}
board=$1
shift
out="$board/out"
# PCBDAT may name the board otherwise (a board laid out below the output
# directory with relative names, say), and AREA the download directory that
# gains a file.
export KROVEVE_DRIVE_C="$board/c" PCBDAT=${PCBDAT:-'C:\PCB\PCBOARD.DAT'}
# A board of the relative layout (bench/relative_board.sh) keeps its
# download directories below the output directory.
if [ -z "${AREA:-}" ]; then
  if [ -d "$board/c" ]; then
    AREA=$(find "$board/c" -mindepth 3 -maxdepth 3 -type d | sort | sed -n 1p)
  else
    AREA=$(find "$out/FILES" -mindepth 2 -maxdepth 2 -type d | sort | sed -n 1p)
  fi
fi
area=$AREA

clear_tree() { find "$out" -maxdepth 1 -name 'KRO!*' ! -name 'KRO!VEVE.CFG' -delete; }
# Prints "inode name" for every output.
inodes() { (cd "$out" && stat -c '%i %n' KRO!* | grep -v 'KRO!VEVE.CFG' || true); }
# Runs BINARY once in the output directory; prints "seconds peak_kib".
timed() {
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f %M -o "$board/peak" "$1" </dev/null >/dev/null 2>"$board/stderr" || true
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc) $(cat "$board/peak")"
}
# Sets the case's state before a run of it.
prepare_case() {
  case $1 in
    first) clear_tree ;;
    unchanged) rm -f "$area/ZZNEW.ZIP" ;;
    changed) rm -f "$area/ZZNEW.ZIP"; (cd "$out" && "$2" </dev/null >/dev/null 2>&1); : > "$area/ZZNEW.ZIP" ;;
  esac
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

cd "$out"
declare -A wall peak replaced step synced
for binary in "$@"; do (cd "$out" && "$binary" </dev/null >/dev/null 2>&1) || true; done
for ((r = 0; r < runs; ++r)); do
  for c in first unchanged changed; do
    for binary in "$@"; do
      prepare_case "$c" "$binary"
      inodes > "$board/before"
      read -r seconds kib < <(timed "$binary")
      inodes > "$board/after"
      wall[$binary,$c]+="$seconds "
      peak[$binary,$c]+="$kib "
      comm -13 <(sort "$board/before") <(sort "$board/after") | cut -d' ' -f2- > "$board/new"
      replaced[$binary,$c]=$(wc -l < "$board/new")
      synced[$binary,$c]=$( (cd "$out" && tr '\n' '\0' < "$board/new" | xargs -0r stat -c %s) |
        awk '{s += $1} END {printf "%d", s}')
    done
  done
done
# The final step's time, from runs of their own: the timer's preloading
# costs the run's start.
for ((r = 0; r < runs; ++r)); do
  for c in first unchanged changed; do
    for binary in "$@"; do
      prepare_case "$c" "$binary"
      STEP_TIMER_OUT="$board/step" LD_PRELOAD="$timer" "$binary" </dev/null >/dev/null 2>&1 || true
      step[$binary,$c]+="$(cat "$board/step") "
    done
  done
done
rm -f "$area/ZZNEW.ZIP"
echo "cores: $(nproc); runs: $runs; board: $board"
printf '%-10s %-40s %9s %9s %9s %10s %9s\n' case binary "wall s" "step ms" replaced \
  "new bytes" "peak KiB"
for c in first unchanged changed; do
  for binary in "$@"; do
    printf '%-10s %-40s %9s %9s %9s %10s %9s\n' "$c" "$binary" \
      "$(tr ' ' '\n' <<< "${wall[$binary,$c]}" | grep . | median)" \
      "$(tr ' ' '\n' <<< "${step[$binary,$c]}" | grep . | median)" \
      "${replaced[$binary,$c]}" "${synced[$binary,$c]}" "$(tr ' ' '\n' <<< "${peak[$binary,$c]}" | grep . | median)"
  done
done
