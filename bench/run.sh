#!/bin/bash
# Runs kroveve and the baseline on the same synthetic board, warm cache,
# interleaved, and prints median wall times, their ratio, peak memory, the
# time per file, and (on the small board) the system-call counts of both.
# A third program, the baseline replacing its files whole, shows what that
# costs by itself.
#
#   bench/run.sh [small|large] [exact|mixed] [FILES_PER_DIRECTORY]
#   bench/run.sh linear      the small, the 100-files and the large board in
#                            one run, to compare their times per file
#
# RUNS=N (default 5) sets the number of runs of each program; the machine's
# noise shrinks with more.
set -euo pipefail
runs=${RUNS:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKROVEVE_TESTS=OFF -DKROVEVE_BENCH=ON >/dev/null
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
  (cd "$board/out" && KROVEVE_DRIVE_C="$board/c" PCBDAT='C:\PCB\PCBOARD.DAT' \
     "$build/kroveve" >/dev/null 2>&1 </dev/null) || true
  (cd "$board/out" && grep -v '^write ' "$board/manifest.txt" > "$board/baseline.txt"
   for f in KRO!*; do [ "$f" = "KRO!VEVE.CFG" ] && continue; echo "write $f $(stat -c %s "$f")"; done >> "$board/baseline.txt")
  mkdir -p "$board/baseline-out"
  # Files the run reads the status of (a directory named by several items
  # counts each time): the unit of the time per file.
  (cd "$board" && "$build/bench/kroveve_baseline" baseline.txt baseline-out | awk '{print $3}') \
    > "$board/status-reads.txt"
}

# Prints "WALL MAXRSS" of one run of kroveve or of the baseline on BOARD.
run_kroveve() {
  KROVEVE_DRIVE_C="$1/c" PCBDAT='C:\PCB\PCBOARD.DAT' \
    "$build/bench/kroveve_measure" "$1/out" "$build/kroveve" </dev/null | cut -d' ' -f1,2
}
run_baseline() {
  "$build/bench/kroveve_measure" "$1" "$build/bench/kroveve_baseline" "$1/baseline.txt" \
    "$1/baseline-out" | cut -d' ' -f1,2
}
# The same, replacing each file whole as kroveve must.
run_baseline_whole() {
  mkdir -p "$1/baseline-whole-out"
  "$build/bench/kroveve_measure" "$1" "$build/bench/kroveve_baseline" --whole "$1/baseline.txt" \
    "$1/baseline-whole-out" | cut -d' ' -f1,2
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
divide() { echo "$1 / $2" | bc -l | cut -c1-5; }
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
prepare "$preset" "$case_mode" "$files"
k_times=(); b_times=(); w_times=(); k_rss=0; b_rss=0
for (( i = 0; i < runs; ++i )); do
  read -r t rss < <(run_kroveve "$board")
  k_times+=("$t"); (( rss > k_rss )) && k_rss=$rss
  read -r t rss < <(run_baseline "$board")
  b_times+=("$t"); (( rss > b_rss )) && b_rss=$rss
  read -r t _ < <(run_baseline_whole "$board")
  w_times+=("$t")
done
km=$(median "${k_times[@]}"); bm=$(median "${b_times[@]}"); wm=$(median "${w_times[@]}")
reads=$(cat "$board/status-reads.txt")
echo "board: $preset, $case_mode case, $files files per directory ($(grep -c '^dir ' "$board/manifest.txt") file areas)"
echo "kroveve  median ${km} s, peak ${k_rss} KiB"
echo "baseline median ${bm} s, peak ${b_rss} KiB"
echo "ratio    $(divide "$km" "$bm")"
echo "baseline replacing its files whole: median ${wm} s; kroveve over it $(divide "$km" "$wm")"
echo "per file ($reads status reads): kroveve $(per_file_us "$km" "$reads") us, baseline $(per_file_us "$bm" "$reads") us"
if [ "$preset" = small ]; then
  export KROVEVE_DRIVE_C="$board/c" PCBDAT='C:\PCB\PCBOARD.DAT'
  echo "system calls (strace -c -f):"
  (cd "$board/out" && strace -c -f -o "$board/strace-kroveve" "$build/kroveve" >/dev/null </dev/null)
  (cd "$board" && strace -c -f -o "$board/strace-baseline" "$build/bench/kroveve_baseline" baseline.txt baseline-out >/dev/null)
  echo "  kroveve  $(tail -1 "$board/strace-kroveve" | awk '{print $4}') calls"
  echo "  baseline $(tail -1 "$board/strace-baseline" | awk '{print $4}') calls"
fi
