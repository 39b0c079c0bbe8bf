#!/usr/bin/env bash
# Configures and builds the host, the embedded interface and the tests into build/.
#   scripts/build.sh [--werror]
set -euo pipefail
cd "$(dirname "$0")/.."

werror=OFF
[ "${1:-}" = "--werror" ] && werror=ON
build_dir=${SIVELO_BUILD_DIR:-build}

cmake -S . -B "$build_dir" -G Ninja -DSIVELO_WERROR="$werror" >/dev/null
cmake --build "$build_dir" --parallel
