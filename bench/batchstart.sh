#!/usr/bin/env bash
# Times how long a long batch list takes to reach its first task: for each list size of
# TASKS, kxbench writes a batch list of that many tasks (each one writing a 1 s clip with
# the MPEG-1 profile into a file of its own), and kxhalvex_cli runs it on one core (taskset)
# until it prints its first "Transcoding target" line; the run is then stopped (SIGINT).
# Prints, per size, the list's size on disk, the wall time and the CPU time (user +
# system) from the start of the program to that line. Aim: 10,000 tasks within 2 s.
# Run by hand after a build: [TASKS="1000 3200 10000"] bench/batchstart.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
TASKS=${TASKS:-"1000 3200 10000"}
BENCH=$BUILD/bin/kxbench
CLI=$BUILD/bin/kxhalvex_cli
for p in "$BENCH" "$CLI"; do
  [ -x "$p" ] || { echo "build first: $p is missing"; exit 1; }
done
. bench/scratch.sh
mkdir -p "$work/out"
ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=320x240:rate=25:duration=1 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -c:v mpeg2video -c:a mp2 -shortest \
  -f mpeg "$work/in.mpg"
tick=$(getconf CLK_TCK)

printf '%8s %10s %10s %10s\n' tasks "list MB" "wall s" "CPU s"
for n in $TASKS; do
  list=$work/list_$n.kbl
  "$BENCH" --batch "$n" 0x1000001 "$work/in.mpg" "$work/out" "$list"
  start=$(date +%s.%N)
  coproc RUN { exec taskset -c 0 "$CLI" "$list" 2>/dev/null; }
  pid=$RUN_PID
  wall="" cpu=""
  while IFS= read -r line <&"${RUN[0]}"; do
    if [[ $line == "Transcoding target "* ]]; then
      now=$(date +%s.%N)
      # Fields 14 and 15 of the process's stat: user and system time, in clock ticks.
      cpu=$(sed 's/^.*) //' "/proc/$pid/stat" | awk -v t="$tick" '{ printf "%.3f", ($12 + $13) / t }')
      wall=$(awk -v a="$start" -v b="$now" 'BEGIN { printf "%.3f", b - a }')
      break
    fi
  done
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  size=$(awk -v s="$(stat -c %s "$list")" 'BEGIN { printf "%.1f", s / 1048576 }')
  printf '%8s %10s %10s %10s\n' "$n" "$size" "${wall:-none}" "${cpu:-none}"
  rm -f "$list" "$work"/out/*
done
