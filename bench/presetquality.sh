#!/usr/bin/env bash
# The picture and sound quality of every built-in preset whose output is a transport stream,
# an M2TS or a program stream, made by one build or by two side by side (to show that a
# change kept it). The source is hard to code: 10 s of 1080i (25 frames a second, top field
# first) with fresh noise in every field, a hue sweep and a rotation over the test pattern,
# so that the video encoders spend all their buffers allow, and stereo sound (a tone in each
# channel over pink noise, the two channels unlike). Each build's console transcoder
# (kxhalvex_cli in preset mode) makes each preset's output from a user preset file its own
# kxbench writes from the preset's profile, PAL set-up, so each build codes with its own
# presets.
# Per preset and build it prints:
#  - video: PSNR (Y and the average of the planes) of the decoded output against the source
#    scaled by ffmpeg to the output's size, shape and field order (letterboxed as the engine
#    does, scaled field by field when the output is interlaced, moved by one line when the
#    output is bottom field first), frame by frame on their timestamps from each one's
#    first picture, and the number of frames compared;
#  - audio: the signal-to-noise ratio of the decoded sound against the source resampled to
#    the output's rate, after aligning the two (the lag that matches them best, searched
#    within half a second), the average over the channels ("inf" where they are the same);
#  - with two builds, the second's figures and the difference (first minus second).
# The reference is ffmpeg's scaling, not the engine's (whose field placement and
# deinterlacing differ): compare builds and presets with themselves, not presets with one
# another.
# Run by hand after building the programs (kx_programs and kxbench):
#   [ONLY=<regular expression of preset names>] bench/presetquality.sh [new-build] [old-build]
set -euo pipefail
cd "$(dirname "$0")/.."
NEW=${1:-build}
OLD=${2:-}
builds=("$NEW")
[ -z "$OLD" ] || builds+=("$OLD")
for b in "${builds[@]}"; do
  for p in kxbench kxhalvex_cli; do
    [ -x "$b/bin/$p" ] || { echo "build first: $b/bin/$p is missing"; exit 1; }
  done
done
command -v python3 > /dev/null || { echo "python3 is needed for the sound's figures"; exit 1; }
. bench/scratch.sh

# ---- the source, lossless (FFV1 and PCM): the reference is what the transcoder reads
src=$work/hard1080i.mkv
ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=50,noise=alls=24:allf=t,hue=H=2*PI*t/3:s=1.4,\
rotate=a=0.4*t:fillcolor=gray,tinterlace=interleave_top,setfield=tff" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -f lavfi -i "sine=frequency=660:sample_rate=48000" \
  -f lavfi -i "anoisesrc=color=pink:amplitude=0.2:seed=1:sample_rate=48000" \
  -f lavfi -i "anoisesrc=color=pink:amplitude=0.2:seed=2:sample_rate=48000" \
  -filter_complex "[1:a][3:a]amix=inputs=2:normalize=0[l];[2:a][4:a]amix=inputs=2:normalize=0[r];\
[l][r]join=inputs=2:channel_layout=stereo[a]" \
  -map 0:v -map "[a]" -t 10 -c:v ffv1 -slices 4 -threads 4 -c:a pcm_s16le "$src"

# ---- the presets: every built-in one whose output is a program stream, a transport stream
# or an M2TS (by its multiplexer), as the first build lists them
mapfile -t presets < <("$NEW/bin/kxbench" --builtins | awk -F'\t' '$2 ~ /^(mpegpsmux|mptsmux|mpegtsmux)$/')
# ONLY=<regular expression> keeps the presets whose names match it.
[ -z "${ONLY:-}" ] || mapfile -t presets < <(printf '%s\n' "${presets[@]}" | awk -F'\t' -v re="$ONLY" '$4 ~ re')
[ ${#presets[@]} -gt 0 ] || { echo "$NEW/bin/kxbench --builtins listed no such preset"; exit 1; }

probe() { ffprobe -v error -select_streams "$2" -show_entries "stream=$3" -of default=nw=1:nk=1 "$1" | head -1; }

# video_psnr <output>: "frames y average" of the output's pictures against the source made
# into the output's size, shape, field order, rate and pixel format.
video_psnr() {
  local out=$1 dir=$2 w h sar fo rate pix dar ah scale vf
  w=$(probe "$out" v:0 width); h=$(probe "$out" v:0 height)
  sar=$(probe "$out" v:0 sample_aspect_ratio); fo=$(probe "$out" v:0 field_order)
  rate=$(probe "$out" v:0 r_frame_rate); pix=$(probe "$out" v:0 pix_fmt)
  [ -n "$sar" ] && [ "$sar" != "0:1" ] && [ "$sar" != "N/A" ] || sar=1:1
  # The height of the picture between bars: the source is 16:9.
  dar=$(awk -v w="$w" -v h="$h" -v s="$sar" 'BEGIN { split(s, a, ":"); print w * a[1] / a[2] / h }')
  ah=$(awk -v h="$h" -v d="$dar" 'BEGIN { a = h * d / (16 / 9); if (a > h - 2) a = h; print 2 * int(a / 2 + 0.5) }')
  case $fo in
    tt | tb | bb | bt) scale="scale=$w:$ah:interl=1" ;;
    *)
      # A progressive output of more pictures a second than the source's frames: one a field.
      if awk -v r="$rate" 'BEGIN { split(r, a, "/"); exit !(a[1] / (a[2] ? a[2] : 1) > 30) }'; then
        scale="yadif=mode=send_field,scale=$w:$ah"
      else
        scale="scale=$w:$ah"
      fi
      ;;
  esac
  vf="$scale,format=$pix,pad=$w:$h:0:$(((h - ah) / 2))"
  case $fo in
    bb | bt)
      # Into bottom field first by one line of each plane, as the engine moves it.
      vf+=",extractplanes=y+u+v[y][u][v];[y]fieldorder=bff[fy];[u]fieldorder=bff[fu];[v]fieldorder=bff[fv];"
      vf+="[fy][fu][fv]mergeplanes=0x001020:$pix"
      ;;
  esac
  ffmpeg -hide_banner -nostats -i "$out" -i "$src" -lavfi \
    "[1:v]fps=$rate,$vf,setpts=PTS-STARTPTS[ref];[0:v]setpts=PTS-STARTPTS[o];[o][ref]psnr=shortest=1:stats_file=$dir/psnr.log" \
    -f null - > /dev/null 2>&1 || true
  awk '{ for (i = 1; i <= NF; i++) { split($i, kv, ":"); v[kv[1]] = kv[2] }
         n++; y += v["mse_y"]; a += v["mse_avg"] }
       END { if (!n) { print "0 - -"; exit }
             # PSNR of the mean squared error over every frame compared (8-bit).
             printf "%d %.2f %.2f\n", n, 10 * log(255 * 255 / (y / n)) / log(10), 10 * log(255 * 255 / (a / n)) / log(10) }' \
    "$dir/psnr.log"
}

# audio_snr <output>: the SNR (dB, average over the channels) of the output's decoded sound
# against the source resampled to the output's rate and channels, aligned.
audio_snr() {
  local out=$1 dir=$2 rate ch
  rate=$(probe "$out" a:0 sample_rate); ch=$(probe "$out" a:0 channels)
  [ -n "$rate" ] || { echo "-"; return; }
  # (The raw muxer's complaints about repeated timestamps do not change the samples.)
  ffmpeg -v fatal -y -i "$out" -map 0:a:0 -f s16le -c:a pcm_s16le "$dir/out.raw"
  ffmpeg -v error -y -i "$src" -map 0:a:0 -ar "$rate" -ac "$ch" -f s16le -c:a pcm_s16le "$dir/ref.raw"
  python3 - "$dir/ref.raw" "$dir/out.raw" "$rate" "$ch" << 'EOF'
import array, math, sys
ref, out = array.array("h"), array.array("h")
ref.frombytes(open(sys.argv[1], "rb").read()); out.frombytes(open(sys.argv[2], "rb").read())
rate, ch = int(sys.argv[3]), int(sys.argv[4])
r = [ref[c::ch] for c in range(ch)]
o = [out[c::ch] for c in range(ch)]
n = min(len(r[0]), len(o[0]))
if n < rate:
    print("-"); sys.exit()
# Output sample k is source sample k + lag. The lag: the best correlation of the channels'
# sum, first in steps of 16 samples over half a second (on averages of 16), then sample by
# sample around it.
def mono(x):
    return [sum(x[c][i] for c in range(ch)) for i in range(len(x[0]))]
rm, om = mono(r), mono(o)
def avg16(x):
    return [sum(x[i:i + 16]) for i in range(0, len(x) - 16, 16)]
ra, oa = avg16(rm), avg16(om)
w0, wl = rate // 16, rate // 16  # a second's window, from one second in
span = rate // 32
def corr(a, b, lag, start, length):
    s = ab = bb = 0.0
    for i in range(start, start + length):
        j = i + lag
        if 0 <= j < len(a) and i < len(b):
            s += a[j] * b[i]; bb += a[j] * a[j]
    return s / math.sqrt(bb) if bb > 0 else -1e30
best = max(range(-span, span + 1), key=lambda l: corr(ra, oa, l, w0, wl))
start, length = rate, rate // 4
lag = max(range(best * 16 - 24, best * 16 + 25), key=lambda l: corr(rm, om, l, start, length))
snr = []
for c in range(ch):
    sig = err = 0.0
    for i in range(max(0, -lag), min(len(o[c]), len(r[c]) - lag)):
        d = r[c][i + lag]
        sig += d * d; e = d - o[c][i]; err += e * e
    snr.append(10 * math.log10(sig / err) if err > 0 else float("inf"))
print("%.2f %+d" % (sum(snr) / len(snr), lag))
EOF
}

# Columns: frames compared, PSNR Y and average (dB), audio SNR (dB) and its lag (samples).
if [ -n "$OLD" ]; then
  printf '%-31s | %-34s | %-34s | %s\n' "" "new: frames  Y  avg  audio  lag" "old: frames  Y  avg  audio  lag" \
    "new - old: Y, avg, audio"
else
  printf '%-31s | %s\n' "" "frames  Y  avg  audio  lag"
fi
# one_case <build> <folder> <profile> <name> <extension>: the folder's "result" gets
# "frames y average snr lag", or dashes when the build made no output.
one_case() {
  local b=$1 dir=$2 o=$2/out.$5 frames y avg snr lag
  mkdir -p "$dir/home/.config"
  # A home of its own: the builds run at the same time.
  export HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config
  echo "- - - - -" > "$dir/result"
  "$b/bin/kxbench" --preset "$3" "$4" "$dir/preset.kps"
  if ! "$b/bin/kxhalvex_cli" "$dir/preset.kps" "$4" "$src" "$o" > "$dir/cli.log" 2>&1; then
    { echo "$4: $b failed:"; tr '\r' '\n' < "$dir/cli.log" | tail -3; } >&2
    return
  fi
  read -r frames y avg <<< "$(video_psnr "$o" "$dir")"
  read -r snr lag <<< "$(audio_snr "$o" "$dir")"
  echo "$frames $y $avg ${snr:--} ${lag:--}" > "$dir/result"
  rm -f "$o" "$dir"/*.raw
}

worst=
for line in "${presets[@]}"; do
  IFS=$'\t' read -r profile _ exts name <<< "$line"
  ext=${exts%%,*}
  # The builds side by side, so that a change in the machine's load hits both alike.
  for i in "${!builds[@]}"; do
    one_case "${builds[$i]}" "$work/case$i" "$profile" "$name" "$ext" &
  done
  wait
  read -r f1 y1 a1 s1 l1 < "$work/case0/result"
  if [ -n "$OLD" ]; then
    read -r f2 y2 a2 s2 l2 < "$work/case1/result"
    d=$(awk -v y1="$y1" -v y2="$y2" -v a1="$a1" -v a2="$a2" -v s1="$s1" -v s2="$s2" \
      'function diff(a, b) { return a == b ? "+0.00" : a ~ /^[0-9.]+$/ && b ~ /^[0-9.]+$/ ? sprintf("%+.2f", a - b) : "-" }
       BEGIN { if (y1 + 0 == 0 || y2 + 0 == 0) { print "-"; exit } print diff(y1, y2), diff(a1, a2), diff(s1, s2) }')
    printf '%-26s %-4s | %4s %6s %6s %6s %6s | %4s %6s %6s %6s %6s | %s\n' "$name" "$ext" "$f1" "$y1" "$a1" "$s1" "$l1" \
      "$f2" "$y2" "$a2" "$s2" "$l2" "$d"
    worst+="$d $name"$'\n'
  else
    printf '%-26s %-4s | %4s %6s %6s %6s %6s\n' "$name" "$ext" "$f1" "$y1" "$a1" "$s1" "$l1"
  fi
done
if [ -n "$OLD" ]; then
  # The largest drop of any figure (the most negative difference).
  echo "$worst" | awk 'NF >= 4 && $1 != "-" { for (i = 1; i <= 3; i++) if ($i != "-" && (!seen || $i < low)) { low = $i; seen = 1; what = $0 } }
    END { if (seen) printf "largest drop: %+.2f dB (%s)\n", low, what }'
fi
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
