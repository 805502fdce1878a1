#!/usr/bin/env bash
# Runs the README's first command as a newcomer runs it: ./run.sh in a fresh clone of this
# checkout (its uncommitted changes to tracked files applied; files git does not track are
# not there, as they would not be in anyone else's clone), with an empty build folder. The
# program starts offscreen, as a user who has made the first-run choices, and its window
# closes as soon as it is shown. Fails when run.sh does not build, the program does not start
# and show its main window, or it does not end with 0.
#
# Usage: tools/check-run.sh [work folder]   (default: a temporary folder, removed after)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
work=${1:-}
if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
clone=$work/clone
rm -rf "$clone"
git clone -q --no-hardlinks "$src" "$clone"
git -C "$src" diff --binary HEAD > "$work/uncommitted.diff"
if [ -s "$work/uncommitted.diff" ]; then
  git -C "$clone" apply --binary "$work/uncommitted.diff"
fi

# A user of their own: settings with the first-run choices made, no update check and no
# sound, and the debug log (the program's start-up trace) sent to a file.
home=$work/home
mkdir -p "$home/.config/Corvanta" "$work/run"
chmod 700 "$work/run"
printf '[misc]\nmode=1\nCheckUpdateOnStart=false\n\n[action]\nfinishSound=false\n' \
  > "$home/.config/Corvanta/KXHalvex2.conf"
printf '[debug]\nlogfile=%s\n' "$work/debug.log" > "$home/kxhvxint.ini"

rc=0
(
  cd "$clone"
  # The compiler cache stays the caller's: the clone's objects are those of build/.
  env -u CCACHE_BASEDIR HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen \
    KXHALVEX_TEST_CLOSE_AFTER_SHOW=1 KXPROMPT_RECORD="$work/boxes.txt" \
    timeout 1800 ./run.sh < /dev/null
) > "$work/run.log" 2>&1 || rc=$?
if [ $rc -ne 0 ]; then
  tail -n 40 "$work/run.log"
  echo "./run.sh in a fresh clone ended with $rc"
  exit 1
fi
if ! grep -q 'kxhalvex: main window shown' "$work/debug.log" 2> /dev/null; then
  tail -n 20 "$work/run.log"
  echo "./run.sh in a fresh clone ended with 0, but the program showed no main window"
  exit 1
fi
if [ -s "$work/boxes.txt" ]; then
  echo "./run.sh: the program showed message boxes at start-up:"
  cat "$work/boxes.txt"
  exit 1
fi
echo "./run.sh in a fresh clone built the programs and showed the main window"
