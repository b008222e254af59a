#!/bin/sh
# Start-up to the first painted main window, against the floor (floor_window.cpp): both run in
# turn RUNS times under one X server, each ending at its first frame; prints every run's wall
# time and the medians. Usage: bench/startup.sh [build folder] [runs]   (a Release build)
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
run() { # prints the wall milliseconds of one start
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  echo $((($(date +%s%N) - start) / 1000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
  printf "median %.1f ms (min %.1f, max %.1f, %d runs)\n", m / 1000, v[1] / 1000, v[NR] / 1000, NR }'; }
export QUORVANE_EXIT_AT_FIRST_PAINT=1
run "$dir/quorvane" >/dev/null; run "$build/floor_window" >/dev/null # warm the caches
i=0
while [ $i -lt "$runs" ]; do
  run "$dir/quorvane" >>"$dir/program"
  run "$build/floor_window" >>"$dir/floor"
  i=$((i + 1))
done
printf 'program: '; median <"$dir/program"
printf 'floor:   '; median <"$dir/floor"

