#!/usr/bin/env bash
# Times frame-exact seeking: makes four sources with ffmpeg (MPEG-2 program streams in SD
# with GOPs of 15 and 298 pictures, H.264 1080p with GOPs of 250 in MP4 and in an MPEG
# transport stream), seeks TARGETS seeded random targets in each through the engine and
# through a libav driver that goes straight to the right key picture (kxseekbench, one
# process, the two sides taken in turn so that a change in the machine's load hits both),
# and prints the median and 95th percentile of each, their ratio, and the cost of stepping
# one frame forward or back from a position sought, in frame-decode times.
# Aims: median within 1.3 times the key-first limit, steps under 2 frame-decode times.
# On a shared machine compare the ratios, not the milliseconds.
# SOURCES names a folder that keeps the sources between runs (made when missing), so that
# two builds are timed on the same files.
# Run by hand after a build:
#   [TARGETS=100] [SEED=1] [DURATION=60] [SOURCES=folder] bench/seek.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
TARGETS=${TARGETS:-100}
SEED=${SEED:-1}
DURATION=${DURATION:-60}
BENCH=$BUILD/bin/kxseekbench
[ -x "$BENCH" ] || { echo "build first: $BENCH is missing"; exit 1; }
. bench/scratch.sh
src=${SOURCES:-$work}
mkdir -p "$src"

# Grain on the test picture, so that the pictures cost what camera pictures cost to decode.
sd="testsrc2=size=720x576:rate=25:duration=$DURATION,noise=alls=12:allf=t"
hd="testsrc2=size=1920x1080:rate=25:duration=$DURATION,noise=alls=8:allf=t"
# make <file> <ffmpeg arguments...>: unless the file is there, written whole or not at all.
make() {
  local out=$1; shift
  [ -s "$out" ] && return
  ffmpeg -v error -y "$@" "$out.part"
  mv "$out.part" "$out"
}
for gop in 15 298; do
  make "$src/ps$gop.mpg" -f lavfi -i "$sd" -c:v mpeg2video -b:v 6M -maxrate 9M -bufsize 1835k -g "$gop" -bf 2 \
       -flags +ilme+ildct -top 1 -an -f vob
done
make "$src/h264.mp4" -f lavfi -i "$hd" -c:v libx264 -preset veryfast -b:v 12M -g 250 -keyint_min 250 \
     -sc_threshold 0 -pix_fmt yuv420p -an -f mp4
make "$src/h264.ts" -i "$src/h264.mp4" -c copy -f mpegts

printf '%-34s %10s %10s %10s %10s %7s   %s\n' source "seek med" "seek p95" "limit med" "limit p95" ratio \
  "steps in frame-decode times (fwd / back / back before; median, p95)"
run() {
  local name=$1 file=$2 out
  out=$("$BENCH" "$file" "$TARGETS" "$SEED")
  v() { awk -v k="$1" '$1 == k { print $2 }' <<< "$out"; }
  printf '%-34s %8.1fms %8.1fms %8.1fms %8.1fms %7.2f   %.2f / %.2f / %.2f; %.2f / %.2f / %.2f\n' "$name" \
    "$(v engine_median)" "$(v engine_p95)" "$(v limit_median)" "$(v limit_p95)" \
    "$(echo "$(v engine_median) / $(v limit_median)" | bc -l)" \
    "$(v step_forward)" "$(v step_back)" "$(v step_back_before)" \
    "$(v step_forward_p95)" "$(v step_back_p95)" "$(v step_back_before_p95)"
  printf '%-34s frames %s, key pictures %s, one frame %.2f ms; mismatches %s, failed %s (engine) %s (driver)\n' "" \
    "$(v frames)" "$(v keys)" "$(v frame_ms)" "$(v mismatches)" "$(v engine_failed)" "$(v driver_failed)"
}
run "MPEG-2 PS SD, GOP 15" "$src/ps15.mpg"
run "MPEG-2 PS SD, GOP 298" "$src/ps298.mpg"
run "H.264 1080p MP4, GOP 250" "$src/h264.mp4"
run "H.264 1080p MPEG-TS, GOP 250" "$src/h264.ts"
