#!/usr/bin/env bash
# Times the same transcodes through the engine (kxbench), through the console transcoder
# (kxhalvex_cli in preset mode, with a user preset of the same profile) and through the
# ffmpeg command line with matching codec settings, and prints for each the median wall
# time of RUNS runs (taken in turn, so that a change in the machine's load hits every
# side alike), the ratio to ffmpeg, the CPU time (user + system) and the peak memory
# (largest resident set). The engine's wall time is the transcode alone, as kxbench
# measures it; its CPU time and memory are the whole process's. kxhalvex_cli is timed
# whole (start-up and plug-in scan included); it is skipped when the build has no Qt
# programs.
# Each case then compares the pictures of the outputs with ffmpeg's (PSNR over every frame,
# the average and each plane's; "inf" when they are the same): 50 dB or more is the aim
# where the encoder is deterministic. A source whose shape differs from the output's is
# letterboxed by the engine; ffmpeg gets the same scale and pad, and the same move of an
# interlaced picture into the output's field order, so that both code the same pictures.
# Where the engine makes other pictures on purpose, the case says how they differ beside
# the PSNR. Each case ends with the machine's load (1-minute average) at its end.
# x264 is not deterministic with frame threads under a VBV limit (maxrate/bufsize): two
# runs of the same ffmpeg command differ by about as much as the engine differs from
# ffmpeg (49 dB). Such a case is judged against the source instead: each side's PSNR
# against the source, the engine's within 0.5 dB of ffmpeg's.
# Then the start-up: kxhalvex_cli on a one-frame clip (start to its output finished) beside
# the ffmpeg command line on the same clip and settings, and kxhalvex under Xvfb from start
# to its main window shown (the window is closed as soon as the event loop runs; median
# of 5).
# Run by hand after a build: [RUNS=3] bench/transcode.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
RUNS=${RUNS:-3}
BENCH=$BUILD/bin/kxbench
[ -x "$BENCH" ] || { echo "build first: $BENCH is missing"; exit 1; }
CLI=$BUILD/bin/kxhalvex_cli
[ -x "$CLI" ] || { echo "note: $CLI is missing, timing kxbench only"; CLI=; }
GUI=$BUILD/bin/kxhalvex
[ -x "$GUI" ] || GUI=
TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "GNU time (/usr/bin/time) is needed for the CPU and memory figures"; exit 1; }
. bench/scratch.sh

# 30 s sources: 720p progressive, 576i and 1080i interlaced (top field first), with stereo
# sound.
src720=$work/src720.mkv
ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=30 \
       -f lavfi -i sine=frequency=440:sample_rate=48000:duration=30 \
       -c:v ffv1 -c:a pcm_s16le -shortest "$src720"
src576=$work/src576.mkv
ffmpeg -v error -f lavfi -i testsrc2=size=720x576:rate=50:duration=30 \
       -f lavfi -i sine=frequency=440:sample_rate=48000:duration=30 \
       -vf tinterlace=interleave_top,fieldorder=tff -c:v ffv1 -c:a pcm_s16le -shortest "$src576"
# 1080i (top field first): made into the DVD, its fields are scaled one by one.
src1080=$work/src1080.mkv
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=50:duration=30 \
       -f lavfi -i sine=frequency=440:sample_rate=48000:duration=30 \
       -vf tinterlace=interleave_top,fieldorder=tff -c:v ffv1 -c:a pcm_s16le -shortest "$src1080"

# measure <stats-file> <command...>: runs the command under GNU time; the stats file gets
# "wall cpu peak-kB".
measure() {
  local stats=$1; shift
  "$TIME" -f '%e %U %S %M' -o "$stats.raw" "$@"
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$stats.raw" > "$stats"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# column <file> <n>: the median of column n of the lines of the file.
column() { awk -v n="$2" '{ print $n }' "$1" | median; }

report() {
  local name=$1 side=$2 file=$3 ref=$4
  local wall cpu mem
  wall=$(column "$file" 1); cpu=$(column "$file" 2); mem=$(column "$file" 3)
  printf '%-14s %-7s wall %7.2fs  ratio %5.2f  cpu %7.2fs  peak %7.1f MB\n' "$name" "$side" "$wall" \
    "$(echo "$wall / $ref" | bc -l)" "$cpu" "$(echo "$mem / 1024" | bc -l)"
}

# psnr <a> <b>: the PSNR of the video of two files over every frame: "average y u v".
psnr() {
  ffmpeg -hide_banner -nostats -i "$1" -i "$2" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR y:\([^ ]*\) u:\([^ ]*\) v:\([^ ]*\) average:\([^ ]*\).*/\4 \1 \2 \3/p' | tail -1
}

# against_source <name> <side> <file> <ffmpeg's file> <source>
against_source() {
  local p f
  p=$(psnr "$3" "$5" | cut -d' ' -f1); f=$(psnr "$4" "$5" | cut -d' ' -f1)
  printf '%-14s %-7s PSNR against the source %s dB, ffmpeg'"'"'s %s dB (%s)\n' "$1" "$2" "${p:--}" "${f:--}" \
    "$(awk -v p="${p:-0}" -v f="${f:-99}" 'BEGIN { print (p >= f - 0.5 ? "as close as ffmpeg" : "further from the source than ffmpeg") }')"
}

# compare <name> <side> <file> <ffmpeg's file> [how the pictures differ on purpose]
compare() {
  local p y u v verdict
  if cmp -s "$3" "$4"; then
    printf '%-14s %-7s same bytes as ffmpeg\n' "$1" "$2"
    return
  fi
  read -r p y u v <<< "$(psnr "$3" "$4")" || true
  case ${p:-} in
    inf) printf '%-14s %-7s PSNR against ffmpeg inf dB (same pictures)\n' "$1" "$2"; return ;;
    "") printf '%-14s %-7s PSNR against ffmpeg - (not comparable)\n' "$1" "$2"; return ;;
  esac
  verdict=${5:-}
  [ -n "$verdict" ] || verdict=$(awk -v p="$p" 'BEGIN { print (p >= 50 ? "at least 50 dB" : "below 50 dB") }')
  printf '%-14s %-7s PSNR against ffmpeg %.2f dB (y %.2f, u %.2f, v %.2f): %s\n' "$1" "$2" "$p" "$y" "$u" "$v" "$verdict"
}

# run_case <name> <profile> <ext> <source> <judge> <ffmpeg video filter or ""> <ffmpeg output options...>
# judge: "ffmpeg" (the pictures compared with ffmpeg's), "ffmpeg:<how they differ on
# purpose>", or "source" (each side's against the source).
run_case() {
  local name=$1 profile=$2 ext=$3 src=$4 judge=${5%%:*} known="" vf=$6
  [ "$judge" = "$5" ] || known=${5#*:}
  shift 6
  local encargs=() f vfargs=()
  [ -z "$vf" ] || vfargs=(-vf "$vf")
  : > "$work/engine.times"; : > "$work/ffmpeg.times"; : > "$work/cli.times"
  [ -z "$CLI" ] || "$BENCH" --preset "$profile" "$name" "$work/bench.kps"
  for ((i = 0; i < RUNS; i++)); do
    # kxbench prints its time, then the ffmpeg arguments that set up the same encoders
    # (codec, size, rates, GOP, private options such as the x264 preset and profile).
    measure "$work/s" "$BENCH" "$profile" "$src" "$work/engine.$ext" > "$work/bench.out" 2>/dev/null
    mapfile -t lines < "$work/bench.out"
    encargs=("${lines[@]:1}")
    [ ${#encargs[@]} -gt 0 ] || { echo "kxbench gave no encoder settings"; exit 1; }
    echo "${lines[0]} $(cut -d' ' -f2- "$work/s")" >> "$work/engine.times"

    measure "$work/s" ffmpeg -v error -y -i "$src" "${vfargs[@]}" "${encargs[@]}" "$@" "$work/ffmpeg.$ext"
    cat "$work/s" >> "$work/ffmpeg.times"

    if [ -n "$CLI" ]; then
      measure "$work/s" "$CLI" "$work/bench.kps" "$name" "$src" "$work/cli.$ext" > "$work/cli.log" 2>&1 ||
        { echo "kxhalvex_cli failed:"; tr '\r' '\n' < "$work/cli.log" | tail -5; exit 1; }
      grep -q "Transcoding done in" "$work/cli.log" ||
        { echo "kxhalvex_cli did not transcode:"; tr '\r' '\n' < "$work/cli.log" | tail -5; exit 1; }
      cat "$work/s" >> "$work/cli.times"
    fi
  done
  f=$(column "$work/ffmpeg.times" 1)
  report "$name" engine "$work/engine.times" "$f"
  [ -z "$CLI" ] || report "$name" cli "$work/cli.times" "$f"
  report "$name" ffmpeg "$work/ffmpeg.times" "$f"
  if [ "$judge" = source ]; then
    against_source "$name" engine "$work/engine.$ext" "$work/ffmpeg.$ext" "$src"
    [ -z "$CLI" ] || against_source "$name" cli "$work/cli.$ext" "$work/ffmpeg.$ext" "$src"
  else
    compare "$name" engine "$work/engine.$ext" "$work/ffmpeg.$ext" "$known"
    [ -z "$CLI" ] || compare "$name" cli "$work/cli.$ext" "$work/ffmpeg.$ext" "$known"
  fi
  printf '%-14s load    %s (1-minute average, at the end of the case)\n' "$name" "$(cut -d' ' -f1 /proc/loadavg)"
}

# The DVD profile makes 720x576 at 4:3: a 16:9 picture is 432 lines high between bars, and
# the 576i source's square pixels (a 5:4 picture) are 676 wide between bars. The engine
# scales and converts to the encoder's pixel format in one step, then places the picture
# between the bars: the format filter makes ffmpeg's scale do the same (without it, the
# 4:2:2 576i source stays 4:2:2 through the pad and a second scaler halves its chroma).
# The interlaced sources are top field first, the DVD bottom field first: the engine then
# moves the picture down by one line of each plane, the 4:2:0 chroma's included (its lines
# take turns between the fields as the luma's do). ffmpeg's fieldorder filter takes no
# vertically halved chroma (a 4:2:0 picture would go through 4:2:2 and back, which changes
# its chroma and costs two more conversions), so it moves each plane as a picture of its
# own.
to_bff="extractplanes=y+u+v[y][u][v];[y]fieldorder=bff[fy];[u]fieldorder=bff[fu];[v]fieldorder=bff[fv]"
to_bff+=";[fy][fu][fv]mergeplanes=0x001020:yuv420p"
run_case "MPEG-2 PS 720p" 0x1000002 mpg "$src720" ffmpeg "scale=720:432,format=yuv420p,pad=720:576:0:72" -f dvd
run_case "MPEG-2 PS 576i" 0x1000002 mpg "$src576" ffmpeg "scale=676:576,format=yuv420p,pad=720:576:22:0,$to_bff" -f dvd
# 1080i into the DVD: 432 lines between bars, each field scaled on its own (ffmpeg's scale
# by field, interl) and moved into the DVD's order. The engine also puts each field's lines
# where they lie in the frame, which ffmpeg's scale does not: scaled as a picture of its
# own, each field of ffmpeg's lies 3/8 of a source field's line (0.15 of an output field's)
# from the engine's, the two fields in opposite directions. That is all the pictures differ
# by (without that shift the engine makes ffmpeg's pictures exactly). The case's times give
# the cost of scaling by field, beside the 576i case, which scales no height.
run_case "MPEG-2 PS 1080i" 0x1000002 mpg "$src1080" \
  "ffmpeg:fields placed where their lines lie in the frame, each 0.15 of a field line from ffmpeg's" \
  "scale=720:432:interl=1,format=yuv420p,pad=720:576:0:72,$to_bff" -f dvd
run_case "AVC/MP4 720p"   0x1000030 mp4 "$src720" source "" -f mp4

# ---- start-up
if [ -n "$CLI" ]; then
  one=$work/one.mkv
  ffmpeg -v error -f lavfi -i testsrc2=size=720x576:rate=25:duration=0.04 -c:v ffv1 "$one"
  "$BENCH" --preset 0x1000002 start "$work/start.kps"
  "$BENCH" 0x1000002 "$one" "$work/one.mpg" > "$work/bench.out" 2>/dev/null
  mapfile -t lines < "$work/bench.out"
  encargs=("${lines[@]:1}")
  : > "$work/start.times"; : > "$work/ffstart.times"
  for ((i = 0; i < 5; i++)); do
    measure "$work/s" "$CLI" "$work/start.kps" start "$one" "$work/one.mpg" > /dev/null 2>&1
    cat "$work/s" >> "$work/start.times"
    measure "$work/s" ffmpeg -v error -y -i "$one" "${encargs[@]}" -f dvd "$work/ffone.mpg"
    cat "$work/s" >> "$work/ffstart.times"
  done
  for side in cli ffmpeg; do
    [ "$side" = cli ] && file=$work/start.times || file=$work/ffstart.times
    printf '%-14s %-7s wall %7.2fs  cpu %5.2fs  peak %6.1f MB  (start to a one-frame output finished, median of 5)\n' \
      "start-up" "$side" "$(column "$file" 1)" "$(column "$file" 2)" "$(echo "$(column "$file" 3) / 1024" | bc -l)"
  done
fi
if [ -n "$GUI" ] && command -v xvfb-run > /dev/null; then
  # An empty answers file: the first run's questions take their defaults and nothing waits.
  : > "$work/answers.txt"
  gui() {
    KXPROMPT_ANSWERS=$work/answers.txt KXHALVEX_TEST_CLOSE_AFTER_SHOW=1 QT_QPA_PLATFORM=xcb \
      xvfb-run -a -s "-screen 0 1280x1024x24" "$TIME" -f '%e' -o "$work/gui.raw" "$GUI" > /dev/null 2>&1
  }
  gui   # the first run stores the first-run choices
  : > "$work/gui.times"
  for ((i = 0; i < 5; i++)); do
    gui
    cat "$work/gui.raw" >> "$work/gui.times"
  done
  printf '%-14s %-7s wall %7.2fs  (start to the main window shown and closed, under Xvfb, median of 5)\n' \
    "start-up" gui "$(column "$work/gui.times" 1)"
fi
