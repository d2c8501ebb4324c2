#!/bin/bash
# Runs kroveve and the baseline on the same synthetic board, warm cache,
# interleaved, and prints median wall times, their ratio, peak memory, and
# (on the small board) the system-call counts of both.
#
#   bench/run.sh [small|large] [exact|mixed] [FILES_PER_DIRECTORY]
set -euo pipefail
preset=${1:-small}
case_mode=${2:-exact}
files=${3:-40}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKROVEVE_TESTS=OFF -DKROVEVE_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
case $preset in
  small) lists=10 ;;
  large) lists=100 ;;
  *) echo "unknown preset $preset" >&2; exit 2 ;;
esac
board="$build/board-$preset-$case_mode-$files"
mode_arg=""
[ "$case_mode" = mixed ] && mode_arg=mixed
if [ ! -f "$board/manifest.txt" ]; then
  echo "generating $board ..."
  "$build/bench/kroveve_make_board" "$board" "$lists" 500 "$files" $mode_arg
fi
export KROVEVE_DRIVE_C="$board/c" PCBDAT='C:\PCB\PCBOARD.DAT'


# One run to warm the cache and learn the output sizes for the baseline.
"$build/kroveve" >/dev/null 2>&1 </dev/null || true
(cd "$board/out" && cd "$board/out" && grep -v '^write ' "$board/manifest.txt" > "$board/baseline.txt"
 for f in KRO!*; do [ "$f" = "KRO!VEVE.CFG" ] && continue; echo "write $f $(stat -c %s "$f")"; done >> "$board/baseline.txt")
mkdir -p "$board/baseline-out"
# Files the run reads the status of (a directory named by several items counts
# each time), the unit of the time per file.
files_read=$(cd "$board" && "$build/bench/kroveve_baseline" baseline.txt baseline-out | awk '{print $3}')

k_times=(); b_times=(); k_rss=0; b_rss=0
for i in 1 2 3 4 5; do
  read -r t rss _ < <("$build/bench/kroveve_measure" "$board/out" "$build/kroveve" </dev/null)
  k_times+=("$t"); (( rss > k_rss )) && k_rss=$rss
  read -r t rss _ < <("$build/bench/kroveve_measure" "$board" "$build/bench/kroveve_baseline" "$board/baseline.txt" "$board/baseline-out")
  b_times+=("$t"); (( rss > b_rss )) && b_rss=$rss
done
median() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
km=$(median "${k_times[@]}"); bm=$(median "${b_times[@]}")
echo "board: $preset, $case_mode case, $files files per directory ($(grep -c '^dir ' "$board/manifest.txt") file areas)"
echo "kroveve  median ${km} s, peak ${k_rss} KiB"
echo "baseline median ${bm} s, peak ${b_rss} KiB"
echo "ratio    $(echo "$km / $bm" | bc -l | cut -c1-5)"
echo "per file ($files_read status reads): kroveve $(echo "$km * 1000000 / $files_read" | bc -l | cut -c1-5) us, baseline $(echo "$bm * 1000000 / $files_read" | bc -l | cut -c1-5) us"
if [ "$preset" = small ]; then
  echo "system calls (strace -c -f):"
  (cd "$board/out" && strace -c -f -o "$board/strace-kroveve" "$build/kroveve" >/dev/null </dev/null)
  (cd "$board" && strace -c -f -o "$board/strace-baseline" "$build/bench/kroveve_baseline" baseline.txt baseline-out >/dev/null)
  echo "  kroveve  $(tail -1 "$board/strace-kroveve" | awk '{print $4}') calls"
  echo "  baseline $(tail -1 "$board/strace-baseline" | awk '{print $4}') calls"
fi
