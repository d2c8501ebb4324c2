#!/bin/bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 KRO!VEVE developers
# Runs kroveve and the baseline on the same synthetic board, interleaved, and
# prints median wall times, their ratios, peak memory, the time per file, and
# (on the small board) the system-call counts. Nine programs take turns:
# kroveve with its default threads, kroveve with KROVEVE_JOBS=1, the durable
# bound of the run's kind on one thread and in parallel (--whole --sync, and
# --compare for second runs: what a run must do), the sequential baseline,
# the parallel baseline (--jobs, as many threads as kroveve's default), the
# parallel baseline reading each distinct directory once (--distinct, as
# kroveve does: a directory named by several items is enumerated for the
# first of them) and the baseline replacing its files whole, on one thread
# and in parallel. kroveve is compared with the durable bounds as medians of
# the ratios within each turn. The script then checks that both kroveve
# modes write the same bytes.
#
#   bench/run.sh [small|large] [exact|mixed] [FILES_PER_DIRECTORY] [warm|cold] [drive|relative]
#   bench/run.sh linear      the small, the 100-files and the large board in
#                            one run, to compare their times per file
#
# cold drops the page, dentry and inode caches before every run (root only;
# skipped, with a word, where that cannot be done). drive (the default) names
# everything under C:\; relative lays the board out below the output
# directory with relative names (bench/relative_board.sh), as a sysop who
# keeps the board beside kroveve has it. Each kroveve run is a second run
# over the tree the run before it left; RUN=first empties the output
# directory before each, a first run; RUN=both has a first and then a
# second run of every program in each turn. PLAIN=0 leaves out the five
# baselines that neither sync nor compare. RUNS=N (default 5) sets
# the number of runs of each program; the machine's noise shrinks with more.
# BEFORE=PATH adds another kroveve binary (an earlier build) to the turns,
# with its default threads and on one thread, for a before-and-after figure
# from one interleaved run.
set -euo pipefail
runs=${RUNS:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
# The program as the portable archive ships it: its own C++ runtime, hardened.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKROVEVE_BENCH=ON \
  -DKROVEVE_STATIC_RUNTIME=ON -DKROVEVE_HARDENING=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

# Lays out the board PRESET CASE FILES once, and before every session runs
# kroveve once to warm the cache and learn the output sizes for the baseline.
# Sets `board`.
prepare() {
  local lists mode_arg=""
  case $1 in
    small) lists=10 ;;
    large) lists=100 ;;
    *) echo "unknown preset $1" >&2; exit 2 ;;
  esac
  [ "$2" = mixed ] && mode_arg=mixed
  board="$build/board-$1-$2-$3"
  if [ ! -f "$board/manifest.txt" ]; then
    echo "generating $board ..."
    "$build/bench/kroveve_make_board" "$board" "$lists" 500 "$3" $mode_arg
  fi
  if [ "$layout" = relative ]; then
    if [ ! -f "$board-relative/manifest.txt" ]; then
      echo "laying out $board-relative ..."
      "$root/bench/relative_board.sh" "$board" "$board-relative"
    fi
    board="$board-relative"
  fi
  (cd "$board/out" && KROVEVE_DRIVE_C="$board/c" PCBDAT="$pcbdat" \
     "$build/kroveve" >/dev/null 2>&1 </dev/null) || true
  (cd "$board/out" && grep -v '^write ' "$board/manifest.txt" > "$board/baseline.txt"
   for f in KRO!*; do [ "$f" = "KRO!VEVE.CFG" ] && continue; echo "write $f $(stat -c %s "$f")"; done >> "$board/baseline.txt")
  mkdir -p "$board/baseline-out"
  # Files the run reads the status of (a directory named by several items
  # counts each time): the unit of the time per file.
  (cd "$board" && "$build/bench/kroveve_baseline" baseline.txt baseline-out | awk '{print $3}') \
    > "$board/status-reads.txt"
}

# kroveve's default number of threads on this machine.
cores=$(nproc)
jobs=$(( 2 * cores )); (( jobs < 4 )) && jobs=4; (( jobs > 32 )) && jobs=32
temperature=warm
layout=drive
pcbdat='C:\PCB\PCBOARD.DAT'
fresh=${RUN:-second}

# Empties the output directory of its tree before a first run.
clear_tree() {
  [ "$fresh" = first ] || return 0
  find "$1/out" -maxdepth 1 -name 'KRO!*' ! -name 'KRO!VEVE.CFG' -delete
  # The removals written out first: the run's own sync waits for its files.
  sync -f "$1/out"
}

# Drops the caches before a cold run.
settle() {
  [ "$temperature" = cold ] || return 0
  sync
  echo 3 > /proc/sys/vm/drop_caches
}

# Prints "WALL MAXRSS" of one run of kroveve (KROVEVE_JOBS=$2 when given) or
# of the baseline on BOARD.
run_kroveve() {
  clear_tree "$1"
  settle
  KROVEVE_JOBS="${2:-}" KROVEVE_DRIVE_C="$1/c" PCBDAT="$pcbdat" \
    "$build/bench/kroveve_measure" "$1/out" "$build/kroveve" </dev/null | cut -d' ' -f1,2
}
# The same of the binary BEFORE names.
run_before() {
  clear_tree "$1"
  settle
  KROVEVE_JOBS="${2:-}" KROVEVE_DRIVE_C="$1/c" PCBDAT="$pcbdat" \
    "$build/bench/kroveve_measure" "$1/out" "$BEFORE" </dev/null | cut -d' ' -f1,2
}
run_baseline() {
  settle
  "$build/bench/kroveve_measure" "$1" "$build/bench/kroveve_baseline" "$1/baseline.txt" \
    "$1/baseline-out" | cut -d' ' -f1,2
}
# The same with the directories read by $jobs threads ahead.
run_baseline_parallel() {
  settle
  "$build/bench/kroveve_measure" "$1" "$build/bench/kroveve_baseline" --jobs "$jobs" \
    "$1/baseline.txt" "$1/baseline-out" | cut -d' ' -f1,2
}
# The parallel baseline reading each distinct directory once, as kroveve
# does: a directory named by several items is enumerated for the first.
run_baseline_parallel_distinct() {
  settle
  "$build/bench/kroveve_measure" "$1" "$build/bench/kroveve_baseline" --distinct --jobs "$jobs" \
    "$1/baseline.txt" "$1/baseline-out" | cut -d' ' -f1,2
}
# The parallel baseline replacing each file whole as kroveve must: the
# limit of a run that reads ahead and never shows a half-written file.
run_baseline_parallel_whole() {
  settle
  mkdir -p "$1/baseline-whole-out"
  "$build/bench/kroveve_measure" "$1" "$build/bench/kroveve_baseline" --whole --jobs "$jobs" \
    "$1/baseline.txt" "$1/baseline-whole-out" | cut -d' ' -f1,2
}
# The same, replacing each file whole as kroveve must.
run_baseline_whole() {
  settle
  mkdir -p "$1/baseline-whole-out"
  "$build/bench/kroveve_measure" "$1" "$build/bench/kroveve_baseline" --whole "$1/baseline.txt" \
    "$1/baseline-whole-out" | cut -d' ' -f1,2
}
# The bound of the run's own kind, durable (one syncfs at the end) and
# replacing whole: a first run writes every file into an empty directory, a
# second reads each earlier file and writes only those that differ. $2: the
# threads that read ahead, when more than one.
run_bound() {
  if [ "$fresh" = first ]; then
    find "$1/bound-out" -mindepth 1 -delete
    sync -f "$1/bound-out"
  fi
  settle
  local -a options=(--whole --sync)
  [ "$fresh" = first ] || options+=(--compare)
  [ -n "${2:-}" ] && options+=(--jobs "$2")
  "$build/bench/kroveve_measure" "$1" "$build/bench/kroveve_baseline" "${options[@]}" \
    "$1/baseline.txt" "$1/bound-out" | cut -d' ' -f1,2
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
divide() { printf "%.3f" "$(echo "$1 / $2" | bc -l)"; }
per_file_us() { echo "$1 * 1000000 / $2" | bc -l | cut -c1-5; }

if [ "${1:-}" = linear ]; then
  boards=()
  for board_args in "small exact 40" "small exact 100" "large exact 40"; do
    prepare $board_args
    boards+=("$board")
  done
  declare -A k_times b_times
  for (( i = 0; i < runs; ++i )); do
    for b in "${boards[@]}"; do
      read -r t _ < <(run_kroveve "$b"); k_times[$b]+=" $t"
      read -r t _ < <(run_baseline "$b"); b_times[$b]+=" $t"
    done
  done
  echo "time per file (median of $runs, the three boards interleaved in one run):"
  k_values=(); b_values=()
  for b in "${boards[@]}"; do
    reads=$(cat "$b/status-reads.txt")
    # shellcheck disable=SC2086
    k=$(per_file_us "$(median ${k_times[$b]})" "$reads")
    # shellcheck disable=SC2086
    bl=$(per_file_us "$(median ${b_times[$b]})" "$reads")
    echo "  $(basename "$b"): $reads status reads, kroveve $k us, baseline $bl us, ratio $(divide "$k" "$bl")"
    k_values+=("$k"); b_values+=("$bl")
  done
  spread() { local sorted; sorted=$(printf '%s\n' "$@" | sort -n); divide "$(tail -1 <<<"$sorted")" "$(head -1 <<<"$sorted")"; }
  echo "largest over smallest: kroveve $(spread "${k_values[@]}"), baseline $(spread "${b_values[@]}")"
  exit 0
fi

preset=${1:-small}
case_mode=${2:-exact}
files=${3:-40}
temperature=${4:-warm}
layout=${5:-drive}
case $layout in
  drive) ;;
  relative) pcbdat='PCB\PCBOARD.DAT' ;;
  *) echo "unknown layout $layout" >&2; exit 2 ;;
esac
if [ "$temperature" = cold ] && ! { [ "$(id -u)" = 0 ] && [ -w /proc/sys/vm/drop_caches ]; }; then
  echo "cold mode needs root and a writable /proc/sys/vm/drop_caches: skipped"
  exit 0
fi
prepare "$preset" "$case_mode" "$files"
# The durable bounds' earlier tree, for the second runs.
mkdir -p "$board/bound-out"
(cd "$board" && "$build/bench/kroveve_baseline" --whole --sync baseline.txt bound-out >/dev/null)
kinds=("$fresh"); [ "$fresh" = both ] && kinds=(first second)
plain=${PLAIN:-1}
declare -A T R
# Adds one run's "WALL MAXRSS" to program $1's figures.
note() {
  local t rss
  read -r t rss
  T[$1]+=" $t"
  (( rss > ${R[$1]:-0} )) && R[$1]=$rss
  return 0
}
for (( i = 0; i < runs; ++i )); do
  for fresh in "${kinds[@]}"; do
    note "k $fresh" < <(run_kroveve "$board")
    note "s $fresh" < <(run_kroveve "$board" 1)
    note "D $fresh" < <(run_bound "$board")
    note "P $fresh" < <(run_bound "$board" "$jobs")
    if [ -n "${BEFORE:-}" ]; then
      note "e $fresh" < <(run_before "$board")
      note "f $fresh" < <(run_before "$board" 1)
    fi
    [ "$plain" = 0 ] && continue
    note "b $fresh" < <(run_baseline "$board")
    note "p $fresh" < <(run_baseline_parallel "$board")
    note "w $fresh" < <(run_baseline_whole "$board")
    note "q $fresh" < <(run_baseline_parallel_whole "$board")
    note "d $fresh" < <(run_baseline_parallel_distinct "$board")
  done
done
# The median of program $1's times, and of the ratios of its runs to those
# of program $2 in the same turns (the noise of a shared machine shifts
# both alike).
med() {
  # shellcheck disable=SC2086
  median ${T[$1]}
}
ratio() {
  local -a a b r=()
  read -r -a a <<<"${T[$1]}"
  read -r -a b <<<"${T[$2]}"
  for (( j = 0; j < ${#a[@]}; ++j )); do r+=("$(divide "${a[$j]}" "${b[$j]}")"); done
  median "${r[@]}"
}
reads=$(cat "$board/status-reads.txt")
echo "board: $preset, $case_mode case, $files files per directory ($(grep -c '^dir ' "$board/manifest.txt") file areas), $temperature cache, $layout names"
echo "machine: $cores cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; kroveve's default threads and the parallel baselines': $jobs; $runs runs each, medians"
for fresh in "${kinds[@]}"; do
  echo "$fresh runs:"
  echo "  kroveve, $jobs threads     $(med "k $fresh") s, peak ${R[k $fresh]} KiB"
  echo "  kroveve, KROVEVE_JOBS=1  $(med "s $fresh") s, peak ${R[s $fresh]} KiB"
  echo "  durable bound, $jobs threads $(med "P $fresh") s, peak ${R[P $fresh]} KiB; sequential $(med "D $fresh") s"
  echo "  kroveve / durable parallel bound $(ratio "k $fresh" "P $fresh"); KROVEVE_JOBS=1 / durable sequential bound $(ratio "s $fresh" "D $fresh") (medians of the ratios within a turn)"
  if [ -n "${BEFORE:-}" ]; then
    echo "  before ($BEFORE): $jobs threads $(med "e $fresh") s, peak ${R[e $fresh]} KiB; KROVEVE_JOBS=1 $(med "f $fresh") s"
    echo "  before / durable parallel bound $(ratio "e $fresh" "P $fresh"); before, KROVEVE_JOBS=1 / durable sequential bound $(ratio "f $fresh" "D $fresh"); now / before $(ratio "k $fresh" "e $fresh"), KROVEVE_JOBS=1 $(ratio "s $fresh" "f $fresh")"
  fi
  [ "$plain" = 0 ] && continue
  km=$(med "k $fresh"); sm=$(med "s $fresh"); bm=$(med "b $fresh")
  echo "  baseline, sequential     ${bm} s, peak ${R[b $fresh]} KiB"
  echo "  baseline, $jobs threads    $(med "p $fresh") s, peak ${R[p $fresh]} KiB"
  echo "  baseline replacing whole, sequential $(med "w $fresh") s; $jobs threads $(med "q $fresh") s"
  echo "  baseline, $jobs threads, each distinct directory once $(med "d $fresh") s"
  echo "  ratios: kroveve / parallel baseline reading each directory once $(ratio "k $fresh" "d $fresh"); kroveve / parallel baseline $(ratio "k $fresh" "p $fresh"); kroveve / parallel baseline replacing whole $(ratio "k $fresh" "q $fresh"); kroveve / sequential baseline $(ratio "k $fresh" "b $fresh"); KROVEVE_JOBS=1 / sequential baseline $(ratio "s $fresh" "b $fresh")"
  echo "  per file ($reads status reads): kroveve $(per_file_us "$km" "$reads") us, KROVEVE_JOBS=1 $(per_file_us "$sm" "$reads") us, baseline $(per_file_us "$bm" "$reads") us"
done
fresh=${kinds[0]}

# Both modes must write the same bytes, say the same and end the same.
export KROVEVE_DRIVE_C="$board/c" PCBDAT="$pcbdat"
snapshot() {
  clear_tree "$board"
  (cd "$board/out" && KROVEVE_JOBS="$1" "$build/kroveve" >"$board/console-$2" 2>"$board/errors-$2" </dev/null
   echo "status $?"; md5sum KRO!* ) > "$board/files-$2"
}
snapshot "" parallel
snapshot 1 sequential
for part in files console errors; do
  if ! cmp -s "$board/$part-parallel" "$board/$part-sequential"; then
    echo "outputs differ: $part of the two modes ($board/$part-*)"
    exit 1
  fi
done
echo "outputs of both modes identical: $(($(wc -l < "$board/files-parallel") - 1)) files, console and standard error"
if [ "$preset" = small ]; then
  echo "system calls (strace -c -f):"
  (cd "$board/out" && strace -c -f -o "$board/strace-kroveve" "$build/kroveve" >/dev/null 2>&1 </dev/null)
  (cd "$board" && strace -c -f -o "$board/strace-baseline" "$build/bench/kroveve_baseline" baseline.txt baseline-out >/dev/null)
  echo "  kroveve  $(tail -1 "$board/strace-kroveve" | awk '{print $4}') calls"
  echo "  baseline $(tail -1 "$board/strace-baseline" | awk '{print $4}') calls"
fi
