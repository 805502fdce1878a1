#!/usr/bin/env bash
# Times the same transcodes through the engine (kxbench) and through the ffmpeg command
# line with matching codec settings, and prints the wall-time ratio engine/ffmpeg.
# Run by hand after a build: bench/transcode.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
BENCH=$BUILD/bin/kxbench
[ -x "$BENCH" ] || { echo "build first: $BENCH is missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

src=$work/src.mkv
ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=30 \
       -f lavfi -i sine=frequency=440:sample_rate=48000:duration=30 \
       -c:v ffv1 -c:a pcm_s16le -shortest "$src"

probe() { ffprobe -v error -select_streams "$2" -show_entries stream="$3" -of default=nw=1:nk=1 "$1" | head -1; }

run_case() {
  local name=$1 profile=$2 ext=$3; shift 3
  local out=$work/engine.$ext
  local te tf
  te=$("$BENCH" "$profile" "$src" "$out")
  # Match the engine's output: the same codecs at the bitrates it chose.
  local vcodec acodec vrate arate
  vcodec=$(probe "$out" v:0 codec_name); acodec=$(probe "$out" a:0 codec_name)
  vrate=$(probe "$out" v:0 bit_rate); arate=$(probe "$out" a:0 bit_rate)
  [ "$vrate" = "N/A" ] || [ -z "$vrate" ] && vrate=$(ffprobe -v error -show_entries format=bit_rate -of default=nw=1:nk=1 "$out")
  [ "$arate" = "N/A" ] || [ -z "$arate" ] && arate=192000
  local vlib=$vcodec; [ "$vcodec" = h264 ] && vlib=libx264
  local start end
  start=$(date +%s.%N)
  ffmpeg -v error -y -i "$src" -c:v "$vlib" -b:v "$vrate" -c:a "$acodec" -b:a "$arate" "$@" "$work/ffmpeg.$ext"
  end=$(date +%s.%N)
  tf=$(echo "$end - $start" | bc -l)
  printf '%-10s engine %6.2fs  ffmpeg %6.2fs  ratio %.2f\n' "$name" "$te" "$tf" "$(echo "$te / $tf" | bc -l)"
}

run_case "MPEG-2 PS" 0x1000002 mpg -f dvd
run_case "AVC/MP4"   0x1000030 mp4 -f mp4
