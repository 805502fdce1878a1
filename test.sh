#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: ./run.sh as a newcomer runs it (in a
# fresh clone: the programs as users build them), the tests in the AddressSanitizer and
# UndefinedBehaviorSanitizer build, then the thread-sanitizer targets, then a short run of
# every fuzz target.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
JOBS=$(nproc)
# The entries of the test programs take two cores each (see kx_gtest): twice the cores lets
# each core serve two, which keeps them busy while the programs wait on their children and
# files (see docs/DEVELOPING.md, Tests, for the times measured).
TEST_JOBS=$((2 * JOBS))
export QT_QPA_PLATFORM=offscreen
export KX_ASSERT_ABORT=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" \
       XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The compiler cache.
. tools/buildenv.sh

# The clips the tests make with ffmpeg are the same for every build: made once, for all.
export KX_TEST_MEDIA_CACHE="$PWD/build-asan/fixture-media"
# The sanitizers' settings (a program built without them reads none). The stacks of an
# allocation and a release are kept eight calls deep (the fault's own stack is whole): deeper
# ones cost the allocating code a fifth of its time.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:malloc_context_size=8
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp
export TSAN_OPTIONS=suppressions=$PWD/tools/tsan.supp

status=0
# Each stage says how long it took (wall time) and the processor time it used (its
# programs' user and system time, all cores together).
# `times` runs in this shell (in a command substitution it would count that subshell's
# children); its second line is the children's user and system time: "0m1.5s 0m0.2s".
# Each shell (the script, and the chain of builds beside it) keeps its own file.
cpu_seconds() {
  awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/);
                 printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$1"
}
stage() {
  local name=$1; shift
  echo "=== $name"
  local start=$SECONDS cpu file=$tmp/times.$BASHPID
  times > "$file"
  cpu=$(cpu_seconds "$file")
  "$@" || status=1
  times > "$file"
  echo "=== $name: $((SECONDS - start)) s (cpu $(($(cpu_seconds "$file") - cpu)) s)"
}
configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" > "$tmp/configure-$dir.log" 2>&1
}
# Unity build: the sources of a target are compiled a few at a time as one unit, so the
# Qt and test-framework headers are read once per batch rather than once per file (about
# half the compile time). Names private to a file must not repeat in its target. The
# thread-sanitizer and fuzz builds batch the programs and plug-ins too; the sanitizer build
# compiles them one source at a time (see its stage).
UNITY=(-G Ninja -DCMAKE_UNITY_BUILD=ON -DKX_UNITY_ALL=ON)
# The three builds are configured side by side (each configuration runs on one core); their
# messages follow in order. A build that fails ends the run: its tests would only run stale
# programs.
configure_all() {
  local pids=() rc=0 dir
  # The sanitizer build uses clang: it compiles with ASan and UBSan in about two thirds of
  # GCC's time (the thread-sanitizer build keeps GCC).
  configure build-asan -G Ninja -DCMAKE_UNITY_BUILD=ON -DKX_UNITY_ALL=OFF -DCMAKE_BUILD_TYPE=Debug \
    -DKX_SANITIZE=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ & pids+=($!)
  configure build-tsan "${UNITY[@]}" -DCMAKE_BUILD_TYPE=Debug -DKX_TSAN=ON -DKX_BUILD_GUI=OFF \
    -DKX_TSAN_ONLY=ON & pids+=($!)
  CC=clang CXX=clang++ configure build-fuzz "${UNITY[@]}" -DCMAKE_BUILD_TYPE=Debug -DKX_FUZZ=ON \
    -DKX_BUILD_GUI=OFF & pids+=($!)
  for pid in "${pids[@]}"; do wait "$pid" || rc=1; done
  for dir in build-asan build-tsan build-fuzz; do cat "$tmp/configure-$dir.log"; done
  [ $rc -eq 0 ] || exit 1
}
build() {
  cmake --build "$1" -j "${BUILD_JOBS:-$JOBS}" "${@:2}" || exit 1
}
tests() {
  # Each test program is one ctest entry, or a few that share its cases out (GoogleTest's
  # sharding); see kx_gtest. The entries run `jobs` at a time, counted as ctest counts them
  # (an entry of kx_gtest takes two). A case that fails fails the stage: nothing is run
  # again. Settings after the folder and `jobs` go to every entry.
  local dir=$1 jobs=$2 rc=0
  shift 2
  (cd "$dir" && env "$@" ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 1200) || rc=1
  # A skipped case passes inside its entry: name the skipped ones.
  grep -h '^\[  SKIPPED \] [A-Za-z]' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null |
    sed 's/ ([0-9]* ms)$//' | sort -u || true
  return $rc
}

# The sources keep the house format (.clang-format, forms in Qt Designer's layout), and no
# folder includes a header of a floor above its own (docs/DEVELOPING.md).
stage "format" tools/check-format.sh
stage "floors" tools/check-floors.py
stage "configure" configure_all
# The builds beside the sanitizer build, one after the other with half the jobs: they share
# the cores with the sanitizer build and end before its tests do. Given only what the
# sanitizer build and its tests left idle (the lowest priority), they ended long after the
# tests, which the whole run then waited for (docs/DEVELOPING.md). First the README's first
# command as a newcomer runs it: ./run.sh in a fresh clone, which builds the programs and
# plug-ins as users build them (GCC, optimised); then the thread-sanitizer and fuzz builds.
# Their messages come when they are done; a build that fails ends the run there.
beside() {
  stage "run.sh in a fresh clone" env CMAKE_BUILD_PARALLEL_LEVEL=$BUILD_JOBS tools/check-run.sh
  [ $status -eq 0 ] || return 1
  stage "thread-sanitizer build" build build-tsan
  stage "fuzz build (clang, ASan + UBSan)" build build-fuzz --target kx_fuzz_all
  return $status
}
# A session of its own, so that the whole chain ends with the script.
setsid bash -c "$(declare -f cpu_seconds stage build beside)
  tmp='$tmp' JOBS=$JOBS BUILD_JOBS=$((JOBS / 2)) status=0 beside" > "$tmp/beside.log" 2>&1 &
beside_pid=$!
trap 'kill -- -$beside_pid 2> /dev/null || true; rm -rf "$tmp"' EXIT
# The tests run once, in the build that checks the most: AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, -O1). It compiles the programs and plug-ins one source
# at a time, and each of their headers that no source includes first as the only include of
# a source (kx_headers_alone), so a file that does not include what it uses fails here.
stage "sanitizer build (ASan + UBSan), each source and header alone" \
  build build-asan --target all kx_headers_alone
# Each program runs its cases in an order of its own (GoogleTest's shuffle): a case that
# counts on another running first fails here. The seed is in the entry's output ("Note:
# Randomizing tests' orders with a seed of N"), which ctest prints for a failing entry; the
# same order comes again with GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=N.
stage "tests (ASan + UBSan)" tests build-asan "$TEST_JOBS" GTEST_SHUFFLE=1
echo "=== the builds beside it"
wait $beside_pid || { cat "$tmp/beside.log"; exit 1; }
cat "$tmp/beside.log"
stage "thread-sanitizer tests" tests build-tsan "$TEST_JOBS"
stage "fuzz runs" tests build-fuzz "$JOBS"
echo "=== total: $SECONDS s"
exit $status
