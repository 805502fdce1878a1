#!/usr/bin/env bash
# Installs what is missing, builds the programs and plug-ins, and starts the GUI program
# (arguments are passed on to it).
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
# The compiler cache and build/'s options, the same as test.sh's.
. tools/buildenv.sh
cmake -S . -B build "${KX_NORMAL_BUILD_OPTIONS[@]}"
cmake --build build --target kx_programs
exec build/bin/kxhalvex "$@"
