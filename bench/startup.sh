#!/bin/sh
# Start-up to the first painted main window, against the floor (floor_window.cpp): both run in
# turn RUNS times under one X server. Each prints the moment of its first frame and ends; a run's
# time is from just before the process is started to that moment (the end of the process, its
# threads and libraries let go, is not counted). Prints the medians and the spread.
# Usage: bench/startup.sh [build folder] [runs]   (a Release build)
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build" "$runs"
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# A portable copy with its settings beside it: two accounts with their card folders, so the
# window builds two tabs and their grids as a user's window does.
cp "$build/quorvane" "$dir/quorvane"
mkdir -p "$dir/eQSL/R2DL" "$dir/eQSL/UA3A"
printf '%s\r\n' "[Common]" "Storage=$dir/eQSL" "Recommend=0" "Autonamed=1" "Unique=1" "Hints=1" \
  "Quality=75" "Timeout=100" "" "[R2DL]" "Password=demo" "From=20150101" "Until=20301231" "Last=" \
  "Storage=$dir/eQSL/R2DL" "" "[UA3A]" "Password=demo" "From=" "Until=" "Last=" \
  "Storage=$dir/eQSL/UA3A" "" >"$dir/quorvane.ini"
run() { # prints the microseconds from the start of one process to its first frame
  start=$(date +%s%N)
  frame=$("$@" 2>/dev/null | tail -n 1)
  case $frame in
  '' | *[!0-9]*) echo "no frame reported by $1" >&2; exit 1 ;;
  esac
  echo $(((frame - start) / 1000))
}
export QUORVANE_EXIT_AT_FIRST_PAINT=1
run "$dir/quorvane" >/dev/null; run "$build/floor_window" >/dev/null # warm the caches
i=0
while [ $i -lt "$runs" ]; do
  run "$dir/quorvane" >>"$dir/program"
  run "$build/floor_window" >>"$dir/floor"
  i=$((i + 1))
done
sort -n -o "$dir/program" "$dir/program"
sort -n -o "$dir/floor" "$dir/floor"
awk 'FNR == 1 { f++ } { v[f, FNR] = $1; n[f] = FNR }
  function median(f) { return (n[f] % 2) ? v[f, (n[f] + 1) / 2] : (v[f, n[f] / 2] + v[f, n[f] / 2 + 1]) / 2 }
  function line(label, f) {
    printf "%s median %.1f ms (min %.1f, max %.1f, %d runs)\n", label, median(f) / 1000, v[f, 1] / 1000, v[f, n[f]] / 1000, n[f]
  }
  END { line("program:", 1); line("floor:  ", 2); printf "program / floor: %.3f\n", median(1) / median(2) }' "$dir/program" "$dir/floor"
