#!/usr/bin/env bash
# Times the same transcodes through the engine (kxbench), through the console transcoder
# (kxhalvex_cli in preset mode, with a user preset of the same profile) and through the
# ffmpeg command line with matching codec settings, and prints the wall-time ratios to
# ffmpeg. kxhalvex_cli is timed whole (start-up and plug-in scan included); it is skipped
# when the build has no Qt programs.
# Run by hand after a build: bench/transcode.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
BENCH=$BUILD/bin/kxbench
[ -x "$BENCH" ] || { echo "build first: $BENCH is missing"; exit 1; }
CLI=$BUILD/bin/kxhalvex_cli
[ -x "$CLI" ] || { echo "note: $CLI is missing, timing kxbench only"; CLI=; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The console transcoder keeps its settings in the user's home: give it a scratch one.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"

src=$work/src.mkv
ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=30 \
       -f lavfi -i sine=frequency=440:sample_rate=48000:duration=30 \
       -c:v ffv1 -c:a pcm_s16le -shortest "$src"

run_case() {
  local name=$1 profile=$2 ext=$3; shift 3
  local out=$work/engine.$ext
  local te tf
  # kxbench prints its time, then the ffmpeg arguments that set up the same encoders
  # (codec, size, rates, GOP, private options such as the x264 preset and profile).
  local lines
  mapfile -t lines < <("$BENCH" "$profile" "$src" "$out" 2>/dev/null)
  te=${lines[0]}
  local encargs=("${lines[@]:1}")
  [ ${#encargs[@]} -gt 0 ] || { echo "kxbench gave no encoder settings"; exit 1; }
  local start end
  start=$(date +%s.%N)
  ffmpeg -v error -y -i "$src" "${encargs[@]}" "$@" "$work/ffmpeg.$ext"
  end=$(date +%s.%N)
  tf=$(echo "$end - $start" | bc -l)
  printf '%-10s engine %6.2fs  ffmpeg %6.2fs  ratio %.2f\n' "$name" "$te" "$tf" "$(echo "$te / $tf" | bc -l)"

  if [ -n "$CLI" ]; then
    local kps=$work/bench.kps tc
    "$BENCH" --preset "$profile" "$name" "$kps"
    start=$(date +%s.%N)
    "$CLI" "$kps" "$name" "$src" "$work/cli.$ext" > "$work/cli.log" 2>&1 ||
      { echo "kxhalvex_cli failed:"; tr '\r' '\n' < "$work/cli.log" | tail -5; exit 1; }
    end=$(date +%s.%N)
    grep -q "Transcoding done in" "$work/cli.log" ||
      { echo "kxhalvex_cli did not transcode:"; tr '\r' '\n' < "$work/cli.log" | tail -5; exit 1; }
    tc=$(echo "$end - $start" | bc -l)
    printf '%-10s cli    %6.2fs  ffmpeg %6.2fs  ratio %.2f\n' "$name" "$tc" "$tf" "$(echo "$tc / $tf" | bc -l)"
  fi
}

run_case "MPEG-2 PS" 0x1000002 mpg -f dvd
run_case "AVC/MP4"   0x1000030 mp4 -f mp4
