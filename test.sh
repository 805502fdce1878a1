#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, then the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# thread-sanitizer targets.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
JOBS=$(nproc)
export QT_QPA_PLATFORM=offscreen
export KX_ASSERT_ABORT=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" \
       XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export CCACHE_DIR="${CCACHE_DIR:-/var/cache/kx-ccache}"

status=0
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$JOBS"
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 600) || status=1
}

echo "=== build and tests"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "=== sanitizer build (ASan + UBSan) and tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON
echo "=== thread-sanitizer targets"
run_suite build-tsan -DCMAKE_BUILD_TYPE=Debug -DKX_TSAN=ON -DKX_BUILD_GUI=OFF -DKX_TSAN_ONLY=ON
exit $status
