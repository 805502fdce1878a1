#!/usr/bin/env bash
# Installs what is missing, builds, and starts the transcoding suite.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_BUILD_TESTS=OFF
cmake --build build
if [ -x build/bin/kxhalvex ]; then
  exec build/bin/kxhalvex "$@"
elif [ -x build/bin/kxhalvex_cli ]; then
  exec build/bin/kxhalvex_cli "$@"
else
  echo "Built the engine into build/bin (no program to start yet)."
fi
