#!/usr/bin/env bash
# Configures and builds into build/: the host, the embedded interface and the tests, or with
# --app only the application and what it needs.
#   scripts/build.sh [--app]
# There is one configuration, warnings as errors included, so the run command (--app) and the
# test command share every object and never rebuild each other's. (--werror is still taken; it
# is the default.)
set -euo pipefail
cd "$(dirname "$0")/.."

targets=()
for arg in "$@"; do
  case "$arg" in
    --app) targets=(--target sivelo-creator) ;;
    --werror) ;;
    *) echo "usage: scripts/build.sh [--app]" >&2; exit 2 ;;
  esac
done
build_dir=${SIVELO_BUILD_DIR:-build}

cmake -S . -B "$build_dir" -G Ninja -DSIVELO_WERROR=ON >/dev/null
cmake --build "$build_dir" --parallel "${targets[@]}"
